#include "edit/WatermarkCompositor.h"

#include <sys/stat.h>

#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QImageReader>
#include <QtGui/QPainter>
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "edit/BitmapImage.h"
#include "edit/WatermarkText.h"
#include "engine/core/MediaException.h"

namespace vemaro {

// Rows (or columns) of src that land inside dest, for a src of length srcLen placed
// at pos on a dest of length destLen.
static int VisibleSpan(int pos, int srcLen, int destLen) {
  if (pos >= 0) return srcLen + pos >= destLen ? destLen - pos : srcLen;
  const int64_t rest = int64_t(srcLen) + pos;  // pos < 0
  return rest >= destLen ? destLen : int(rest);
}

// One row of the blend. 255 * 256 fits 16 bits, so the compiler works on 16 bytes at
// a time; the loop is compiled with the full vectoriser whatever the build type.
__attribute__((optimize("O3"))) static void BlendRow(uint8_t* __restrict d,
                                                   const uint8_t* __restrict s, int n,
                                                   unsigned a) {
  const uint16_t wa = uint16_t(a), wd = uint16_t(256 - a);
  for (int k = 0; k < n; ++k) d[k] = uint8_t(uint16_t(d[k] * wd + s[k] * wa) >> 8);
}

void BlendBitmap(TBitmap& dest, const TBitmap& src, int x, int y, int alpha) {
  const int h = VisibleSpan(y, src.Height(), dest.Height());
  const int w = VisibleSpan(x, src.Width(), dest.Width());
  if (h <= 0 || w <= 0) return;
  const unsigned a = unsigned(std::clamp(alpha, 0, 255));
  if (a == 0) return;  // (dest * 256) >> 8 is dest
  const int srcX = std::max(0, -x), srcY = std::max(0, -y);
  const int dstX = std::max(0, x), dstY = std::max(0, y);
  const int n = w * 3;
  for (int i = 0; i < h; ++i)
    BlendRow(dest.Row(dstY + i) + size_t(dstX) * 3, src.Row(srcY + i) + size_t(srcX) * 3, n, a);
}

struct TWatermarkCompositor::CachedImage {
  int64_t size = -1;
  int64_t mtimeNs = -1;
  TBitmap bitmap;
};

TWatermarkCompositor::TWatermarkCompositor() = default;
TWatermarkCompositor::~TWatermarkCompositor() = default;

namespace {

// The items Composite draws at a second: those shown then with a text or an image of their kind.
bool DrawnAt(const TWmRec& item, int64_t second) {
  return IsShownAt(item, second) &&
         ((item.Kind == wkText && !item.Text.empty()) || (item.Kind == wkImage && !item.ImageFile.empty()));
}

}  // namespace

void TWatermarkCompositor::Composite(TBitmap& frame, const std::vector<TWmRec>& items,
                                     int64_t ptsMicroseconds) {
  const int64_t second = SecondOfPts(ptsMicroseconds);
  for (const TWmRec& item : items) {
    if (!DrawnAt(item, second)) continue;
    if (item.Kind == wkText)
      DrawText(frame, item);
    else
      DrawImage(frame, item);
  }
}

bool WatermarksDrawnAt(const std::vector<TWmRec>& items, int64_t ptsMicroseconds) {
  const int64_t second = SecondOfPts(ptsMicroseconds);
  for (const TWmRec& item : items)
    if (DrawnAt(item, second)) return true;
  return false;
}

void TWatermarkCompositor::DrawText(TBitmap& frame, const TWmRec& item) {
  if (item.TextWidth <= 0 || item.TextHeight <= 0) return;
  // An overlay wholly outside the frame changes nothing: skip the drawing too.
  if (int64_t(item.TextLeft) + item.TextWidth <= 0 || item.TextLeft >= frame.Width() ||
      int64_t(item.TextTop) + item.TextHeight <= 0 || item.TextTop >= frame.Height())
    return;
  if (!QGuiApplication::instance())
    throw MediaException("Text watermarks need a QGuiApplication");
  overlay_.SetSize(item.TextWidth, item.TextHeight);
  if (!item.HasBackColor) {
    // The overlay starts as the picture under it, so blending it back leaves every
    // pixel outside the glyphs as it was. Pixels beyond the frame stay black; they
    // are clipped away when blending.
    std::memset(overlay_.Bits(), 0, size_t(overlay_.Stride()) * size_t(overlay_.Height()));
    const int sx = std::max(0, item.TextLeft), sy = std::max(0, item.TextTop);
    const int ox = sx - item.TextLeft, oy = sy - item.TextTop;
    const int w = std::min(frame.Width() - sx, item.TextWidth - ox);
    const int h = std::min(frame.Height() - sy, item.TextHeight - oy);
    for (int r = 0; r < h; ++r)
      std::memcpy(overlay_.Row(oy + r) + size_t(ox) * 3, frame.Row(sy + r) + size_t(sx) * 3,
                  size_t(w) * 3);
  }
  {
    QImage surface = WrapBitmap(overlay_);
    QPainter painter(&surface);
    PaintWatermarkText(painter, item);
  }
  BlendBitmap(frame, overlay_, item.TextLeft, item.TextTop, item.TextAlpha);
}

void TWatermarkCompositor::DrawImage(TBitmap& frame, const TWmRec& item) {
  BlendBitmap(frame, Image(item.ImageFile), item.ImageLeft, item.ImageTop, item.ImageAlpha);
}

const TBitmap& TWatermarkCompositor::Image(const std::string& fileName) {
  struct stat st {};
  if (::stat(fileName.c_str(), &st) != 0) {
    images_.erase(fileName);
    throw MediaException(fileName + ": " + std::strerror(errno));
  }
  const int64_t mtimeNs = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  auto& slot = images_[fileName];
  if (slot && slot->size == int64_t(st.st_size) && slot->mtimeNs == mtimeNs) return slot->bitmap;
  if (!slot) slot = std::make_unique<CachedImage>();
  slot->size = -1;  // stays invalid until the new picture has been read
  QImageReader reader(QString::fromStdString(fileName));
  QImage image = reader.read();
  if (image.isNull()) {
    const std::string error = reader.errorString().toStdString();
    images_.erase(fileName);
    throw MediaException(fileName + ": " + error);
  }
  CopyImageToBitmap(image, slot->bitmap);
  slot->size = int64_t(st.st_size);
  slot->mtimeNs = mtimeNs;
  return slot->bitmap;
}

void CompositeWatermarks(TBitmap& frame, const std::vector<TWmRec>& items,
                         int64_t ptsMicroseconds) {
  thread_local TWatermarkCompositor compositor;
  compositor.Composite(frame, items, ptsMicroseconds);
}

}  // namespace vemaro
