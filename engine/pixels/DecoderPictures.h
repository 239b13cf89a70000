#pragma once
// The buffers a video decoder decodes into, from a pool on huge pages (FrameBufferPool):
// the decoder writes every picture and the conversion then reads it whole, and with
// small pages both miss the address cache on nearly every pair of rows. Decoders that
// cannot decode into buffers of ours (no direct rendering), hardware and palette
// formats keep libavcodec's own buffers.
//
// Attach before the decoder is opened. The object must outlive the decoder context; the
// pictures may outlive both (their buffers keep the pool alive). libavcodec calls the
// buffer callback from one thread at a time (a frame-threaded decoder's threads take
// turns), so the pool needs no lock of its own.
extern "C" {
#include <libavcodec/avcodec.h>
}

#include "engine/pixels/FrameBufferPool.h"

namespace vemaro {

class TDecoderPictures {
 public:
  void Attach(AVCodecContext* decoder);

 private:
  static int GetBuffer(AVCodecContext* decoder, AVFrame* frame, int flags);
  bool Provide(AVCodecContext* decoder, AVFrame* frame);

  TFrameBufferPool pool_;  // decoder callback only
};

}  // namespace vemaro
