#pragma once
// A fixed-size area that shows one picture fitted into it (its shape kept, centred,
// the rest filled with the area's colour). The editors draw the player's pictures
// and their own results through it.
#include <QColor>
#include <QImage>
#include <QWidget>

#include "edit/CropGeometry.h"

namespace vemaro {

class TFramePicture : public QWidget {
  Q_OBJECT
 public:
  TFramePicture(int width, int height, const QColor& background, QWidget* parent = nullptr);

  // Shows image (copied by Qt's implicit sharing); a null image shows the background.
  void SetPicture(const QImage& image);
  const QImage& Picture() const { return picture_; }
  // Where a picture of the given size goes in this area.
  TIntRect PictureRect(int pictureWidth, int pictureHeight) const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor background_;
  QImage picture_;
};

}  // namespace vemaro
