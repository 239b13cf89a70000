/*
 * Converts a decoded AVFrame into the BGR24 bitmap and writes the bitmap back into a frame. BGR24
 * frames of a fitting layout are copied row by row; other frames go through swscale contexts that
 * are kept between calls. When the size is not direct, swscale reads from or writes to the padded
 * buffer_, and rows are copied to or from the bitmap. GrowBuffer only reallocates when a larger
 * buffer is needed.
 */
#include "engine/RgbConversion.h"

#include <cstring>

extern "C" {
#include <libavutil/mem.h>
#include <libswscale/swscale.h>
}

namespace vemaro {
namespace {

constexpr int kScaleFlags = SWS_BICUBIC;

// swscale may read and write whole SIMD blocks past the end of a row. The bitmap's
// rows are packed with no slack, so it is used as the conversion's own source or
// destination only when each row is a whole number of 16-pixel blocks and the
// height is even (the fast 4:2:0 paths need that); other sizes go through the
// padded buffer.
bool DirectSize(int width, int height) { return width % 16 == 0 && height % 2 == 0; }

}  // namespace

TRgbConversion::TRgbConversion() = default;
TRgbConversion::~TRgbConversion() { Reset(); }

void TRgbConversion::Reset() {
  bitmap_.SetSize(0, 0);
  av_freep(&buffer_);
  bufferStride_ = 0;
  bufferSize_ = 0;
  sws_freeContext(toRgb_);
  sws_freeContext(fromRgb_);
  // The pointers are cleared so that the next conversion passes null to sws_getCachedContext and
  // gets a fresh context, not a freed one.
  toRgb_ = fromRgb_ = nullptr;
}

bool TRgbConversion::GrowBuffer(int width, int height) {
  // Leaves 32 spare pixels per row, then rounds the byte count up to a multiple of 64. For width
  // 100 that is 132 * 3 = 396 bytes, rounded to 448; two extra rows are added below.
  const int stride = ((width + 32) * 3 + 63) & ~63;
  const size_t size = size_t(stride) * size_t(height + 2);
  // The buffer only grows. A smaller frame reuses it with its own, smaller stride.
  if (size > bufferSize_) {
    av_freep(&buffer_);
    buffer_ = static_cast<uint8_t*>(av_malloc(size));
    if (!buffer_) {
      bufferSize_ = 0;
      return false;
    }
    bufferSize_ = size;
  }
  bufferStride_ = stride;
  return true;
}

bool TRgbConversion::ToBitmap(const AVFrame* picture) {
  const int w = picture->width, h = picture->height;
  if (w <= 0 || h <= 0) return false;
  bitmap_.SetSize(w, h);
  const size_t rowBytes = size_t(w) * 3;
  const auto format = AVPixelFormat(picture->format);
  // A plain copy is used only for BGR24 with even width and height and a line size equal to the
  // bitmap's stride. Any other BGR24 frame still goes through swscale.
  if (format == AV_PIX_FMT_BGR24 && w % 2 == 0 && h % 2 == 0 &&
      picture->linesize[0] == bitmap_.Stride()) {
    for (int y = 0; y < h; ++y)
      std::memcpy(bitmap_.Row(y), picture->data[0] + size_t(y) * picture->linesize[0], rowBytes);
    return true;
  }
  // sws_getCachedContext returns the existing context while size and formats are unchanged, and
  // replaces it otherwise.
  toRgb_ = sws_getCachedContext(toRgb_, w, h, format, w, h, AV_PIX_FMT_BGR24, kScaleFlags,
                                nullptr, nullptr, nullptr);
  if (!toRgb_) return false;
  if (DirectSize(w, h)) {
    uint8_t* dst[4] = {bitmap_.Bits(), nullptr, nullptr, nullptr};
    int dstStride[4] = {bitmap_.Stride(), 0, 0, 0};
    sws_scale(toRgb_, picture->data, picture->linesize, 0, h, dst, dstStride);
    return true;
  }
  if (!GrowBuffer(w, h)) return false;
  uint8_t* dst[4] = {buffer_, nullptr, nullptr, nullptr};
  int dstStride[4] = {bufferStride_, 0, 0, 0};
  sws_scale(toRgb_, picture->data, picture->linesize, 0, h, dst, dstStride);
  // Only the w * 3 pixel bytes of each row are copied; the buffer's slack is left behind.
  for (int y = 0; y < h; ++y)
    std::memcpy(bitmap_.Row(y), buffer_ + size_t(y) * bufferStride_, rowBytes);
  return true;
}

bool TRgbConversion::FromBitmap(AVFrame* picture) {
  const int w = picture->width, h = picture->height;
  // The frame must match the bitmap's current size, as set by the last ToBitmap or by the caller.
  if (w != bitmap_.Width() || h != bitmap_.Height() || w <= 0 || h <= 0) return false;
  const size_t rowBytes = size_t(w) * 3;
  const auto format = AVPixelFormat(picture->format);
  // BGR24 output never goes through swscale, so it is copied with the frame's own line size and
  // has no size condition.
  if (format == AV_PIX_FMT_BGR24) {
    for (int y = 0; y < h; ++y)
      std::memcpy(picture->data[0] + size_t(y) * picture->linesize[0], bitmap_.Row(y), rowBytes);
    return true;
  }
  fromRgb_ = sws_getCachedContext(fromRgb_, w, h, AV_PIX_FMT_BGR24, w, h, format, kScaleFlags,
                                  nullptr, nullptr, nullptr);
  if (!fromRgb_) return false;
  const uint8_t* src[4] = {bitmap_.Bits(), nullptr, nullptr, nullptr};
  int srcStride[4] = {bitmap_.Stride(), 0, 0, 0};
  // For sizes that are not direct, the bitmap is first staged into the padded buffer so swscale
  // reads only slack it owns.
  if (!DirectSize(w, h)) {
    if (!GrowBuffer(w, h)) return false;
    for (int y = 0; y < h; ++y)
      std::memcpy(buffer_ + size_t(y) * bufferStride_, bitmap_.Row(y), rowBytes);
    src[0] = buffer_;
    srcStride[0] = bufferStride_;
  }
  sws_scale(fromRgb_, src, srcStride, 0, h, picture->data, picture->linesize);
  return true;
}

}  // namespace vemaro
