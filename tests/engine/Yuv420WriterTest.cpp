/*
 * Checks the BGR-to-4:2:0 writer on three levels. First, the fixed-point LumaOf, BlueDifferenceOf
 * and RedDifferenceOf are compared with the BT.601 limited-range formulas. Next, the portable and
 * vector row kernels are compared byte by byte with those functions. Last, a round trip through
 * TRgbConversion, from the picture to the bitmap and back, must keep the levels.
 */
#include "engine/pixels/Yuv420Writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

#include "engine/pixels/RgbConversion.h"
#include "engine/core/CpuFeatures.h"

extern "C" {
#include <libavutil/frame.h>
}

using namespace vemaro;

namespace {

// Owns a YUV420P AVFrame whose buffer is allocated with the default alignment. At indexes through
// linesize, which can be larger than the plane's width.
struct Picture {
  AVFrame* f = av_frame_alloc();
  Picture(int w, int h) {
    f->format = AV_PIX_FMT_YUV420P;
    f->width = w;
    f->height = h;
    EXPECT_EQ(av_frame_get_buffer(f, 0), 0);
  }
  ~Picture() { av_frame_free(&f); }
  uint8_t& At(int plane, int x, int y) { return f->data[plane][size_t(y) * f->linesize[plane] + x]; }
};

// std::lround rounds halves away from zero, which matches the integer results being checked.
long Round(double v) { return std::lround(v); }

}  // namespace

// The fixed-point values against the BT.601 limited-range formulas, and the colours
// every table of that matrix lists.
TEST(Yuv420Writer, ValuesFollowTheMatrix) {
  // A step of 5 takes 52 values per channel (0, 5, …, 255), which gives 140,608 colours.
  for (int r = 0; r < 256; r += 5)
    for (int g = 0; g < 256; g += 5)
      for (int b = 0; b < 256; b += 5) {
        const double y = 16 + 0.256788 * r + 0.504129 * g + 0.097906 * b;
        const double u = 128 - 0.148223 * r - 0.290993 * g + 0.439216 * b;
        const double v = 128 + 0.439216 * r - 0.367788 * g - 0.071427 * b;
        ASSERT_LE(std::abs(LumaOf(b, g, r) - Round(y)), 1) << r << "," << g << "," << b;
        // The chroma functions take sums over a 2×2 block, so one colour is passed as four times
        // its value; white becomes 1020 in each channel and must give 128.
        ASSERT_LE(std::abs(BlueDifferenceOf(4 * b, 4 * g, 4 * r) - Round(u)), 1) << r << "," << g << "," << b;
        ASSERT_LE(std::abs(RedDifferenceOf(4 * b, 4 * g, 4 * r) - Round(v)), 1) << r << "," << g << "," << b;
      }
  struct Colour { int b, g, r, y, u, v; };
  // These must match exactly. For red (r = 255), for example, y = 16 + 0.256788 × 255 = 81.48,
  // which rounds to 81.
  for (const Colour& c : {Colour{0, 0, 0, 16, 128, 128}, Colour{255, 255, 255, 235, 128, 128},
                          Colour{0, 0, 255, 81, 90, 240}, Colour{0, 255, 0, 145, 54, 34},
                          Colour{255, 0, 0, 41, 240, 110}}) {
    EXPECT_EQ(LumaOf(c.b, c.g, c.r), c.y) << c.b << "," << c.g << "," << c.r;
    EXPECT_EQ(BlueDifferenceOf(4 * c.b, 4 * c.g, 4 * c.r), c.u) << c.b << "," << c.g << "," << c.r;
    EXPECT_EQ(RedDifferenceOf(4 * c.b, 4 * c.g, 4 * c.r), c.v) << c.b << "," << c.g << "," << c.r;
  }
}

// Every plane byte of both row kernels equals the values above, computed pixel by pixel
// and block by block, at widths below, at and around the 32-pixel vector block.
TEST(Yuv420Writer, RowKernelsWriteEveryByteByTheValues) {
  // The fixed seed makes the input bytes the same on every run.
  std::mt19937 rng(11);
  // The widths sit below, at and around the 32-pixel block, and all are even; 1920 is a full HD
  // row.
  for (const int w : {2, 30, 32, 34, 64, 98, 1920}) {
    // The stride leaves 5 extra bytes per row, so a kernel that assumed rows were packed tightly
    // would read the wrong pixels. The even height gives complete chroma rows.
    const int h = 6, stride = w * 3 + 5;
    std::vector<uint8_t> bgr(size_t(stride) * h);
    for (auto& byte : bgr) byte = uint8_t(rng());
    for (const bool vector : {false, true}) {
      // The vector kernel is checked only on CPUs with AVX-512 VBMI; elsewhere, only the portable
      // kernel runs.
      if (vector && !CpuHasAvx512Vbmi()) continue;
      SCOPED_TRACE((vector ? "vector, width " : "portable, width ") + std::to_string(w));
      Picture p(w, h);
      WriteYuv420Rows(bgr.data(), stride, p.f, 0, h, vector);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          const uint8_t* px = bgr.data() + size_t(y) * stride + 3 * x;
          ASSERT_EQ(p.At(0, x, y), LumaOf(px[0], px[1], px[2])) << x << "," << y;
        }
      // Each chroma sample comes from the B, G and R sums over its 2×2 block, which matches the ×4
      // scaling in the first test.
      for (int y = 0; y < h; y += 2)
        for (int x = 0; x < w; x += 2) {
          int sum[3] = {};
          for (int dy = 0; dy < 2; ++dy)
            for (int dx = 0; dx < 2; ++dx)
              for (int c = 0; c < 3; ++c) sum[c] += bgr[size_t(y + dy) * stride + 3 * (x + dx) + c];
          ASSERT_EQ(p.At(1, x / 2, y / 2), BlueDifferenceOf(sum[0], sum[1], sum[2])) << x << "," << y;
          ASSERT_EQ(p.At(2, x / 2, y / 2), RedDifferenceOf(sum[0], sum[1], sum[2])) << x << "," << y;
        }
    }
  }
}

// A 4:2:0 picture taken to the bitmap (by swscale) and written back unpainted keeps its
// levels. The levels stay where no colour leaves the RGB cube, which would clip.
TEST(Yuv420Writer, RoundTripThroughTheBitmapKeepsTheLevels) {
  const int w = 160, h = 90;
  Picture source(w, h), back(w, h);
  std::mt19937 rng(5);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) source.At(0, x, y) = uint8_t(60 + rng() % 131);
  for (int plane = 1; plane < 3; ++plane)
    for (int y = 0; y < h / 2; ++y)
      for (int x = 0; x < w / 2; ++x) source.At(plane, x, y) = uint8_t(112 + rng() % 33);
  TRgbConversion conversion;
  // The same conversion object keeps the bitmap from ToBitmap for FromBitmap to read, so these two
  // calls must happen in this order.
  ASSERT_TRUE(conversion.ToBitmap(source.f));
  ASSERT_TRUE(conversion.FromBitmap(back.f));
  int worstLuma = 0, worstChroma = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) worstLuma = std::max(worstLuma, std::abs(source.At(0, x, y) - back.At(0, x, y)));
  for (int plane = 1; plane < 3; ++plane)
    for (int y = 0; y < h / 2; ++y)
      for (int x = 0; x < w / 2; ++x)
        worstChroma = std::max(worstChroma, std::abs(source.At(plane, x, y) - back.At(plane, x, y)));
  // Up to two levels of rounding drift are allowed for each plane over the two conversions.
  EXPECT_LE(worstLuma, 2);
  EXPECT_LE(worstChroma, 2);
}
