#pragma once
// The frame hook's round trip for one task: a decoded picture becomes the 24-bit BGR
// bitmap the hook paints, and the painted bitmap goes back into the same picture. The
// way back rewrites the picture in place when it is writable; a picture the decoder
// still holds gets fresh buffers from a pool (its pixels are about to be overwritten,
// so copying them would be wasted), unless the conversion leaves some plane of its
// format alone, in which case it is copied first. Used by the task's worker thread
// only; a steady stream of frames of one size allocates no picture memory.
#include "engine/core/Bitmap.h"
#include "engine/pixels/FrameBufferPool.h"
#include "engine/pixels/RgbConversion.h"

extern "C" {
#include <libavutil/frame.h>
}

namespace vemaro {

class THookPicture {
 public:
  // How the way back went.
  enum class TWriteBack {
    Written,       // the picture holds the bitmap
    NoBuffer,      // no writable buffer could be had: the picture is left as it was
    NoConversion,  // no conversion context exists for the picture's format and size
  };

  // Converts the picture into Bitmap(). False when no conversion context exists for
  // its format.
  bool Read(const AVFrame* picture);
  // The bitmap of the last Read, for the hook to paint.
  TBitmap& Bitmap() { return rgb_.Bitmap(); }
  // Writes Bitmap() back into the picture of the last Read.
  TWriteBack WriteBack(AVFrame* picture);

 private:
  // Makes the picture writable for a conversion that rewrites it.
  bool MakeWritable(AVFrame* picture);

  TRgbConversion rgb_;
  TFrameBufferPool buffers_;  // fresh buffers for pictures the decoder still holds
};

}  // namespace vemaro
