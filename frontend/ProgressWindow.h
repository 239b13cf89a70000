#pragma once
// The progress window (caption "Progress"), shown modally for a whole batch. Showing
// it starts the tasks; it shows the current job's time, length, size, counter and
// file, a progress bar and a live preview drawn every 100 ms from the conversion
// preview bitmap, and offers Pause, Resume, Cancel and a snapshot. Any closing stops
// the converter with wait first; Escape and the title bar's close button ask before
// they cancel the batch.
#include <QDialog>
#include <QImage>
#include <QTimer>
#include <functional>

#include "settings/Settings.h"
#include "settings/UiServices.h"
#include "engine/core/Bitmap.h"

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;

namespace vemaro {

class TPathLabel;

// What the window asks of the batch's converter.
struct TProgressControl {
  std::function<void()> start;     // StartTask(1)
  std::function<void()> pause;     // Pause
  std::function<void()> resume;    // Resume
  std::function<void()> stopWait;  // Stop with wait
};

// The preview picture: a fixed 372 x 210 canvas that the window paints into.
class TPreviewImage : public QWidget {
 public:
  explicit TPreviewImage(QWidget* parent);
  QImage& Canvas() { return canvas_; }
  const QImage& Canvas() const { return canvas_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QImage canvas_;
};

class TfrmProgress : public QDialog {
  Q_OBJECT
 public:
  static constexpr int kPreviewWidth = 372;
  static constexpr int kPreviewHeight = 210;

  TfrmProgress(const TSettings& settings, QWidget* parent = nullptr);

  void SetControl(TProgressControl control) { control_ = std::move(control); }
  // The main window's conversion preview bitmap (may be null); read under its lock.
  void SetPreviewSource(const TBitmap* bitmap) { previewSource_ = bitmap; }

  // Value labels and bar, filled by the batch driver's progress handler.
  void SetPosition(int percent);
  void SetTexts(const QString& time, const QString& length, const QString& size, const QString& progress,
                const QString& file);

  bool OpenFolderAfterConversion() const;
  bool ShutDownAfterConversion() const;

  // Draws the preview now (the timer does it every 100 ms).
  void TimerTick();
  void SnapshotClick();
  const QImage& PreviewCanvas() const { return preview_->Canvas(); }

  // Where the preview bitmap lands in the canvas, keeping its aspect and centred.
  static QRect FitRect(int bitmapWidth, int bitmapHeight, int areaWidth, int areaHeight);

  // The batch has ended: closes without asking.
  void CloseAtBatchEnd() { done(QDialog::Accepted); }
  // The batch is ending: a cancel question still open closes, there being nothing left
  // to cancel (before the after-batch actions show anything of their own).
  void CloseQuestion() { question_.Close(); }

  void done(int result) override;
  // Escape and the close button: asks "Cancel the conversion?", the batch paused while
  // the question is open; No goes on.
  void reject() override;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void ClearPreview();
  void PauseClick();
  void ResumeClick();

  TSettings settings_;
  TProgressControl control_;
  const TBitmap* previewSource_ = nullptr;
  QLabel* lblTime_;
  QLabel* lblLength_;
  QLabel* lblSize_;
  QLabel* lblProgress_;
  TPathLabel* lblFile_;
  QProgressBar* pbProgress_;
  TPreviewImage* preview_;
  QPushButton* btnPause_;
  QPushButton* btnResume_;
  QPushButton* btnCancel_;
  QPushButton* btnSnap_;
  QCheckBox* chkShutdown_;
  QCheckBox* chkOpenFolder_;
  QTimer timer_;
  bool stopping_ = false;
  bool batchRunning_ = false;  // from the start of the tasks until the window closes
  TMessageCloser question_;    // the cancel question, while it is open
};

}  // namespace vemaro
