#include "engine/pixels/FrameBufferPool.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/macros.h>
}

namespace vemaro {
namespace {

// Row starts aligned for the widest SIMD loads of encoders and filters; the rows
// below the picture up to a multiple of 32 and a tail of slack are there for the
// codecs that read whole blocks.
constexpr int kRowAlign = 64;
constexpr int kHeightAlign = 32;
constexpr size_t kTail = 64;

}  // namespace

// Buffers still held elsewhere when the pool goes free themselves when let go.
TFrameBufferPool::TFrameBufferPool() : fresh_(MakeFrame()) {}

bool TFrameBufferPool::Configure(int width, int height, AVPixelFormat format) {
  if (pool_ && width == width_ && height == height_ && format == format_) return true;
  pool_.reset();
  int linesizes[4] = {};
  if (width <= 0 || height <= 0 || av_image_fill_linesizes(linesizes, format, width) < 0) return false;
  ptrdiff_t strides[4] = {};
  for (int i = 0; i < 4; ++i) {
    linesizes[i] = FFALIGN(linesizes[i], kRowAlign);
    strides[i] = linesizes[i];
  }
  size_t sizes[4] = {};
  if (av_image_fill_plane_sizes(sizes, format, FFALIGN(height, kHeightAlign), strides) < 0) return false;
  size_t total = 0;
  planes_ = 0;
  for (int i = 0; i < 4; ++i) {
    linesizes_[i] = linesizes[i];
    offsets_[i] = total;
    total += sizes[i];
    if (sizes[i]) planes_ = i + 1;
  }
  pool_.reset(av_buffer_pool_init(total + kTail, av_buffer_alloc));
  if (!pool_) return false;
  width_ = width;
  height_ = height;
  format_ = format;
  return true;
}

bool TFrameBufferPool::Renew(AVFrame* frame) {
  if (!fresh_ || !Configure(frame->width, frame->height, AVPixelFormat(frame->format))) return false;
  av_frame_unref(fresh_.get());
  fresh_->buf[0] = av_buffer_pool_get(pool_.get());
  if (!fresh_->buf[0]) return false;
  for (int i = 0; i < planes_; ++i) {
    fresh_->data[i] = fresh_->buf[0]->data + offsets_[i];
    fresh_->linesize[i] = linesizes_[i];
  }
  fresh_->format = frame->format;
  fresh_->width = frame->width;
  fresh_->height = frame->height;
  if (av_frame_copy_props(fresh_.get(), frame) < 0) {
    av_frame_unref(fresh_.get());
    return false;
  }
  av_frame_unref(frame);
  av_frame_move_ref(frame, fresh_.get());
  return true;
}

}  // namespace vemaro
