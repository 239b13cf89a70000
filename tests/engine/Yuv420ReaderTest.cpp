#include "engine/pixels/Yuv420Reader.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

using namespace vemaro;

namespace {

struct Picture {
  AVFrame* f = av_frame_alloc();
  Picture(AVPixelFormat format, int w, int h, unsigned seed) {
    f->format = format;
    f->width = w;
    f->height = h;
    EXPECT_EQ(av_frame_get_buffer(f, 0), 0);
    std::mt19937 rng(seed);
    for (int plane = 0; plane < 3; ++plane) {
      const int pw = plane ? (w + 1) / 2 : w, ph = plane ? h / 2 : h;
      for (int y = 0; y < ph; ++y)
        for (int x = 0; x < pw; ++x) f->data[plane][size_t(y) * f->linesize[plane] + x] = uint8_t(rng());
    }
  }
  ~Picture() { av_frame_free(&f); }
};

// swscale's conversion of the picture, the one the reader stands in for, into rows with
// slack for its whole-block writes.
std::vector<uint8_t> SwscaleRows(const AVFrame* f, int stride) {
  std::vector<uint8_t> rows(size_t(stride) * (f->height + 2));
  SwsContext* context = sws_getContext(f->width, f->height, AVPixelFormat(f->format), f->width, f->height,
                                       AV_PIX_FMT_BGR24, SWS_BICUBIC, nullptr, nullptr, nullptr);
  EXPECT_NE(context, nullptr);
  if (!context) return rows;
  uint8_t* dst[4] = {rows.data(), nullptr, nullptr, nullptr};
  const int dstStride[4] = {stride, 0, 0, 0};
  sws_scale(context, f->data, f->linesize, 0, f->height, dst, dstStride);
  sws_freeContext(context);
  return rows;
}

}  // namespace

// Every kernel the CPU has gives the same bytes, within a level of swscale's (its x86 code
// computes as the reader does; its plain C code may round differently), for both
// ranges and at widths below, at and around the vector blocks (odd ones too). Bytes past
// each row's pixels are left alone.
TEST(Yuv420Reader, KernelsMatchSwscaleAtEverySize) {
  struct Size { int w, h; };
  const Size sizes[] = {{1, 2}, {2, 2}, {15, 4}, {16, 2}, {17, 6}, {31, 4}, {33, 2},
                        {47, 8}, {64, 4}, {97, 6}, {320, 180}, {1921, 4}};
  unsigned seed = 1;
  for (const AVPixelFormat format : {AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUVJ420P})
    for (const Size& s : sizes) {
      SCOPED_TRACE(std::string(format == AV_PIX_FMT_YUVJ420P ? "full range " : "limited range ") +
                   std::to_string(s.w) + "x" + std::to_string(s.h));
      Picture p(format, s.w, s.h, seed++);
      ASSERT_TRUE(Yuv420ReaderFits(p.f));
      const int stride = s.w * 3 + 64;
      const std::vector<uint8_t> reference = SwscaleRows(p.f, stride);
      std::vector<uint8_t> portable;
      for (const TYuvReadKernel kernel : {TYuvReadKernel::Portable, TYuvReadKernel::Avx2, TYuvReadKernel::Avx512Vbmi}) {
        if (!YuvReadKernelAvailable(kernel)) continue;
        SCOPED_TRACE("kernel " + std::to_string(int(kernel)));
        std::vector<uint8_t> rows(size_t(stride) * s.h, 0xA5);
        ReadYuv420Rows(p.f, rows.data(), stride, 0, s.h, kernel);
        if (kernel == TYuvReadKernel::Portable) {
          int worst = 0;
          for (int y = 0; y < s.h; ++y)
            for (int x = 0; x < 3 * s.w; ++x) {
              const size_t at = size_t(y) * stride + x;
              worst = std::max(worst, std::abs(rows[at] - reference[at]));
            }
          EXPECT_LE(worst, 1);
          for (int y = 0; y < s.h; ++y)
            for (int x = 3 * s.w; x < stride; ++x) ASSERT_EQ(rows[size_t(y) * stride + x], 0xA5) << x << "," << y;
          portable = rows;
        } else {
          ASSERT_EQ(rows, portable);
        }
      }
    }
}

// Black, white and the primaries land on their RGB values; only 4:2:0 pictures of even
// height are taken.
TEST(Yuv420Reader, KnownColoursAndWhatItTakes) {
  struct Colour { AVPixelFormat format; int y, u, v, b, g, r; };
  for (const Colour& c : {Colour{AV_PIX_FMT_YUV420P, 16, 128, 128, 0, 0, 0},
                          Colour{AV_PIX_FMT_YUV420P, 235, 128, 128, 255, 255, 255},
                          Colour{AV_PIX_FMT_YUV420P, 81, 90, 240, 0, 0, 255},
                          Colour{AV_PIX_FMT_YUVJ420P, 0, 128, 128, 0, 0, 0},
                          Colour{AV_PIX_FMT_YUVJ420P, 255, 128, 128, 255, 255, 255},
                          Colour{AV_PIX_FMT_YUVJ420P, 128, 128, 128, 128, 128, 128}}) {
    Picture p(c.format, 40, 2, 0);
    for (int y = 0; y < 2; ++y) std::memset(p.f->data[0] + y * p.f->linesize[0], c.y, 40);
    std::memset(p.f->data[1], c.u, 20);
    std::memset(p.f->data[2], c.v, 20);
    std::vector<uint8_t> rows(40 * 3 * 2);
    ReadYuv420Rows(p.f, rows.data(), 40 * 3, 0, 2);
    for (int x = 0; x < 80; ++x) {
      ASSERT_LE(std::abs(rows[3 * x] - c.b), 2) << c.y << "," << c.u << "," << c.v << " at " << x;
      ASSERT_LE(std::abs(rows[3 * x + 1] - c.g), 2) << c.y << "," << c.u << "," << c.v << " at " << x;
      ASSERT_LE(std::abs(rows[3 * x + 2] - c.r), 2) << c.y << "," << c.u << "," << c.v << " at " << x;
    }
  }
  Picture oddHeight(AV_PIX_FMT_YUV420P, 16, 3, 0), other(AV_PIX_FMT_YUV444P, 16, 4, 0);
  EXPECT_FALSE(Yuv420ReaderFits(oddHeight.f));
  EXPECT_FALSE(Yuv420ReaderFits(other.f));
}
