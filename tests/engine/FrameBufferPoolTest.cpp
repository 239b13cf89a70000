#include <gtest/gtest.h>

#include <cstring>

#include "engine/pixels/FrameBufferPool.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

using namespace vemaro;

namespace {

AVFrameSideData* AddSideData(AVFrame* f) {
  AVFrameSideData* sd = av_frame_new_side_data(f, AV_FRAME_DATA_A53_CC, 4);
  if (sd) std::memcpy(sd->data, "cc01", 4);
  return sd;
}

}  // namespace

// A frame someone else also holds gets buffers of its own: the other holder's pixels
// stay, the frame keeps its format, size and properties, every row of every plane is
// writable, and a released buffer is handed out again instead of a new one.
TEST(FrameBufferPool, RenewedFramesOwnTheirBuffersAndKeepTheirProperties) {
  struct Case {
    AVPixelFormat format;
    int w, h;
  };
  const Case cases[] = {{AV_PIX_FMT_YUV420P, 320, 240}, {AV_PIX_FMT_YUV420P10LE, 177, 99},
                        {AV_PIX_FMT_NV12, 33, 17},      {AV_PIX_FMT_BGR24, 35, 9}};
  TFrameBufferPool pool;
  for (const Case& c : cases) {
    SCOPED_TRACE(av_get_pix_fmt_name(c.format));
    FramePtr held = MakeFrame(), frame = MakeFrame();
    held->format = c.format;
    held->width = c.w;
    held->height = c.h;
    ASSERT_EQ(av_frame_get_buffer(held.get(), 0), 0);
    std::memset(held->buf[0]->data, 0x5a, held->buf[0]->size);
    held->pts = 1234;
    held->sample_aspect_ratio = {4, 3};
    held->color_range = AVCOL_RANGE_JPEG;
    held->key_frame = 1;
    ASSERT_NE(AddSideData(held.get()), nullptr);
    ASSERT_EQ(av_frame_ref(frame.get(), held.get()), 0);
    ASSERT_FALSE(av_frame_is_writable(frame.get()));

    ASSERT_TRUE(pool.Renew(frame.get()));
    EXPECT_TRUE(av_frame_is_writable(frame.get()));
    EXPECT_EQ(frame->format, c.format);
    EXPECT_EQ(frame->width, c.w);
    EXPECT_EQ(frame->height, c.h);
    EXPECT_EQ(frame->pts, 1234);
    EXPECT_EQ(frame->sample_aspect_ratio.num, 4);
    EXPECT_EQ(frame->color_range, AVCOL_RANGE_JPEG);
    EXPECT_EQ(frame->key_frame, 1);
    const AVFrameSideData* sd = av_frame_get_side_data(frame.get(), AV_FRAME_DATA_A53_CC);
    ASSERT_NE(sd, nullptr);
    EXPECT_EQ(std::memcmp(sd->data, "cc01", 4), 0);

    // Every plane's rows lie inside the frame's own buffer; writing them all leaves the
    // other holder's pixels alone (ASan catches a row past the buffer).
    const int planes = av_pix_fmt_count_planes(c.format);
    int rowBytes[4] = {};
    ASSERT_GE(av_image_fill_linesizes(rowBytes, c.format, c.w), 0);
    for (int p = 0; p < planes; ++p) {
      ASSERT_NE(frame->data[p], nullptr);
      ASSERT_GE(frame->linesize[p], rowBytes[p]);
      EXPECT_EQ(frame->linesize[p] % 32, 0) << "rows start aligned";
      const int rows = p == 0 || c.format == AV_PIX_FMT_BGR24 ? c.h : (c.h + 1) / 2;
      for (int y = 0; y < rows; ++y) std::memset(frame->data[p] + size_t(y) * frame->linesize[p], 0x11, size_t(frame->linesize[p]));
    }
    for (size_t i = 0; i < held->buf[0]->size; ++i) ASSERT_EQ(held->buf[0]->data[i], 0x5a) << i;

    const uint8_t* first = frame->buf[0]->data;
    av_frame_unref(frame.get());
    ASSERT_EQ(av_frame_ref(frame.get(), held.get()), 0);
    ASSERT_TRUE(pool.Renew(frame.get()));
    EXPECT_EQ(frame->buf[0]->data, first) << "the released buffer comes back";
  }
}

// A frame without a usable format or size is left as it was.
TEST(FrameBufferPool, UnusableFramesAreLeftAlone) {
  TFrameBufferPool pool;
  FramePtr frame = MakeFrame();
  frame->format = AV_PIX_FMT_NONE;
  frame->width = 16;
  frame->height = 16;
  frame->pts = 7;
  EXPECT_FALSE(pool.Renew(frame.get()));
  EXPECT_EQ(frame->pts, 7);
  frame->format = AV_PIX_FMT_YUV420P;
  frame->width = 0;
  EXPECT_FALSE(pool.Renew(frame.get()));
  EXPECT_EQ(frame->format, AV_PIX_FMT_YUV420P);
}
