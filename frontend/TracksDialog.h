#pragma once
// The tracks editor (caption "Tracks"): the source's streams with kind, codec, language
// and title; which audio tracks the output gets (checked rows), what becomes of the
// subtitles, loudness normalisation and the sound's delay. Ok writes the choice into
// the job, Cancel leaves the job as it was, as in the other editors.
#include <QDialog>
#include <string>
#include <vector>

#include "frontend/logic/JobRecord.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QSpinBox;
class QTreeWidget;

namespace vemaro {

class TfrmTracks : public QDialog {
  Q_OBJECT
 public:
  // `tracks`: the source's streams (SourceTracks of a probe); `preferredLanguage`: the
  // preference that picks the default audio track.
  TfrmTracks(TlvFilesRecord& job, std::vector<TSourceTrack> tracks, std::string preferredLanguage,
             QWidget* parent = nullptr);

  // The choice the dialog shows now (what Ok writes).
  TTrackChoice Choice() const;
  void accept() override;

 private:
  void Show(const TTrackChoice& choice);
  void UpdateSummary();

  TlvFilesRecord& job_;
  std::vector<TSourceTrack> tracks_;
  std::string preferred_;
  QTreeWidget* lvStreams_;
  QComboBox* cbSubtitles_;
  QLineEdit* edtSubtitleFile_;
  QCheckBox* chkLoudness_;
  QComboBox* cbLoudness_;
  QSpinBox* seDelay_;
  QLabel* lblSummary_;
};

}  // namespace vemaro
