/*
 * Shares pixel memory between TBitmap and QImage, or copies a QImage into a bitmap. Both
 * WrapBitmap overloads build a Format_BGR888 image over the bitmap's own bytes, width, height and
 * stride, so nothing is copied. The const overload passes read-only bytes. CopyImageToBitmap
 * converts any other format to BGR888 first, resizes the bitmap and then copies row by row.
 */
#include "edit/BitmapImage.h"

#include <cstring>

namespace vemaro {

QImage WrapBitmap(TBitmap& bitmap) {
  return QImage(bitmap.Bits(), bitmap.Width(), bitmap.Height(), bitmap.Stride(),
                QImage::Format_BGR888);
}

QImage WrapBitmap(const TBitmap& bitmap) {
  return QImage(bitmap.Bits(), bitmap.Width(), bitmap.Height(), bitmap.Stride(),
                QImage::Format_BGR888);
}

void CopyImageToBitmap(const QImage& image, TBitmap& bitmap) {
  const QImage bgr = image.format() == QImage::Format_BGR888
                         ? image
                         : image.convertToFormat(QImage::Format_BGR888);
  bitmap.SetSize(bgr.width(), bgr.height());
  // Copies only width × 3 pixel bytes per row, because the QImage and the bitmap can pad their
  // rows to different strides.
  const size_t rowBytes = size_t(bgr.width()) * 3;
  for (int y = 0; y < bgr.height(); ++y) std::memcpy(bitmap.Row(y), bgr.constScanLine(y), rowBytes);
}

}  // namespace vemaro
