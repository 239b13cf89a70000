#pragma once
// Writes a picture as a baseline JPEG file through libjpeg-turbo.
#include <QImage>
#include <QString>

namespace vemaro {

// quality 1..100 (values outside are clamped); false when the file cannot be written.
bool SaveJpeg(const QImage& image, const QString& fileName, int quality);

}  // namespace vemaro
