#pragma once
// The profile settings dialog (caption "Settings"): pick an output profile and choose
// its video and audio parameters from the lists the profile file offers. Ok stores the
// choice in the profile's section of the settings file and makes the profile current.
// A modern profile also shows the group "Quality and Speed": the rate-control mode, the
// quality value, the speed, the passes of the bitrate mode, the size of the size mode
// (typed or chosen, its units stated) and the fill of a fixed frame.
#include <QComboBox>
#include <QDialog>
#include <map>
#include <string>

#include "settings/Settings.h"
#include "profiles/ProfileStore.h"

class QGroupBox;
class QPushButton;

namespace vemaro {

class TFormatPicker;

class TfrmSettings : public QDialog {
  Q_OBJECT
 public:
  TfrmSettings(const TSettings& settings, const std::string& profileFileName, QWidget* parent = nullptr);

  TFormatPicker* Picker() const { return picker_; }
  const std::string& PendingName() const { return pendingName_; }
  int PendingCode() const { return pendingCode_; }
  // A box by its list key ("VideoSize", "AudioBitRate", ...).
  QComboBox* Box(const std::string& listKey) const;

  // Checks run when a box loses the focus, and by Ok before it stores anything. False
  // when the value was refused (a message said so) or corrected (a frame size made even).
  bool cmbVideoSizeExit();
  bool cmbVideoBitRateExit();
  bool cmbSamplerateExit();
  bool cmbAudioBitRateExit();
  bool cmbMaxSizeExit();

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Fills the boxes for the pending code; withStoredFallback: typed values stored with
  // position -1 come back (only when the dialog opens).
  void LoadBoxes(bool withStoredFallback);
  void FillBox(QComboBox* box, const std::string& listKey);
  void ApplyGroupRule();
  // Modern profiles: the quality box counts in the quality mode, the bit rate and the
  // passes in the bitrate mode.
  void ApplyModeRule();
  void edt1Change();
  void btnDefaultClick();
  void btnOkClick();
  // The four checks on the boxes that have a value; false at the first that fails.
  bool TypedValuesPass();
  bool FilterKey(QComboBox* box, class QKeyEvent* event);

  TSettings settings_;
  TProfileStore store_;
  std::string pendingName_;
  int pendingCode_ = 1;
  TFormatPicker* picker_;
  std::map<std::string, QComboBox*> boxes_;  // by list key
  QComboBox* cmbZoom_;
  QGroupBox* grpRate_;
  QPushButton* btnDefault_;
  QPushButton* btnOk_;
  QPushButton* btnCancel_;
  bool loading_ = false;
};

}  // namespace vemaro
