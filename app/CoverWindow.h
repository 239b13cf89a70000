#pragma once
// The splash window shown at start-up: the picture skin/avicover.jpg (none when the
// file is missing) and a 2-second timer that closes the window on the first tick at
// which the main window is showing.
#include <QPointer>
#include <QTimer>
#include <QWidget>

class QLabel;

namespace vemaro {

class TfrmCover : public QWidget {
  Q_OBJECT
 public:
  // mainWindow: the window whose showing ends the splash.
  explicit TfrmCover(QWidget* mainWindow, const QString& picturePath);

  QTimer* Timer() { return &timer_; }
  bool HasPicture() const { return hasPicture_; }
  // The timer's tick: closes the window when the main window is showing.
  void TimerTick();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QPointer<QWidget> mainWindow_;
  QLabel* picture_;
  QTimer timer_;
  bool hasPicture_ = false;
};

}  // namespace vemaro
