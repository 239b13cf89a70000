#pragma once
// Picture buffers from a pool, each picture's planes in one buffer placed on huge pages
// where the system grants them (a 1080p picture spans about 800 small pages, and the
// code that sweeps it row by row otherwise misses the address cache on nearly every
// pair of rows). The pool hands out buffers of one layout again and again (they return
// to it when the last frame using them lets go) and is remade when the layout changes;
// buffers still held elsewhere then free themselves when let go.
//
// Two uses: fresh, unshared buffers for frames about to be rewritten whole (a frame the
// decoder still holds is not writable, and av_frame_make_writable would copy its pixels
// only for them to be overwritten), and the buffers a video decoder decodes into
// (DecoderPictures.h).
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
  // Sets the buffer, planes and row lengths of a frame that has none yet: rows of the
  // given lengths, the picture `rows` rows high (the chroma planes as the format's
  // subsampling makes them), every plane starting on a 64-byte boundary and followed by
  // slack for code that reads a little past its end. False when no buffer can be had.
  bool Provide(AVFrame* frame, AVPixelFormat format, const int linesizes[4], int rows);

 private:
  bool Configure(AVPixelFormat format, const int linesizes[4], int rows);

  BufferPoolPtr pool_;
  AVPixelFormat format_ = AV_PIX_FMT_NONE;
  int rows_ = 0;
  int planes_ = 0;
  int linesizes_[4] = {};
  size_t offsets_[4] = {};
  FramePtr fresh_;
};

}  // namespace vemaro
