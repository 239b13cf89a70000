#pragma once
// Bridges between the media layer's 24-bit BGR bitmap and Qt's QImage.
#include <QtGui/QImage>

#include "engine/core/Bitmap.h"

namespace vemaro {

// A QImage (Format_BGR888) over the bitmap's own bytes: no copy; painting on it paints
// the bitmap. Valid while the bitmap keeps its size.
QImage WrapBitmap(TBitmap& bitmap);
QImage WrapBitmap(const TBitmap& bitmap);

// Copies any QImage into the bitmap (resized to the image), converting to 24-bit BGR.
void CopyImageToBitmap(const QImage& image, TBitmap& bitmap);

}  // namespace vemaro
