#pragma once
// The watermark editor (TfrmWaterMark, "Water Mark"): builds the text and image items
// of one job while its file plays. Every item is a layer on the playing picture
// (ImgView), shown only inside its time window; it is moved by dragging or with the
// position bars, resized with the selection frame, ordered with Up and Down, and
// timed with the range bar. Text layers are painted exactly as the conversion paints
// them. Ok stores the items in the job; Cancel and the close button leave the job as
// it was.
#include <QDialog>
#include <memory>

#include "edit/WatermarkList.h"
#include "frontend/logic/JobRecord.h"
#include "frontend/logic/SettingsVolumeStore.h"
#include "settings/Settings.h"

class QCheckBox;
class QComboBox;
class QFontComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QRadioButton;
class QToolButton;

namespace vemaro {

class TDiscardingOutput;
class TPlaybackControls;
class TTrackBar2;
class TWatermarkView;

class TfrmWaterMark : public QDialog {
  Q_OBJECT
 public:
  TfrmWaterMark(const TSettings& settings, TlvFilesRecord& job, QWidget* parent = nullptr);
  ~TfrmWaterMark() override;

  const TWatermarkList& Items() const { return list_; }
  TWatermarkView* View() const { return imageView_; }
  TPlaybackControls& Playback() const { return *playback_; }
  int64_t DurationSeconds() const { return durationSeconds_; }

  // The commands behind the buttons.
  void AddText();
  // Adds an image item for a BMP file; false when it cannot be read.
  bool AddImageFile(const std::string& file);
  void DeleteSelected();
  void MoveSelected(int step);
  void SelectRow(int row);
  // Shows or hides each layer for a playing time (what every new picture does).
  void ShowItemsAt(int64_t ptsMicroseconds);

  void accept() override;  // Ok
  void done(int result) override;

 private:
  void BuildControls();
  void Opened(int64_t duration, int frameWidth, int frameHeight);
  void FrameArrived();
  void FormControlsEnabled(bool enabled);
  void SyncControls();
  void RenderLayer(int row);
  void ReRenderText();  // the selected text item after a change of its text or font
  void AppendRow(const TWmRec& item);
  void PositionBarsChanged();
  void RangeChanged();
  TWmFont FontFromControls() const;
  QPoint NewItemTopLeft(const QSize& size) const;

  TlvFilesRecord& job_;
  TSettingsVolumeStore volumeStore_;
  TWatermarkList list_;
  int64_t durationSeconds_ = 0;
  bool syncing_ = false;  // the controls are being set from the selected item

  std::unique_ptr<TDiscardingOutput> output_;
  TWatermarkView* imageView_;
  TPlaybackControls* playback_;
  QListWidget* lsbox_ = nullptr;
  QPushButton* btnAddText_ = nullptr;
  QPushButton* btnAddImage_ = nullptr;
  QPushButton* btnDelete_ = nullptr;
  QPushButton* btnUp_ = nullptr;
  QPushButton* btnDown_ = nullptr;
  TTrackBar2* trcTextHoriz_ = nullptr;
  QLineEdit* edtTextHoriz_ = nullptr;
  TTrackBar2* trcTextVert_ = nullptr;
  QLineEdit* edtTextVert_ = nullptr;
  TTrackBar2* trcTextTran_ = nullptr;
  QLineEdit* edtTextTran_ = nullptr;
  TTrackBar2* trcRange_ = nullptr;
  QLineEdit* edtStart_ = nullptr;
  QLineEdit* edtEnd_ = nullptr;
  QToolButton* btnStartUp1_ = nullptr;
  QToolButton* btnStartUpStartDown_ = nullptr;
  QToolButton* btnStartUpEndUp_ = nullptr;
  QToolButton* btnStartUpEndDown_ = nullptr;
  QRadioButton* rbBackgroundColor_ = nullptr;
  QRadioButton* rbTransparent_ = nullptr;
  QComboBox* suiColorBoxbackground_ = nullptr;
  QComboBox* suiColorBoxcmb_ = nullptr;
  QFontComboBox* suiFontCmb_ = nullptr;
  QComboBox* suiFontSizeCmb_ = nullptr;
  QCheckBox* suiChkBold_ = nullptr;
  QCheckBox* suiChkItalic_ = nullptr;
  QCheckBox* suiChkUnderline_ = nullptr;
  QCheckBox* suiChkStrikeOut_ = nullptr;
  QPushButton* btnOk_ = nullptr;
  QPushButton* btnCancel_ = nullptr;
  QPushButton* btnHelp_ = nullptr;
};

}  // namespace vemaro
