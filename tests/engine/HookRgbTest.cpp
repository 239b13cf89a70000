#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "engine/core/BgrRowPass.h"
#include "engine/pixels/HookPicture.h"
#include "engine/pixels/RgbConversion.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

using namespace vemaro;

namespace {

void Allocate(AVFrame* f, AVPixelFormat format, int w, int h) {
  f->format = format;
  f->width = w;
  f->height = h;
  ASSERT_EQ(av_frame_get_buffer(f, 0), 0);
}

// A YUV 4:2:0 picture of one colour.
void FillYuv(AVFrame* f, uint8_t y, uint8_t u, uint8_t v) {
  for (int r = 0; r < f->height; ++r) std::memset(f->data[0] + r * f->linesize[0], y, f->width);
  for (int r = 0; r < (f->height + 1) / 2; ++r) {
    std::memset(f->data[1] + r * f->linesize[1], u, (f->width + 1) / 2);
    std::memset(f->data[2] + r * f->linesize[2], v, (f->width + 1) / 2);
  }
}

// Bytes per row and rows of every plane of a frame, as the picture shows them.
struct PlaneShape {
  int rowBytes, rows;
};
std::vector<PlaneShape> PlanesOf(const AVFrame* f) {
  int rowBytes[4] = {};
  av_image_fill_linesizes(rowBytes, AVPixelFormat(f->format), f->width);
  ptrdiff_t strides[4];
  for (int i = 0; i < 4; ++i) strides[i] = f->linesize[i];
  size_t sizes[4] = {};
  av_image_fill_plane_sizes(sizes, AVPixelFormat(f->format), f->height, strides);
  std::vector<PlaneShape> planes;
  for (int i = 0; i < 4 && sizes[i] && f->data[i]; ++i)
    planes.push_back({rowBytes[i], int(sizes[i] / size_t(f->linesize[i]))});
  return planes;
}

// Noise of valid sample values in every plane (high-depth formats keep to their bits).
void FillNoise(AVFrame* f, unsigned seed) {
  std::mt19937 rng(seed);
  const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(AVPixelFormat(f->format));
  const bool wide = d->comp[0].depth > 8;
  const auto planes = PlanesOf(f);
  for (size_t p = 0; p < planes.size(); ++p)
    for (int y = 0; y < planes[p].rows; ++y) {
      uint8_t* row = f->data[p] + size_t(y) * f->linesize[p];
      if (wide)
        for (int x = 0; x < planes[p].rowBytes / 2; ++x)
          reinterpret_cast<uint16_t*>(row)[x] = uint16_t(rng() & ((1u << d->comp[0].depth) - 1));
      else
        for (int x = 0; x < planes[p].rowBytes; ++x) row[x] = uint8_t(rng());
    }
}

void FillNoise(TBitmap& b, unsigned seed) {
  std::mt19937 rng(seed);
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width() * 3; ++x) b.Row(y)[x] = uint8_t(rng());
}

// Index of the first byte where two frames' pictures differ, -1 when they are equal.
long FirstDifference(const AVFrame* a, const AVFrame* b) {
  const auto planes = PlanesOf(a);
  long at = 0;
  for (size_t p = 0; p < planes.size(); ++p)
    for (int y = 0; y < planes[p].rows; ++y)
      for (int x = 0; x < planes[p].rowBytes; ++x, ++at)
        if (a->data[p][size_t(y) * a->linesize[p] + x] != b->data[p][size_t(y) * b->linesize[p] + x])
          return at;
  return -1;
}

// A single-threaded conversion through sws_getContext and sws_scale with generously
// padded BGR24 rows: the reference the cached, threaded contexts must match.
struct Reference {
  int w, h, stride;
  std::vector<uint8_t> rgb;
  Reference(int width, int height) : w(width), h(height), stride((width + 64) * 3), rgb(size_t(stride) * (height + 4)) {}
  void ToRgb(const AVFrame* f) {
    SwsContext* c = sws_getContext(w, h, AVPixelFormat(f->format), w, h, AV_PIX_FMT_BGR24, SWS_BICUBIC,
                                   nullptr, nullptr, nullptr);
    ASSERT_NE(c, nullptr);
    uint8_t* dst[4] = {rgb.data()};
    int dstStride[4] = {stride};
    sws_scale(c, f->data, f->linesize, 0, h, dst, dstStride);
    sws_freeContext(c);
  }
  // The picture extended to the right by its last column.
  void FromRgb(const TBitmap& b, AVFrame* f) {
    for (int y = 0; y < h; ++y) {
      uint8_t* row = rgb.data() + size_t(y) * stride;
      std::memcpy(row, b.Row(y), size_t(w) * 3);
      for (int x = w; x < w + 64; ++x) std::memcpy(row + x * 3, row + (w - 1) * 3, 3);
    }
    SwsContext* c = sws_getContext(w, h, AV_PIX_FMT_BGR24, w, h, AVPixelFormat(f->format), SWS_BICUBIC,
                                   nullptr, nullptr, nullptr);
    ASSERT_NE(c, nullptr);
    const uint8_t* src[4] = {rgb.data()};
    int srcStride[4] = {stride};
    sws_scale(c, src, srcStride, 0, h, f->data, f->linesize);
    sws_freeContext(c);
  }
};

}  // namespace

// Conversions split over threads (slices to the bitmap, bands with margins back) give
// exactly the bytes of a plain single-threaded conversion of the whole picture, at
// sizes that use the bitmap directly and through the buffer, that are split and that
// are not, for 4:2:0 (swscale's: full range, odd sizes), 10-bit, semi-planar and alpha
// pictures.
TEST(HookRgb, ThreadedConversionsMatchSingleThreadedOnes) {
  struct Case {
    AVPixelFormat format;
    int w, h;
  };
  const Case cases[] = {{AV_PIX_FMT_YUVJ420P, 1920, 1080},    {AV_PIX_FMT_YUV420P, 177, 99},
                        {AV_PIX_FMT_YUV420P, 177, 130},       {AV_PIX_FMT_YUVJ420P, 64, 2},
                        {AV_PIX_FMT_YUV420P10LE, 1280, 720},  {AV_PIX_FMT_YUV422P10LE, 640, 360},
                        {AV_PIX_FMT_YUV422P10LE, 33, 17},     {AV_PIX_FMT_NV12, 250, 142},
                        {AV_PIX_FMT_YUVA420P, 320, 240}};
  TRgbConversion threaded(4);
  ASSERT_EQ(threaded.Threads(), 4);
  unsigned seed = 1;
  for (const Case& c : cases) {
    const char* name = av_get_pix_fmt_name(c.format);
    SCOPED_TRACE(std::string(name) + " " + std::to_string(c.w) + "x" + std::to_string(c.h));
    FramePtr source = MakeFrame();
    Allocate(source.get(), c.format, c.w, c.h);
    FillNoise(source.get(), seed++);
    Reference ref(c.w, c.h);
    ref.ToRgb(source.get());
    ASSERT_TRUE(threaded.ToBitmap(source.get()));
    for (int y = 0; y < c.h; ++y)
      ASSERT_EQ(std::memcmp(threaded.Bitmap().Row(y), ref.rgb.data() + size_t(y) * ref.stride, size_t(c.w) * 3), 0)
          << "row " << y;

    FillNoise(threaded.Bitmap(), seed++);
    FramePtr mine = MakeFrame(), theirs = MakeFrame();
    Allocate(mine.get(), c.format, c.w, c.h);
    Allocate(theirs.get(), c.format, c.w, c.h);
    ASSERT_TRUE(threaded.FromBitmap(mine.get()));
    ref.FromRgb(threaded.Bitmap(), theirs.get());
    EXPECT_EQ(FirstDifference(mine.get(), theirs.get()), -1);
  }
}

// A format the conversion claims to write whole comes out the same from buffers
// holding two different fillings: no byte of any plane is left as it was.
TEST(HookRgb, WholePictureFormatsAreWrittenWhole) {
  const AVPixelFormat whole[] = {AV_PIX_FMT_YUV420P,   AV_PIX_FMT_YUVJ420P, AV_PIX_FMT_YUV444P,
                                 AV_PIX_FMT_NV12,      AV_PIX_FMT_YUVA420P, AV_PIX_FMT_YUV420P10LE,
                                 AV_PIX_FMT_GRAY8,     AV_PIX_FMT_RGB24,    AV_PIX_FMT_BGR24,
                                 AV_PIX_FMT_BGR0,      AV_PIX_FMT_RGBA,     AV_PIX_FMT_GBRP,
                                 AV_PIX_FMT_MONOBLACK, AV_PIX_FMT_YUYV422};
  for (const int w : {64, 37}) {
    TRgbConversion conv;
    conv.Bitmap().SetSize(w, 19);
    FillNoise(conv.Bitmap(), 9);
    for (AVPixelFormat format : whole) {
      SCOPED_TRACE(std::string(av_get_pix_fmt_name(format)) + " width " + std::to_string(w));
      ASSERT_TRUE(TRgbConversion::WritesWholePicture(format));
      FramePtr zeros = MakeFrame(), ones = MakeFrame();
      Allocate(zeros.get(), format, w, 19);
      Allocate(ones.get(), format, w, 19);
      for (int p = 0; p < 4 && zeros->buf[p]; ++p) {
        std::memset(zeros->buf[p]->data, 0x00, zeros->buf[p]->size);
        std::memset(ones->buf[p]->data, 0xff, ones->buf[p]->size);
      }
      ASSERT_TRUE(conv.FromBitmap(zeros.get()));
      ASSERT_TRUE(conv.FromBitmap(ones.get()));
      EXPECT_EQ(FirstDifference(zeros.get(), ones.get()), -1);
    }
  }
  // A palette is the picture's own; hardware frames are not reached at all.
  EXPECT_FALSE(TRgbConversion::WritesWholePicture(AV_PIX_FMT_PAL8));
  EXPECT_FALSE(TRgbConversion::WritesWholePicture(AV_PIX_FMT_VAAPI));
  EXPECT_FALSE(TRgbConversion::WritesWholePicture(AV_PIX_FMT_NONE));
}

// Sizes that take the direct path and sizes that go through the buffer (odd, not a
// multiple of 16), for a YUV source: grey stays grey both ways.
TEST(HookRgb, YuvRoundTripAtEverySize) {
  const int sizes[][2] = {{320, 240}, {1920, 1080}, {177, 99}, {176, 144}, {2, 2}, {33, 17}};
  for (const auto& s : sizes) {
    FramePtr frame = MakeFrame();
    Allocate(frame.get(), AV_PIX_FMT_YUV420P, s[0], s[1]);
    FillYuv(frame.get(), 126, 128, 128);
    TRgbConversion conv;
    ASSERT_TRUE(conv.ToBitmap(frame.get())) << s[0] << "x" << s[1];
    TBitmap& b = conv.Bitmap();
    ASSERT_EQ(b.Width(), s[0]);
    ASSERT_EQ(b.Height(), s[1]);
    for (int y = 0; y < b.Height(); y += std::max(1, b.Height() - 1))
      for (int x = 0; x < b.Width() * 3; ++x)
        ASSERT_NEAR(b.Row(y)[x], 128, 3) << s[0] << "x" << s[1] << " at " << x << "," << y;
    // Paint it white and write it back.
    for (int y = 0; y < b.Height(); ++y) std::memset(b.Row(y), 255, size_t(b.Width()) * 3);
    ASSERT_TRUE(conv.FromBitmap(frame.get()));
    for (int y = 0; y < s[1]; ++y)
      for (int x = 0; x < s[0]; ++x)
        ASSERT_NEAR(frame->data[0][y * frame->linesize[0] + x], 235, 2) << x << "," << y;
    // A second frame of the same size reuses everything; a different size works too.
    ASSERT_TRUE(conv.ToBitmap(frame.get()));
  }
}

// A BGR24 source is copied as it is when it fits the bitmap's rows, and converted
// through the buffer when its width is odd.
TEST(HookRgb, Bgr24SourcesKeepTheirBytes) {
  for (int w : {64, 33}) {
    FramePtr frame = MakeFrame();
    Allocate(frame.get(), AV_PIX_FMT_BGR24, w, 10);
    for (int y = 0; y < 10; ++y)
      for (int x = 0; x < w * 3; ++x) frame->data[0][y * frame->linesize[0] + x] = uint8_t(x + y);
    TRgbConversion conv;
    ASSERT_TRUE(conv.ToBitmap(frame.get()));
    for (int y = 0; y < 10; ++y)
      for (int x = 0; x < w * 3; ++x) ASSERT_EQ(conv.Bitmap().Row(y)[x], uint8_t(x + y)) << w;
    conv.Bitmap().Row(3)[5] = 7;
    ASSERT_TRUE(conv.FromBitmap(frame.get()));
    EXPECT_EQ(frame->data[0][3 * frame->linesize[0] + 5], 7);
  }
}

TEST(HookRgb, SizeMismatchAndResetAreSafe) {
  FramePtr a = MakeFrame(), b = MakeFrame();
  Allocate(a.get(), AV_PIX_FMT_YUV420P, 64, 48);
  Allocate(b.get(), AV_PIX_FMT_YUV420P, 32, 16);
  FillYuv(a.get(), 16, 128, 128);
  FillYuv(b.get(), 16, 128, 128);
  TRgbConversion conv;
  ASSERT_TRUE(conv.ToBitmap(a.get()));
  EXPECT_FALSE(conv.FromBitmap(b.get())) << "the bitmap must match the frame";
  conv.Reset();
  EXPECT_TRUE(conv.Bitmap().Empty());
  ASSERT_TRUE(conv.ToBitmap(b.get()));
  EXPECT_NEAR(conv.Bitmap().Row(0)[0], 0, 2);
}

// The hook's round trip on a picture the decoder still holds: the painted picture gets
// buffers of its own and the decoder's stay as they were; a picture of another size
// than the bitmap is refused before its buffers are touched.
TEST(HookPicture, PaintedSharedPicturesLeaveTheDecodersBuffersAlone) {
  for (AVPixelFormat format : {AV_PIX_FMT_YUV420P, AV_PIX_FMT_NV12}) {
    SCOPED_TRACE(av_get_pix_fmt_name(format));
    FramePtr decoded = MakeFrame(), hooked = MakeFrame();
    Allocate(decoded.get(), format, 64, 48);
    for (int p = 0; p < 4 && decoded->buf[p]; ++p) std::memset(decoded->buf[p]->data, 16, decoded->buf[p]->size);
    ASSERT_EQ(av_frame_ref(hooked.get(), decoded.get()), 0);
    THookPicture hook;
    ASSERT_TRUE(hook.Read(hooked.get()));
    TBitmap& b = hook.Bitmap();
    for (int y = 0; y < b.Height(); ++y) std::memset(b.Row(y), 255, size_t(b.Width()) * 3);
    ASSERT_EQ(hook.WriteBack(hooked.get()), THookPicture::TWriteBack::Written);
    EXPECT_NE(hooked->data[0], decoded->data[0]);
    EXPECT_NEAR(hooked->data[0][47 * hooked->linesize[0] + 63], 235, 2);
    EXPECT_EQ(decoded->data[0][47 * decoded->linesize[0] + 63], 16);

    FramePtr other = MakeFrame(), otherRef = MakeFrame();
    Allocate(other.get(), format, 32, 16);
    ASSERT_EQ(av_frame_ref(otherRef.get(), other.get()), 0);
    EXPECT_EQ(hook.WriteBack(otherRef.get()), THookPicture::TWriteBack::NoConversion);
    EXPECT_EQ(otherRef->data[0], other->data[0]);
  }
}

namespace {

// A per-pixel operation that treats the three channels differently, so a pass run on
// the wrong bytes or twice shows.
class TTestPass : public TBgrRowPass {
 public:
  void Apply(uint8_t* row, int width) const override {
    for (int x = 0; x < width; ++x, row += 3) {
      const uint8_t b = row[0];
      row[0] = uint8_t(255 - row[2]);
      row[1] = uint8_t(row[1] / 2 + 64);
      row[2] = uint8_t(b * 3);
    }
  }
};

}  // namespace

// A row pass through Paint (row pair by row pair, no bitmap, where the picture allows)
// gives the bytes of the round trip through the bitmap with the pass painted on it,
// for writable pictures and ones the decoder still holds, at widths the vector kernels
// cover whole and not, odd widths and other formats (which go through the bitmap). The
// pass run by Read gives the bitmap the pass would paint.
TEST(HookPicture, RowPassMatchesPaintingTheBitmap) {
  struct Case {
    AVPixelFormat format;
    int w, h;
  };
  const Case cases[] = {{AV_PIX_FMT_YUV420P, 64, 48},  {AV_PIX_FMT_YUV420P, 98, 36},  {AV_PIX_FMT_YUV420P, 2, 2},
                        {AV_PIX_FMT_YUV420P, 352, 66}, {AV_PIX_FMT_YUV420P, 65, 34},  {AV_PIX_FMT_YUVJ420P, 64, 32},
                        {AV_PIX_FMT_YUV420P, 64, 35},  {AV_PIX_FMT_NV12, 64, 32},     {AV_PIX_FMT_YUV444P, 33, 20}};
  const TTestPass pass;
  for (const Case& c : cases) {
    for (const bool shared : {false, true}) {
      SCOPED_TRACE(std::string(av_get_pix_fmt_name(c.format)) + " " + std::to_string(c.w) + "x" +
                   std::to_string(c.h) + (shared ? " shared" : " writable"));
      FramePtr source = MakeFrame();
      Allocate(source.get(), c.format, c.w, c.h);
      FillNoise(source.get(), unsigned(c.w * 7 + c.h));

      // The round trip through the bitmap, painted as a hook paints it.
      FramePtr expected = MakeFrame();
      ASSERT_EQ(av_frame_ref(expected.get(), source.get()), 0);
      ASSERT_EQ(av_frame_make_writable(expected.get()), 0);
      THookPicture viaBitmap;
      ASSERT_TRUE(viaBitmap.Read(expected.get()));
      TBitmap& painted = viaBitmap.Bitmap();
      for (int y = 0; y < painted.Height(); ++y) pass.Apply(painted.Row(y), painted.Width());
      ASSERT_EQ(viaBitmap.WriteBack(expected.get()), THookPicture::TWriteBack::Written);

      THookPicture hook;
      ASSERT_TRUE(hook.Read(source.get(), &pass));
      for (int y = 0; y < painted.Height(); ++y)
        ASSERT_EQ(std::memcmp(hook.Bitmap().Row(y), painted.Row(y), size_t(c.w) * 3), 0) << "bitmap row " << y;

      FramePtr picture = MakeFrame();
      if (shared) {
        ASSERT_EQ(av_frame_ref(picture.get(), source.get()), 0);
      } else {
        Allocate(picture.get(), c.format, c.w, c.h);
        ASSERT_EQ(av_frame_copy(picture.get(), source.get()), 0);
      }
      const uint8_t* before = picture->data[0];
      ASSERT_EQ(hook.Paint(picture.get(), pass), THookPicture::TWriteBack::Written);
      EXPECT_EQ(FirstDifference(picture.get(), expected.get()), -1);
      if (shared) {
        EXPECT_NE(picture->data[0], source->data[0]) << "the decoder's buffers are not written";
      } else {
        EXPECT_EQ(picture->data[0], before) << "a writable picture is rewritten in place";
      }
    }
  }
}
