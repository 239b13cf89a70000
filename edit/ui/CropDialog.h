#pragma once
// The crop and zoom dialog (TfrmCrop, "Crop"): plays the job's file and shows, side by
// side, the source picture with the crop rectangle on it (imgPreview) and the cropped
// and adjusted result (imgOutput). The "Crop" page holds the zoom choice and the four
// margins in source pixels (even, as the conversion cuts them); the "Effect" page the
// picture adjustments. Ok stores the margins (in preview pixels and in source
// pixels), the zoom choice and the adjustments in the job; Cancel and the close button
// leave the job as it was.
#include <QDialog>
#include <memory>

#include "edit/CropGeometry.h"
#include "frontend/logic/JobRecord.h"
#include "frontend/logic/SettingsVolumeStore.h"
#include "settings/Settings.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;
class QTimer;

namespace vemaro {

class TDiscardingOutput;
class TPlaybackControls;
class TFramePicture;
class TRectTracker;
class TTrackBar2;

class TfrmCrop : public QDialog {
  Q_OBJECT
 public:
  static constexpr int kPreviewWidth = 420;
  static constexpr int kPreviewHeight = 303;

  TfrmCrop(const TSettings& settings, TlvFilesRecord& job, QWidget* parent = nullptr);
  ~TfrmCrop() override;

  // The margins in preview pixels (the rectangle) and in source pixels (the spin boxes).
  TCropMargins PreviewMargins() const { return last_; }
  TCropMargins SourceCrop() const { return hasVideo_ ? source_ : TCropMargins{}; }
  // Where the source picture lies in imgPreview; empty without video.
  const TIntRect& PictureRect() const { return picture_; }
  TRectTracker* Tracker() const { return rectTracker_; }
  TPlaybackControls& Playback() const { return *playback_; }

  // Redraws both previews from the latest picture (Timer1 does it every 100 ms).
  void RefreshPreviews();

  void accept() override;  // Ok
  void done(int result) override;

 private:
  void BuildCropPage(QWidget* page);
  void BuildEffectPage(QWidget* page);
  void Opened(int64_t duration, int frameWidth, int frameHeight);
  void SetCropControlsEnabled(bool on);
  void SpinChanged(TCropSide side, int value);
  void RectangleMoved();
  void ShowMargins();
  void ResetCrop();
  void ResetEffects();

  TlvFilesRecord& job_;
  TSettingsVolumeStore volumeStore_;
  int sourceWidth_ = 0;
  int sourceHeight_ = 0;
  bool hasVideo_ = false;
  bool opened_ = false;
  TIntRect picture_;           // the source picture's place in imgPreview
  TCropMargins last_;          // preview pixels: the margins after the last accepted change
  TCropMargins source_;        // the same in source pixels, as the spin boxes show them
  TIntRect pressed_;           // the rectangle when the mouse went down on it
  bool pressMoves_ = false;    // that press moves the rectangle (else resizes it)
  bool updatingSpins_ = false; // the spin boxes are being set from the rectangle

  std::unique_ptr<TDiscardingOutput> output_;
  TFramePicture* imgPreview_;
  TFramePicture* imgOutput_;
  TRectTracker* rectTracker_;
  TPlaybackControls* playback_;
  QLabel* lblSourceName_;
  QTabWidget* pageEdit_;
  QComboBox* cmbZoom_ = nullptr;
  QSpinBox* spedUp_ = nullptr;
  QSpinBox* spedLeft_ = nullptr;
  QSpinBox* spedRight_ = nullptr;
  QSpinBox* spedDown_ = nullptr;
  QPushButton* btnCropReset_ = nullptr;
  struct TAdjustControl {
    TTrackBar2* bar = nullptr;
    QSpinBox* spin = nullptr;
  };
  TAdjustControl brightness_, contrast_, saturation_, exposure_, autoadjust_;
  QRadioButton* rbAudioadjust_ = nullptr;
  QCheckBox* chkProcessText_ = nullptr;
  QCheckBox* chkProcessImage_ = nullptr;
  QPushButton* btnEffectReset_ = nullptr;
  QPushButton* btnDefault_;
  QPushButton* btnOk_;
  QPushButton* btnCancel_;
  QTimer* Timer1_;
};

}  // namespace vemaro
