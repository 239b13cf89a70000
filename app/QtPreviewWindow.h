#pragma once
// The Qt form of a conversion task's own preview window (used when the converter's
// Preview is set without PreviewBitmap): a tool window on top, centred, its client
// area the size of the frame and its caption the frame's time.
#include <QImage>
#include <QWidget>

#include "engine/convert/PreviewWindow.h"

namespace vemaro {

class TQtPreviewWidget : public QWidget {
  Q_OBJECT
 public:
  TQtPreviewWidget();
  void SetFrame(const TBitmap& frame, int64_t pts);
  bool ClosedByUser() const { return closedByUser_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  QImage frame_;
  bool closedByUser_ = false;
};

class TQtPreviewWindow final : public TPreviewWindow {
 public:
  TQtPreviewWindow();
  ~TQtPreviewWindow() override;
  bool ShowFrame(const TBitmap& frame, int frameNumber, int64_t ptsMicroseconds) override;

 private:
  TQtPreviewWidget* widget_;
};

// Installs the factory that makes TQtPreviewWindow objects.
void InstallQtPreviewWindows();

}  // namespace vemaro
