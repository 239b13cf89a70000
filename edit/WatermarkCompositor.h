#pragma once
// Painting a job's watermark items onto a 24-bit BGR frame.
//
// Text items are drawn with QPainter, so the process must own a QGuiApplication
// (the GUI program has one; command-line and test programs create one, with
// QT_QPA_PLATFORM=offscreen when there is no display) before the first text item is
// composited. Image items are read with Qt's image reader (BMP and the other formats
// Qt knows) and kept in a cache that reloads a file whose size or modification time
// changed. Neither operation takes the frame's canvas lock: the caller holds it (the
// converter's frame hook does around the handler).
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "edit/WatermarkItem.h"
#include "engine/core/Bitmap.h"

namespace vemaro {

// Blends src onto dest with its top-left corner at (x, y) and opacity alpha (0..255,
// values outside are clamped): each channel becomes
// (dest * (256 - alpha) + src * alpha) >> 8. Parts outside dest are clipped; positions
// may be negative.
void BlendBitmap(TBitmap& dest, const TBitmap& src, int x, int y, int alpha);

// Keeps the overlay bitmap and the decoded images between frames, so that a steady
// conversion allocates nothing per frame. One instance per thread that composites.
class TWatermarkCompositor {
 public:
  TWatermarkCompositor();
  ~TWatermarkCompositor();
  TWatermarkCompositor(const TWatermarkCompositor&) = delete;
  TWatermarkCompositor& operator=(const TWatermarkCompositor&) = delete;

  // Draws, in list order, every item whose window contains the frame's second. An
  // image that cannot be read ends the call with a MediaException carrying the
  // reader's error; the items drawn before it stay drawn.
  void Composite(TBitmap& frame, const std::vector<TWmRec>& items, int64_t ptsMicroseconds);

  void DrawText(TBitmap& frame, const TWmRec& item);
  void DrawImage(TBitmap& frame, const TWmRec& item);

  // The decoded image of a file, from the cache when the file has not changed.
  const TBitmap& Image(const std::string& fileName);

 private:
  struct CachedImage;
  TBitmap overlay_;
  std::map<std::string, std::unique_ptr<CachedImage>> images_;
};

// True when compositing at that time draws any item (one is shown then and has its
// text or image).
bool WatermarksDrawnAt(const std::vector<TWmRec>& items, int64_t ptsMicroseconds);

// Composites with the calling thread's own compositor (its caches live as long as
// the thread).
void CompositeWatermarks(TBitmap& frame, const std::vector<TWmRec>& items,
                         int64_t ptsMicroseconds);

}  // namespace vemaro
