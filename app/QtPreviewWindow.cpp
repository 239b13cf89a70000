/*
 * Shows converter preview frames in a top-most tool window; the window wrapper skips empty frames
 * and stops accepting any once the user closes the widget.
 */
#include "app/QtPreviewWindow.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <mutex>

namespace vemaro {

TQtPreviewWidget::TQtPreviewWidget() : QWidget(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint) {
  setObjectName(QStringLiteral("frmConversionPreview"));
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void TQtPreviewWidget::SetFrame(const TBitmap& frame, int64_t pts) {
  {
    std::lock_guard lock(frame.CanvasLock());
    // Copies under the bitmap's canvas lock; without copy() the QImage would only wrap the
    // converter's buffer.
    frame_ = QImage(frame.Bits(), frame.Width(), frame.Height(), frame.Stride(), QImage::Format_BGR888).copy();
  }
  setWindowTitle(QString::fromStdString(PreviewCaption(pts)));
  // Only a size change resizes and recentres, so a window the user moved stays put for frames of
  // the same size.
  if (size() != frame_.size()) {
    setFixedSize(frame_.size());
    if (QScreen* s = QGuiApplication::primaryScreen()) move(s->availableGeometry().center() - rect().center());
  }
  if (!isVisible()) show();
  update();
}

void TQtPreviewWidget::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.drawImage(0, 0, frame_);
}

void TQtPreviewWidget::closeEvent(QCloseEvent* event) {
  closedByUser_ = true;
  QWidget::closeEvent(event);
}

TQtPreviewWindow::TQtPreviewWindow() : widget_(new TQtPreviewWidget) {}

// deleteLater lets the widget go from the event loop rather than at once.
TQtPreviewWindow::~TQtPreviewWindow() { widget_->deleteLater(); }

bool TQtPreviewWindow::ShowFrame(const TBitmap& frame, int, int64_t ptsMicroseconds) {
  if (widget_->ClosedByUser()) return false;
  if (frame.Width() <= 0 || frame.Height() <= 0) return true;
  widget_->SetFrame(frame, ptsMicroseconds);
  return true;
}

void InstallQtPreviewWindows() {
  InstallPreviewWindowFactory([] { return std::make_unique<TQtPreviewWindow>(); });
}

}  // namespace vemaro
