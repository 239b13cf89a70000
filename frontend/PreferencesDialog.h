#pragma once
// The preferences dialog (caption "Preference"): snapshot folder, sizes, formats and
// JPEG quality, the work priority of conversions, and whether the job list is kept
// between runs, all in section "settings".
#include <QDialog>

#include "settings/Settings.h"

class QButtonGroup;
class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSlider;
class QSpinBox;

namespace vemaro {

class TfrmPreference : public QDialog {
  Q_OBJECT
 public:
  TfrmPreference(const TSettings& settings, QWidget* parent = nullptr);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void LoadFromSettings();
  // At least one of a pair stays checked: unchecking `changed` while `other` is
  // unchecked checks it again.
  void KeepOneChecked(QCheckBox* changed, QCheckBox* other);
  void JpgClick();
  void OpenClick();
  void BrowsClick();
  void DefaultClick();
  void OkClick();

  TSettings settings_;
  QLineEdit* edtSnapDirectory_;
  QPushButton* btnOpen_;
  QPushButton* btnBrows_;
  QCheckBox* chkFullSize_;
  QCheckBox* chkSmallSize_;
  QCheckBox* chkBmp_;
  QCheckBox* chkJpg_;
  QSpinBox* spedJpgCmp_;
  QSlider* trcJpgCmp_;
  QButtonGroup* rgPriority_;
  QCheckBox* chkKeepJobList_;  // "Keep the job list between runs"
  QLineEdit* edtAudioLanguage_;  // "Preferred audio language"
  QPushButton* btnOk_;
  QPushButton* btnCancel_;
  QPushButton* btnDefault_;
};

}  // namespace vemaro
