#pragma once
// Fresh, unshared picture buffers for frames about to be rewritten whole. A frame the
// decoder still holds is not writable; av_frame_make_writable would copy its pixels
// only for them to be overwritten. The pool hands out buffers of one format and size
// again and again (they return to it when the last frame using them lets go) and is
// remade when the format or size changes.
extern "C" {
#include <libavutil/buffer.h>
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include <cstddef>

#include "engine/core/AvHandles.h"

namespace vemaro {

class TFrameBufferPool {
 public:
  TFrameBufferPool();
  TFrameBufferPool(const TFrameBufferPool&) = delete;
  TFrameBufferPool& operator=(const TFrameBufferPool&) = delete;

  // Gives the frame new buffers of its format and size that nothing else shares; its
  // properties (time stamps, colour description, side data) stay, its pixels are left
  // unset. False when no buffer can be had; the frame is then unchanged.
  bool Renew(AVFrame* frame);

 private:
  bool Configure(int width, int height, AVPixelFormat format);

  BufferPoolPtr pool_;
  int width_ = 0;
  int height_ = 0;
  AVPixelFormat format_ = AV_PIX_FMT_NONE;
  int planes_ = 0;
  int linesizes_[4] = {};
  size_t offsets_[4] = {};
  FramePtr fresh_;
};

}  // namespace vemaro
