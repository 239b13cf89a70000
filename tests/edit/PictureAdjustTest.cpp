/*
 * Checks the picture adjustments against worked level-table values and against the per-pixel rule
 * written out in the test. Bitmaps hold three bytes per pixel in blue, green, red order, with rows
 * Stride bytes apart, and the bytes past width * 3 are padding that no pass may change.
 * AdjustColors and AdjustExposure are the separate passes, and ApplyPictureAdjustments is the
 * one-call form that must match them. TPictureAdjustment applies the same rule to packed rows and
 * to 16-bit planes. The kernel tests run once for each kernel set the CPU supports.
 */
#include "edit/PictureAdjust.h"
#include "edit/PictureAdjustment.h"
#include "edit/PictureKernels.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

using namespace vemaro;

namespace {

// Fills the padding too, so a pass that writes padding is caught. The same seed gives the same
// bytes, which the fused test uses to build two equal bitmaps.
void FillRandom(TBitmap& b, unsigned seed) {
  std::mt19937 rng(seed);
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Stride(); ++x) b.Row(y)[x] = uint8_t(rng());
}

// Copies whole rows together with their padding, so comparisons also cover the padding.
std::vector<uint8_t> Bytes(const TBitmap& b) {
  return std::vector<uint8_t>(b.Bits(), b.Bits() + size_t(b.Stride()) * b.Height());
}

void SetPixel(TBitmap& b, int x, int y, uint8_t blue, uint8_t green, uint8_t red) {
  uint8_t* p = b.Row(y) + x * 3;
  p[0] = blue, p[1] = green, p[2] = red;
}

}  // namespace

// Brightness 256 is the neutral level. At contrast 50 and at contrast -50, level 170 stays 170, so
// contrast turns about that level. ExposureTable(-100) sends 0..157 to black.
TEST(PictureAdjust, WorkedTableValues) {
  const int levels[] = {0, 64, 128, 170, 192, 255};
  const int up[] = {0, 20, 111, 170, 201, 255};
  const int down[] = {50, 95, 140, 170, 186, 230};
  const TLevelTable plus50 = BrightnessContrastTable(256, 50);
  const TLevelTable minus50 = BrightnessContrastTable(256, -50);
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(plus50[levels[i]], up[i]) << levels[i];
    EXPECT_EQ(minus50[levels[i]], down[i]) << levels[i];
  }
  const TLevelTable e100 = ExposureTable(100);
  EXPECT_EQ(e100[64], 125);
  EXPECT_EQ(e100[128], 196);
  EXPECT_EQ(e100[192], 235);
  const TLevelTable e512 = ExposureTable(512);
  EXPECT_EQ(e512[0], 0);
  EXPECT_EQ(e512[255], 255);
  EXPECT_EQ(e512[64], 228);
  const TLevelTable eMinus100 = ExposureTable(-100);
  for (int i = 0; i <= 157; ++i) EXPECT_EQ(eMinus100[i], 0) << i;
  EXPECT_GT(eMinus100[158], 0);
  EXPECT_EQ(eMinus100[255], 255);
  for (int i = 0; i < 256; ++i) EXPECT_EQ(ExposureTable(0)[i], i);
}

TEST(PictureAdjust, ContrastAndBrightnessExtremes) {
  // Contrast above 99 gives the same table as 99, and contrast -100 flattens every level to 170.
  EXPECT_EQ(ContrastTable(100), ContrastTable(99));
  for (int i = 0; i < 256; ++i) {
    EXPECT_EQ(ContrastTable(0)[i], i);
    EXPECT_EQ(ContrastTable(-100)[i], 170);
    EXPECT_EQ(BrightnessContrastTable(0, 0)[i], 1) << "brightness 0 maps to CT[1]";
    // Brightness 512 doubles a level less one and clamps the result, so 100 gives 199 and every
    // level from 128 up gives 255.
    EXPECT_EQ(BrightnessContrastTable(512, 0)[i], std::min(255, 2 * i - 1 < 0 ? 0 : 2 * i - 1))
        << i;
  }
  // The editor's neutral 255 is one step below the identity.
  EXPECT_EQ(BrightnessContrastTable(255, 0)[255], 254);
  EXPECT_EQ(BrightnessContrastTable(255, 0)[0], 0);
}

// The bytes come back equal although table 255 maps 255 to 254, so ApplyPictureAdjustments must
// leave out the colour pass for the editor's neutral values.
TEST(PictureAdjust, NeutralValuesLeaveThePictureUntouched) {
  TBitmap b(37, 11);  // odd width: rows carry padding
  FillRandom(b, 1);
  const auto before = Bytes(b);
  ApplyPictureAdjustments(b, 255, 0, 255, 0);
  EXPECT_EQ(Bytes(b), before);
  // Identity of the algorithm through AdjustColors itself.
  AdjustColors(b, 256, 0, 256);
  AdjustExposure(b, 0.0f);
  EXPECT_EQ(Bytes(b), before);
}

// Pixel 0 holds blue 10, green 20, red 60, whose grey is (10 + 20 + 60) / 3 = 30, and pixel 1 is
// already grey. Byte 15 is the first byte past the five pixels.
TEST(PictureAdjust, SaturationGreyAndPadding) {
  TBitmap b(5, 2);
  FillRandom(b, 2);
  SetPixel(b, 0, 0, 10, 20, 60);
  SetPixel(b, 1, 0, 90, 90, 90);
  const uint8_t pad0 = b.Row(0)[15];
  TBitmap grey(5, 2);
  // grey is copied before any pass, so b keeps the source bytes for the comparison.
  std::copy(b.Bits(), b.Bits() + b.Stride() * 2, grey.Bits());

  AdjustColors(grey, 256, 0, 0);  // saturation 0: every pixel its grey
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 5; ++x) {
      const uint8_t* src = b.Row(y) + x * 3;
      const uint8_t* p = grey.Row(y) + x * 3;
      const int g = (src[0] + src[1] + src[2]) / 3;
      EXPECT_EQ(p[0], g);
      EXPECT_EQ(p[1], g);
      EXPECT_EQ(p[2], g);
    }
  EXPECT_EQ(grey.Row(0)[15], pad0) << "row padding is not a pixel";

  // Grey pixels stay grey at any saturation; colours move away from grey above 256.
  AdjustColors(b, 256, 0, 512);
  const uint8_t* g = b.Row(0) + 3;
  EXPECT_EQ(g[0], g[1]);
  EXPECT_EQ(g[1], g[2]);
  const uint8_t* c = b.Row(0);
  EXPECT_LT(c[0], 10);   // blue was below its grey (30)
  EXPECT_GT(c[2], 60);   // red was above it
}

// Every kernel set the CPU has, selected in turn for the test's body; the default
// selection is restored afterwards.
template <typename Body>
void ForEachKernelSet(Body body) {
  // SelectPictureKernels returns false for a set the CPU lacks, and that set is skipped. The
  // selection seen on entry is put back, so later tests run with it.
  const TPictureKernels before = SelectedPictureKernels();
  for (TPictureKernels k : {TPictureKernels::Portable, TPictureKernels::Avx512Vbmi}) {
    if (!SelectPictureKernels(k)) continue;
    SCOPED_TRACE(k == TPictureKernels::Portable ? "portable kernels" : "AVX-512 VBMI kernels");
    body();
  }
  SelectPictureKernels(before);
}

// The per-pixel rule written out plainly, against the table-driven pass. The sizes
// cover rows shorter than one vector block, whole blocks with a ragged tail, and enough
// rows to be split between threads.
TEST(PictureAdjust, ColourPassMatchesThePixelRule) {
  // The reference rule uses s(x) = (x + 1) * saturation >> 8 and m = avg - s(avg), and each
  // channel becomes table[clamp(m + s(channel))]. At saturation 256, s(x) = x + 1 and m = -1, so
  // every channel keeps its value before the table. At saturation 0 every channel becomes the
  // average. Saturations 40000 and -300 are worked here in 64 bits, and the pass must give those
  // results.
  struct Case { int brightness, contrast, saturation; };
  struct Size { int width, height; };
  ForEachKernelSet([] {
    for (const Size size : {Size{23, 7}, Size{101, 67}}) {
      for (const Case& k : {Case{255, 0, 200}, Case{300, 40, 300}, Case{100, -70, 0},
                            Case{512, 100, 512}, Case{0, -100, 128}, Case{255, 10, 256},
                            Case{256, 0, 32767}, Case{256, 30, -300}, Case{280, 10, 40000}}) {
        TBitmap b(size.width, size.height);
        FillRandom(b, 3);
        const auto before = Bytes(b);
        AdjustColors(b, k.brightness, k.contrast, k.saturation);
        const TLevelTable l = BrightnessContrastTable(k.brightness, k.contrast);
        auto s = [&](int x) { return int((int64_t(x + 1) * k.saturation) >> 8); };
        for (int y = 0; y < size.height; ++y) {
          for (int x = 0; x < size.width; ++x) {
            const uint8_t* p0 = before.data() + y * b.Stride() + x * 3;
            const int avg = (p0[0] + p0[1] + p0[2]) / 3;
            const int m = avg - s(avg);
            for (int ch = 0; ch < 3; ++ch) {
              const int v = std::clamp(m + s(p0[ch]), 0, 255);
              ASSERT_EQ(b.Row(y)[x * 3 + ch], l[v]) << k.brightness << "/" << k.contrast << "/"
                                                    << k.saturation << " at " << x << "," << y;
            }
          }
          for (int i = size.width * 3; i < b.Stride(); ++i)
            ASSERT_EQ(b.Row(y)[i], before[size_t(y) * b.Stride() + i]) << "row padding is not a pixel";
        }
      }
    }
  });
}

// Exposure works on bytes alone: each pixel byte becomes its own table entry whatever its channel,
// and the padding keeps its value.
TEST(PictureAdjust, ExposureMapsEveryByteThroughItsTable) {
  ForEachKernelSet([] {
    for (const int width : {5, 64, 150}) {
      TBitmap b(width, 40);
      FillRandom(b, 5);
      const auto before = Bytes(b);
      AdjustExposure(b, 100.0f);
      const TLevelTable e = ExposureTable(100.0f);
      for (int y = 0; y < b.Height(); ++y)
        for (int i = 0; i < b.Stride(); ++i) {
          const uint8_t was = before[size_t(y) * b.Stride() + i];
          ASSERT_EQ(b.Row(y)[i], i < width * 3 ? e[was] : was) << width << " at " << i << "," << y;
        }
    }
  });
}

// The one-sweep form of the calling rule gives exactly the two passes' result.
TEST(PictureAdjust, FusedPassEqualsColoursThenExposure) {
  // The two-pass side runs the colour pass only when ColorsNeedAdjusting says so, and it runs
  // exposure only when exposure is not 0. The fused call must give the same bytes, including in
  // the neutral 255, 0, 255 case.
  struct Case { int brightness, contrast, saturation, exposure; };
  ForEachKernelSet([] {
    for (const Case& k : {Case{280, 10, 300, 60}, Case{255, 0, 256, -40}, Case{300, -20, 255, 512},
                          Case{255, 0, 255, 100}, Case{0, 100, 0, 0}}) {
      TBitmap fused(71, 40), twoPasses(71, 40);
      FillRandom(fused, 4);
      FillRandom(twoPasses, 4);
      ApplyPictureAdjustments(fused, k.brightness, k.contrast, k.saturation, k.exposure);
      if (ColorsNeedAdjusting(k.brightness, k.contrast, k.saturation))
        AdjustColors(twoPasses, k.brightness, k.contrast, k.saturation);
      if (k.exposure != 0) AdjustExposure(twoPasses, float(k.exposure));
      EXPECT_EQ(Bytes(fused), Bytes(twoPasses)) << k.brightness << "/" << k.saturation << "/" << k.exposure;
    }
  });
}

// The adjustments on pixels held as planes give the bytes they give on packed rows,
// with both kernel sets, at widths the vector kernels cover whole and not.
TEST(PictureAdjust, PlanesGiveThePackedRowsBytes) {
  // The planes hold channel c of pixel x at c * width + x as 16-bit copies of the packed bytes, in
  // the packed byte order. Width 1 and the ragged widths 31 and 97 sit beside 32.
  struct Case { int brightness, contrast, saturation, exposure; };
  ForEachKernelSet([] {
    for (const Case& k : {Case{280, 10, 300, 60}, Case{255, 0, 256, -40}, Case{255, 0, 255, 100}, Case{0, 100, 0, 0},
                          Case{300, -20, 512, 0}}) {
      const TPictureAdjustment adjustment(k.brightness, k.contrast, k.saturation, k.exposure);
      for (const int width : {1, 31, 32, 97}) {
        TBitmap packed(width, 1);
        FillRandom(packed, unsigned(width));
        std::vector<uint16_t> channels(size_t(width) * 3);
        for (int x = 0; x < width; ++x)
          for (int c = 0; c < 3; ++c) channels[size_t(c * width + x)] = packed.Row(0)[3 * x + c];
        adjustment.Apply(packed.Row(0), width);
        uint16_t* p = channels.data();
        adjustment.ApplyPlanes({p, p + width, p + 2 * width}, width);
        for (int x = 0; x < width; ++x)
          for (int c = 0; c < 3; ++c)
            ASSERT_EQ(channels[size_t(c * width + x)], packed.Row(0)[3 * x + c])
                << k.brightness << "/" << k.saturation << "/" << k.exposure << " width " << width << " at " << x;
      }
    }
  });
}
