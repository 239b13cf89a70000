/*
 * A frameless, always-on-top splash window that shows a picture from the given path. From
 * construction, its timer ticks every 2 seconds. It closes, and so deletes itself, on the first
 * tick at which the main window is visible. On show it takes the picture's size and centres itself
 * on its screen.
 */
#include "app/CoverWindow.h"

#include <QFileInfo>
#include <QLabel>
#include <QPixmap>
#include <QScreen>
#include <QVBoxLayout>

namespace vemaro {

TfrmCover::TfrmCover(QWidget* mainWindow, const QString& picturePath)
    : QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      mainWindow_(mainWindow),
      picture_(new QLabel(this)) {
  setObjectName(QStringLiteral("frmCover"));
  // With no parent, nothing else owns the window; deletion on close frees it.
  setAttribute(Qt::WA_DeleteOnClose);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(picture_);
  if (QFileInfo::exists(picturePath)) {
    QPixmap pixmap(picturePath);
    // A file that exists but cannot be decoded leaves hasPicture_ false, so showEvent uses the 320
    // x 200 size.
    if (!pixmap.isNull()) {
      picture_->setPixmap(pixmap);
      hasPicture_ = true;
    }
  }
  timer_.setInterval(2000);
  connect(&timer_, &QTimer::timeout, this, &TfrmCover::TimerTick);
  timer_.start();
}

void TfrmCover::showEvent(QShowEvent* event) {
  // The window takes the size of its picture, centred on the screen.
  if (hasPicture_) setFixedSize(picture_->pixmap().size());
  else setFixedSize(320, 200);
  // Subtracting the window's own centre from the screen's centre puts the window's top-left where
  // the two centres line up.
  if (auto* s = screen()) move(s->availableGeometry().center() - rect().center());
  QWidget::showEvent(event);
}

void TfrmCover::TimerTick() {
  if (mainWindow_ && mainWindow_->isVisible()) {
    timer_.stop();
    close();
  }
}

}  // namespace vemaro
