#pragma once
// The trim dialog (TfrmTrim, "Trim"): plays the job's file and lets the user pick the
// converted part with the two markers of the range bar, in whole seconds. Ok stores
// TrimStart and TrimLength in the job (0 and 0 for the whole file); Cancel and the
// close button leave the job as it was.
#include <QDialog>

#include "edit/TrimRange.h"
#include "frontend/logic/JobRecord.h"
#include "frontend/logic/SettingsVolumeStore.h"
#include "settings/Settings.h"

class QLineEdit;
class QPushButton;

namespace vemaro {

class TPlaybackControls;
class TVideoView;
class TTrackBar2;

class TfrmTrim : public QDialog {
  Q_OBJECT
 public:
  TfrmTrim(const TSettings& settings, TlvFilesRecord& job, QWidget* parent = nullptr);
  ~TfrmTrim() override;

  // The range the markers show, whole seconds.
  TTrimSeconds Range() const { return range_; }
  // Sets the markers as a drag would (clamped to the file; the start stays below the end).
  void SetRange(int64_t startSeconds, int64_t endSeconds);
  // What Ok stored; LengthSeconds is the "Trimmed Length" column's number.
  const TTrimResult& Result() const { return result_; }

  TPlaybackControls& Playback() const { return *playback_; }

  void accept() override;  // Ok
  void done(int result) override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Opened(int64_t duration);
  void ShowRange();
  void MarkersMoved();

  TlvFilesRecord& job_;
  TSettingsVolumeStore volumeStore_;
  TTrimSeconds range_;
  TTrimResult result_;
  int64_t durationSeconds_ = 0;
  TTrimSeconds pressedRange_;  // the markers when the mouse went down on the bar

  TVideoView* imgPreview_;
  TPlaybackControls* playback_;
  TTrackBar2* trcPosition_;
  QLineEdit* edtStart_;
  QLineEdit* edtTrimLength_;
  QPushButton* btnDefault_;
  QPushButton* btnOk_;
  QPushButton* btnCancel_;
};

}  // namespace vemaro
