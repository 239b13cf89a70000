#pragma once
// The frame hook's round trip for one task: a decoded picture becomes the 24-bit BGR
// bitmap the hook paints, and the painted bitmap goes back into the same picture. The
// way back rewrites the picture in place when it is writable; a picture the decoder
// still holds gets fresh buffers from a pool (its pixels are about to be overwritten,
// so copying them would be wasted), unless the conversion leaves some plane of its
// format alone, in which case it is copied first.
//
// A per-pixel row pass (the picture adjustments) can ride along: Read runs it on each
// row as the row is made, and Paint runs it with no bitmap at all, each pair of rows
// going to BGR, through the pass and back into the picture while it is in cache, on
// the calling thread and its row helpers (ParallelRows). Paint gives the same bytes as
// Read with the pass followed by WriteBack.
//
// Used by the task's worker thread only; a steady stream of frames of one size
// allocates no picture memory.
#include "engine/core/BgrRowPass.h"
#include "engine/core/Bitmap.h"
#include "engine/pixels/FrameBufferPool.h"
#include "engine/pixels/RgbConversion.h"

extern "C" {
#include <libavutil/frame.h>
}

namespace vemaro {

class THookPicture {
 public:
  THookPicture();

  // How the way back went.
  enum class TWriteBack {
    Written,       // the picture holds the bitmap
    NoBuffer,      // no writable buffer could be had: the picture is left as it was
    NoConversion,  // no conversion context exists for the picture's format and size
    NoReading,     // the picture could not be read into the bitmap
  };

  // Converts the picture into Bitmap(), running the pass (when given) on every row.
  // False when no conversion context exists for its format.
  bool Read(const AVFrame* picture, const TBgrRowPass* pass = nullptr);
  // The bitmap of the last Read, for the hook to paint.
  TBitmap& Bitmap() { return rgb_.Bitmap(); }
  // Writes Bitmap() back into the picture of the last Read.
  TWriteBack WriteBack(AVFrame* picture);
  // Runs the pass on the picture's pixels. Bitmap() is left unspecified.
  TWriteBack Paint(AVFrame* picture, const TBgrRowPass& pass);
  // True when Paint goes row pair by row pair without the bitmap for this picture.
  static bool PaintsInRows(const AVFrame* picture);

 private:
  // Makes the picture writable for a conversion that rewrites it.
  bool MakeWritable(AVFrame* picture);

  TRgbConversion rgb_;
  TFrameBufferPool buffers_;  // fresh buffers for pictures the decoder still holds
  FramePtr source_;           // the decoder's pixels while Paint writes fresh buffers
};

}  // namespace vemaro
