#pragma once
// Converting decoded pictures to the 24-bit BGR bitmap handed to the front end and
// back. Each context keeps its bitmap, an aligned conversion buffer and two cached
// scaling contexts, so a steady stream of frames of one size allocates nothing.
#include <cstdint>

#include "engine/core/Bitmap.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

struct SwsContext;

namespace vemaro {

class TRgbConversion {
 public:
  TRgbConversion();
  ~TRgbConversion();
  TRgbConversion(const TRgbConversion&) = delete;
  TRgbConversion& operator=(const TRgbConversion&) = delete;

  // Converts the picture into Bitmap() (resized to the picture). False when no
  // scaling context exists for the picture's format.
  bool ToBitmap(const AVFrame* picture);
  // Writes Bitmap() back into the picture, which must have the bitmap's size and be
  // writable. False when no scaling context exists for the picture's format.
  bool FromBitmap(AVFrame* picture);

  TBitmap& Bitmap() { return bitmap_; }
  // Frees the bitmap's pixels, the buffer and both scaling contexts.
  void Reset();

 private:
  bool GrowBuffer(int width, int height);

  TBitmap bitmap_;
  uint8_t* buffer_ = nullptr;  // BGR24 rows of bufferStride_ bytes, with slack
  int bufferStride_ = 0;
  size_t bufferSize_ = 0;
  SwsContext* toRgb_ = nullptr;
  SwsContext* fromRgb_ = nullptr;
};

}  // namespace vemaro
