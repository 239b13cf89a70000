#pragma once
// The file information window (caption "File information"): container and stream
// facts of the selected job's source file, read through a converter of its own.
#include <QDialog>
#include <cstdint>
#include <memory>
#include <string>

#include "frontend/FileInfoTexts.h"

class QLabel;
class QLineEdit;

namespace vemaro {

class TConverter;
class TPathLabel;

class TfrmFileInfo : public QDialog {
  Q_OBJECT
 public:
  explicit TfrmFileInfo(QWidget* parent = nullptr);
  ~TfrmFileInfo() override;

  // Shows the window modally for a source file (empty: the job list is empty).
  void ShowFor(const std::string& sourceFile);
  // Fills the window for a source file as showing it does.
  void Load(const std::string& sourceFile);

  void done(int result) override;

 private:
  void ClearFacts();

  std::unique_ptr<TConverter> converter_;
  TPathLabel* lblFileName_;
  QLabel* lblDuration_;
  QLineEdit* edtVideoFormat_;
  QLineEdit* edtResolution_;
  QLineEdit* edtFrameRate_;
  QLineEdit* edtTotalFrame_;
  QLineEdit* edtVideoBitRate_;
  QLineEdit* edtAudioFormat_;
  QLineEdit* edtSampleRate_;
  QLineEdit* edtChannel_;
  QLineEdit* edtAudioBitRate_;
};

}  // namespace vemaro
