/*
 * Shows one picture scaled into a fixed-size widget. SetPicture stores the picture and asks for a
 * repaint. paintEvent fills the background, then draws the picture smoothly scaled into the
 * rectangle that FitPicture computes for this widget's size.
 */
#include "edit/ui/FramePicture.h"

#include <QPainter>

namespace vemaro {

TFramePicture::TFramePicture(int width, int height, const QColor& background, QWidget* parent)
    : QWidget(parent), background_(background) {
  setFixedSize(width, height);
}

void TFramePicture::SetPicture(const QImage& image) {
  picture_ = image;
  update();
}

TIntRect TFramePicture::PictureRect(int pictureWidth, int pictureHeight) const {
  return FitPicture(pictureWidth, pictureHeight, width(), height());
}

void TFramePicture::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), background_);
  if (picture_.isNull()) return;
  const TIntRect r = PictureRect(picture_.width(), picture_.height());
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(QRect(r.Left, r.Top, r.Width, r.Height), picture_);
}

}  // namespace vemaro
