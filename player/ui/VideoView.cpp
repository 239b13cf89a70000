/*
 * Scales each picture into a back bitmap on the caller's thread, swaps it with the front bitmap
 * under frontLock_, and queues one repaint. Paint fills the area black and draws the front bitmap
 * at frontRect_. Snapshot and paintEvent both use Paint. resizeEvent stores the size in the
 * atomics the output reports and tells an attached player.
 */
#include "player/ui/VideoView.h"

#include <QMouseEvent>
#include <QPainter>

#include "player/MediaPlayer.h"

namespace vemaro {

TVideoView::TVideoView(QWidget* parent)
    : QWidget(parent), back_(std::make_unique<TBitmap>()), front_(std::make_unique<TBitmap>()) {
  setFocusPolicy(Qt::ClickFocus);
  // The view paints every pixel itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

TVideoView::~TVideoView() = default;

void TVideoView::ShowPicture(const TVideoPicture& picture, const TDisplayRect& rect, int, int) {
  // Scale outside the lock so that painting never waits for it, then swap.
  if (!scaler_.Scale(picture, rect.Width, rect.Height, *back_)) back_->SetSize(0, 0);
  {
    std::lock_guard lock(frontLock_);
    std::swap(front_, back_);
    // The rectangle takes the scaled bitmap's own size, not rect.Width and rect.Height.
    frontRect_ = QRect(rect.Left, rect.Top, front_->Width(), front_->Height());
  }
  QueueRepaint();
}

void TVideoView::Clear() {
  {
    std::lock_guard lock(frontLock_);
    front_->SetSize(0, 0);
    frontRect_ = QRect();
  }
  QueueRepaint();
}

void TVideoView::QueueRepaint() {
  // exchange returns the old flag, so only the first call queues. Clearing the flag before
  // update() lets a picture that arrives later queue another repaint.
  if (repaintQueued_.exchange(true)) return;
  // Posted to the view's own thread; dropped with the view if it is gone by then.
  QMetaObject::invokeMethod(
      this,
      [this] {
        repaintQueued_ = false;
        update();
      },
      Qt::QueuedConnection);
}

bool TVideoView::HasPicture() const {
  std::lock_guard lock(frontLock_);
  return !front_->Empty();
}

QRect TVideoView::PictureRect() const {
  std::lock_guard lock(frontLock_);
  return front_->Empty() ? QRect() : frontRect_;
}

void TVideoView::Paint(QPainter& painter) const {
  painter.fillRect(rect(), Qt::black);
  std::lock_guard lock(frontLock_);
  if (front_->Empty()) return;
  // The QImage wraps the front bitmap's bytes without copying them, so the lock must stay held
  // until drawImage has finished.
  const QImage picture(front_->Bits(), front_->Width(), front_->Height(), front_->Stride(), QImage::Format_BGR888);
  painter.drawImage(frontRect_.topLeft(), picture);
}

QImage TVideoView::Snapshot() const {
  QImage image(size(), QImage::Format_RGB888);
  QPainter painter(&image);
  Paint(painter);
  return image;
}

void TVideoView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  Paint(painter);
}

void TVideoView::resizeEvent(QResizeEvent* event) {
  // The atomics are updated before the player is told, so the player reads the new size.
  width_ = width();
  height_ = height();
  if (player_) player_->OutputResized(width(), height());
  QWidget::resizeEvent(event);
}

void TVideoView::mousePressEvent(QMouseEvent* event) {
  setFocus(Qt::MouseFocusReason);
  QWidget::mousePressEvent(event);
}

}  // namespace vemaro
