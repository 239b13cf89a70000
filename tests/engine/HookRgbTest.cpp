#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "engine/RgbConversion.h"

extern "C" {
#include <libavutil/frame.h>
}

using namespace vemaro;

namespace {

struct FramePtr {
  AVFrame* f = av_frame_alloc();
  ~FramePtr() { av_frame_free(&f); }
};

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

}  // namespace

// Sizes that take the direct path and sizes that go through the buffer (odd, not a
// multiple of 16), for a YUV source: grey stays grey both ways.
TEST(HookRgb, YuvRoundTripAtEverySize) {
  const int sizes[][2] = {{320, 240}, {1920, 1080}, {177, 99}, {176, 144}, {2, 2}, {33, 17}};
  for (const auto& s : sizes) {
    FramePtr frame;
    Allocate(frame.f, AV_PIX_FMT_YUV420P, s[0], s[1]);
    FillYuv(frame.f, 126, 128, 128);
    TRgbConversion conv;
    ASSERT_TRUE(conv.ToBitmap(frame.f)) << s[0] << "x" << s[1];
    TBitmap& b = conv.Bitmap();
    ASSERT_EQ(b.Width(), s[0]);
    ASSERT_EQ(b.Height(), s[1]);
    for (int y = 0; y < b.Height(); y += std::max(1, b.Height() - 1))
      for (int x = 0; x < b.Width() * 3; ++x)
        ASSERT_NEAR(b.Row(y)[x], 128, 3) << s[0] << "x" << s[1] << " at " << x << "," << y;
    // Paint it white and write it back.
    for (int y = 0; y < b.Height(); ++y) std::memset(b.Row(y), 255, size_t(b.Width()) * 3);
    ASSERT_TRUE(conv.FromBitmap(frame.f));
    for (int y = 0; y < s[1]; ++y)
      for (int x = 0; x < s[0]; ++x)
        ASSERT_NEAR(frame.f->data[0][y * frame.f->linesize[0] + x], 235, 2) << x << "," << y;
    // A second frame of the same size reuses everything; a different size works too.
    ASSERT_TRUE(conv.ToBitmap(frame.f));
  }
}

// A BGR24 source is copied as it is when it fits the bitmap's rows, and converted
// through the buffer when its width is odd.
TEST(HookRgb, Bgr24SourcesKeepTheirBytes) {
  for (int w : {64, 33}) {
    FramePtr frame;
    Allocate(frame.f, AV_PIX_FMT_BGR24, w, 10);
    for (int y = 0; y < 10; ++y)
      for (int x = 0; x < w * 3; ++x) frame.f->data[0][y * frame.f->linesize[0] + x] = uint8_t(x + y);
    TRgbConversion conv;
    ASSERT_TRUE(conv.ToBitmap(frame.f));
    for (int y = 0; y < 10; ++y)
      for (int x = 0; x < w * 3; ++x) ASSERT_EQ(conv.Bitmap().Row(y)[x], uint8_t(x + y)) << w;
    conv.Bitmap().Row(3)[5] = 7;
    ASSERT_TRUE(conv.FromBitmap(frame.f));
    EXPECT_EQ(frame.f->data[0][3 * frame.f->linesize[0] + 5], 7);
  }
}

TEST(HookRgb, SizeMismatchAndResetAreSafe) {
  FramePtr a, b;
  Allocate(a.f, AV_PIX_FMT_YUV420P, 64, 48);
  Allocate(b.f, AV_PIX_FMT_YUV420P, 32, 16);
  FillYuv(a.f, 16, 128, 128);
  FillYuv(b.f, 16, 128, 128);
  TRgbConversion conv;
  ASSERT_TRUE(conv.ToBitmap(a.f));
  EXPECT_FALSE(conv.FromBitmap(b.f)) << "the bitmap must match the frame";
  conv.Reset();
  EXPECT_TRUE(conv.Bitmap().Empty());
  ASSERT_TRUE(conv.ToBitmap(b.f));
  EXPECT_NEAR(conv.Bitmap().Row(0)[0], 0, 2);
}
