/*
 * Runs the crop and picture-effect dialog for one job. It shows a live preview of the source, a
 * draggable rectangle over it, four margin boxes, adjustment bars, and a second preview of the
 * cropped, adjusted frame. Margins are kept twice: last_ in preview pixels, which the rectangle
 * shows, and source_ in source pixels, which the boxes show. Dragging sets last_ and derives
 * source_, while typing in a box sets source_ and derives last_. A 100 ms timer copies the
 * player's current frame under its canvas lock and repaints both previews. accept writes the
 * values back into the job, and done stops the timer and the player.
 */
#include "edit/ui/CropDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "edit/BitmapImage.h"
#include "edit/PictureAdjust.h"
#include "edit/ui/DiscardingOutput.h"
#include "edit/ui/EditorControls.h"
#include "edit/ui/FramePicture.h"
#include "player/ui/MediaBarLook.h"
#include "player/ui/RectTracker.h"
#include "player/ui/TrackBar2.h"
#include "player/ui/WidgetHelpers.h"

namespace vemaro {

namespace {

// This is the fill shown around the picture in both previews.
const QColor kPreviewBackground(166, 202, 240);

}  // namespace

TfrmCrop::TfrmCrop(const TSettings& settings, TlvFilesRecord& job, QWidget* parent)
    : QDialog(parent),
      job_(job),
      volumeStore_(settings),
      output_(std::make_unique<TDiscardingOutput>(kPreviewWidth, kPreviewHeight)),
      imgPreview_(Named(new TFramePicture(kPreviewWidth, kPreviewHeight, kPreviewBackground, this), "imgPreview")),
      imgOutput_(Named(new TFramePicture(kPreviewWidth, kPreviewHeight, kPreviewBackground, this), "imgOutput")),
      rectTracker_(Named(new TRectTracker(imgPreview_), "RectTracker")),
      playback_(NewEditorControls(volumeStore_, this)),
      lblSourceName_(Named(new QLabel(this), "lblSourceName")),
      pageEdit_(Named(new QTabWidget(this), "pageEdit")),
      btnDefault_(Named(new QPushButton(QStringLiteral("&Default"), this), "btnDefault")),
      btnOk_(Named(new QPushButton(QStringLiteral("Ok"), this), "btnOk")),
      btnCancel_(Named(new QPushButton(QStringLiteral("Cancel"), this), "btnCancel")),
      Timer1_(Named(new QTimer(this), "Timer1")) {
  setObjectName(QStringLiteral("frmCrop"));
  setWindowTitle(QStringLiteral("Crop"));
  // The rectangle stays hidden until Opened knows the video's size.
  rectTracker_->hide();

  auto* cropPage = new QWidget;
  BuildCropPage(cropPage);
  pageEdit_->addTab(cropPage, QStringLiteral("Crop"));
  auto* effectPage = new QWidget;
  BuildEffectPage(effectPage);
  pageEdit_->addTab(effectPage, QStringLiteral("Effect"));

  auto* layout = new QVBoxLayout(this);
  auto* previews = new QHBoxLayout;
  previews->addWidget(imgPreview_);
  previews->addWidget(imgOutput_);
  layout->addLayout(previews);
  layout->addWidget(lblSourceName_);
  layout->addWidget(playback_);
  layout->addWidget(pageEdit_);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  for (QPushButton* b : {btnDefault_, btnOk_, btnCancel_}) buttons->addWidget(b);
  layout->addLayout(buttons);

  // The crop rectangle: the tracker applies the drag, then it is kept on the picture
  // and the spin boxes follow.
  rectTracker_->OnMouseDown = [this](TCustomRectTracker& tracker, QMouseEvent&) {
    const QRect g = tracker.geometry();
    // The press-time geometry and whether the whole rectangle is being dragged are kept, so each
    // move can be judged against where the drag began.
    pressed_ = {g.left(), g.top(), g.width(), g.height()};
    pressMoves_ = tracker.DragPart() == TTrackerPart::Inside;
  };
  rectTracker_->OnMouseMove = [this](TCustomRectTracker& tracker, QMouseEvent&) {
    // A move with no part grabbed, such as hovering, changes nothing.
    if (tracker.DragPart() == TTrackerPart::None) return;
    const QRect g = tracker.geometry();
    const TIntRect r = KeepCropRectInside({g.left(), g.top(), g.width(), g.height()}, pressed_, pressMoves_, picture_);
    tracker.setGeometry(r.Left, r.Top, r.Width, r.Height);
    last_ = MarginsFromRect(r, picture_);
    RectangleMoved();
  };

  connect(btnOk_, &QPushButton::clicked, this, &TfrmCrop::accept);
  connect(btnCancel_, &QPushButton::clicked, this, &TfrmCrop::reject);
  connect(btnDefault_, &QPushButton::clicked, this, &TfrmCrop::ResetCrop);
  connect(Timer1_, &QTimer::timeout, this, &TfrmCrop::RefreshPreviews);

  // Any zoom mode other than "lbox" shows as full screen, and accept then stores it as "full".
  cmbZoom_->setCurrentIndex(job_.ZoomMode == "lbox" ? 1 : 0);
  for (auto [control, value] : {std::pair{&brightness_, job_.Brightness}, std::pair{&contrast_, job_.Contrast},
                                std::pair{&saturation_, job_.Saturation}, std::pair{&exposure_, job_.Exposure}})
    control->spin->setValue(value);
  chkProcessText_->setChecked(job_.ProcessText);
  chkProcessImage_->setChecked(job_.ProcessImage);
  // The whole file name, its extension included; a long name wraps where it can.
  lblSourceName_->setText(QFileInfo(QString::fromStdString(job_.SourceFile)).fileName());
  lblSourceName_->setWordWrap(true);
  lblSourceName_->setToolTip(QString::fromStdString(job_.SourceFile));

  playback_->SetFrameCopy(true);
  playback_->OnOpened = [this](int64_t duration, int w, int h) { Opened(duration, w, h); };
  // If Open fails, the crop controls stay disabled and accept leaves the job's crop as it was.
  opened_ = playback_->Open(job_.SourceFile, output_.get());
  if (!opened_) SetCropControlsEnabled(false);
  // The previews refresh every 100 ms from the player's latest frame.
  Timer1_->start(100);
}

// The player stops, and stops reporting, before the output and the handlers' members go.
TfrmCrop::~TfrmCrop() {
  // The player goes while every widget of the dialog still stands: its last
  // notifications are delivered by pumping the main thread's events, which must not
  // reach widgets that are half torn down.
  playback_->Shutdown();
  // The pointer is cleared right after deletion, so nothing later in the dialog's teardown reaches
  // the deleted player.
  delete playback_;
  playback_ = nullptr;
}

void TfrmCrop::BuildCropPage(QWidget* page) {
  auto* grid = new QGridLayout(page);
  cmbZoom_ = Named(new QComboBox(page), "cmbZoom");
  cmbZoom_->addItems({QStringLiteral("Full screen"), QStringLiteral("Letterbox")});
  grid->addWidget(new QLabel(QStringLiteral("Zoom:"), page), 0, 0);
  grid->addWidget(cmbZoom_, 0, 1, 1, 3);
  struct Spin {
    QSpinBox** box;
    const char* name;
    const char* caption;
    TCropSide side;
    int row, column;
  } spins[] = {{&spedUp_, "spedUp", "Up:", csUp, 1, 0},
               {&spedLeft_, "spedLeft", "Left:", csLeft, 2, 0},
               {&spedRight_, "spedRight", "Right:", csRight, 2, 2},
               {&spedDown_, "spedDown", "Down:", csDown, 1, 2}};
  for (const Spin& s : spins) {
    auto* box = Named(new QSpinBox(page), s.name);
    // The range is 0..0 until Opened learns the frame size, so a box cannot hold a margin before
    // then.
    box->setRange(0, 0);
    *s.box = box;
    grid->addWidget(new QLabel(QString::fromLatin1(s.caption), page), s.row, s.column);
    grid->addWidget(box, s.row, s.column + 1);
    const TCropSide side = s.side;
    // ShowMargins sets updatingSpins_ while it writes the boxes, so values written by code do not
    // loop back through SpinChanged.
    connect(box, &QSpinBox::valueChanged, this, [this, side](int value) {
      if (!updatingSpins_) SpinChanged(side, value);
    });
  }
  btnCropReset_ = Named(new QPushButton(QStringLiteral("Reset"), page), "btnCropReset");
  grid->addWidget(btnCropReset_, 3, 3);
  grid->setRowStretch(4, 1);
  connect(btnCropReset_, &QPushButton::clicked, this, &TfrmCrop::ResetCrop);
}

void TfrmCrop::BuildEffectPage(QWidget* page) {
  auto* grid = new QGridLayout(page);
  struct Adjust {
    TAdjustControl* control;
    const char* bar;
    const char* spin;
    const char* caption;
    int min, max;
  } adjusts[] = {{&brightness_, "trcBrightness", "spedtBrightness", "Brightness:", 0, 512},
                 {&contrast_, "trcContrast", "spedtContrast", "Contrast:", -100, 100},
                 {&saturation_, "trcSaturation", "spedtSaturation", "Saturation:", 0, 512},
                 {&exposure_, "trcExposure", "spedtExposure", "Exposure:", -255, 512},
                 {&autoadjust_, "trcAutoadjust", "spedtAutoadjust", "Auto adjust:", 0, 10}};
  int row = 0;
  for (const Adjust& a : adjusts) {
    auto* bar = Named(new TTrackBar2(page), a.bar);
    bar->SetOrientation(TOrientation::Horizontal);
    ApplyMediaBarLook(*bar);
    bar->setFixedHeight(22);
    bar->SetRange(a.min, a.max);
    auto* spin = Named(new QSpinBox(page), a.spin);
    spin->setRange(a.min, a.max);
    *a.control = {bar, spin};
    grid->addWidget(new QLabel(QString::fromLatin1(a.caption), page), row, 0);
    grid->addWidget(bar, row, 1);
    grid->addWidget(spin, row, 2);
    ++row;
    // The bar and its box follow each other.
    bar->OnChange = [spin](TTrackBar2& b) { spin->setValue(b.PositionL()); };
    // QSpinBox emits valueChanged only on a real change, which ends the round trip that starts
    // with the bar's OnChange.
    connect(spin, &QSpinBox::valueChanged, this, [bar](int value) { bar->SetPositionL(value); });
  }
  rbAudioadjust_ = Named(new QRadioButton(QStringLiteral("Audio adjust"), page), "rbAudioadjust");
  chkProcessText_ = Named(new QCheckBox(QStringLiteral("Process Added Text"), page), "chkProcessText");
  chkProcessImage_ = Named(new QCheckBox(QStringLiteral("Process Added Image"), page), "chkProcessImage");
  btnEffectReset_ = Named(new QPushButton(QStringLiteral("Reset"), page), "btnEffectReset");
  grid->addWidget(rbAudioadjust_, row, 1);
  grid->addWidget(chkProcessText_, row + 1, 1);
  grid->addWidget(chkProcessImage_, row + 2, 1);
  grid->addWidget(btnEffectReset_, row + 2, 2);
  grid->setColumnStretch(1, 1);
  connect(btnEffectReset_, &QPushButton::clicked, this, &TfrmCrop::ResetEffects);
}

void TfrmCrop::Opened(int64_t, int frameWidth, int frameHeight) {
  // Both dimensions must be positive for the file to count as video.
  hasVideo_ = frameWidth > 0 && frameHeight > 0;
  if (!hasVideo_) {
    // Sound only: nothing to crop or adjust.
    SetCropControlsEnabled(false);
    for (TAdjustControl* c : {&brightness_, &contrast_, &saturation_, &exposure_}) {
      c->bar->setEnabled(false);
      c->spin->setEnabled(false);
    }
    chkProcessText_->setEnabled(false);
    chkProcessImage_->setEnabled(false);
    return;
  }
  sourceWidth_ = frameWidth;
  sourceHeight_ = frameHeight;
  // picture_ is where the frame lands inside the preview widget, in preview pixels, the same
  // coordinates the tracker's geometry uses.
  picture_ = imgPreview_->PictureRect(frameWidth, frameHeight);
  // The boxes count source pixels, two at a time: the conversion cuts even margins.
  for (QSpinBox* b : {spedUp_, spedDown_}) b->setRange(0, sourceHeight_);
  for (QSpinBox* b : {spedLeft_, spedRight_}) b->setRange(0, sourceWidth_);
  // A single step of 2 keeps arrow clicks on even values, and SpinChanged rounds a typed odd value
  // down.
  for (QSpinBox* b : {spedUp_, spedDown_, spedLeft_, spedRight_}) b->setSingleStep(2);
  rectTracker_->setGeometry(picture_.Left, picture_.Top, picture_.Width, picture_.Height);
  rectTracker_->show();
  // The job's margins, each kept to what leaves the rectangle its smallest size.
  last_ = {};
  // The margins are applied one side at a time, starting from none, so each later side must fit in
  // what the earlier ones leave.
  last_ = ChangeCropMargin(last_, csUp, job_.PreviewCropUp, picture_);
  last_ = ChangeCropMargin(last_, csDown, job_.PreviewCropDown, picture_);
  last_ = ChangeCropMargin(last_, csLeft, job_.PreviewCropLeft, picture_);
  last_ = ChangeCropMargin(last_, csRight, job_.PreviewCropRight, picture_);
  // The job's source margins when its preview margins were taken as they are.
  const bool kept = last_ == TCropMargins{job_.PreviewCropUp, job_.PreviewCropLeft, job_.PreviewCropRight,
                                          job_.PreviewCropDown};
  // Stored source margins are rounded down to even, so CropTop 37 becomes 36. When any preview
  // margin had to change, the source margins are recomputed from the kept ones instead.
  source_ = kept ? TCropMargins{job_.CropTop / 2 * 2, job_.CropLeft / 2 * 2, job_.CropRight / 2 * 2,
                                job_.CropBottom / 2 * 2}
                 : SourceMargins(last_, sourceWidth_, sourceHeight_, picture_.Width, picture_.Height);
  ShowMargins();
  // The tracker was first placed over the whole picture; it now takes the rectangle the margins
  // describe.
  const TIntRect r = RectFromMargins(last_, picture_);
  rectTracker_->setGeometry(r.Left, r.Top, r.Width, r.Height);
}

void TfrmCrop::SetCropControlsEnabled(bool on) {
  // The rectangle shows only when a video was opened, even when the controls are being enabled.
  rectTracker_->setVisible(on && hasVideo_);
  for (QSpinBox* b : {spedUp_, spedLeft_, spedRight_, spedDown_}) b->setEnabled(on);
  btnCropReset_->setEnabled(on);
  if (!on) {
    // Disabling also zeroes both margin sets and writes those zeros into the boxes.
    last_ = source_ = {};
    ShowMargins();
  }
}

void TfrmCrop::RectangleMoved() {
  // The source margins are derived from the dragged preview margins using the source and picture
  // sizes.
  source_ = SourceMargins(last_, sourceWidth_, sourceHeight_, picture_.Width, picture_.Height);
  ShowMargins();
}

void TfrmCrop::ShowMargins() {
  // The flag mutes the boxes' handlers while this code writes them.
  updatingSpins_ = true;
  spedUp_->setValue(source_.Up);
  spedLeft_->setValue(source_.Left);
  spedRight_->setValue(source_.Right);
  spedDown_->setValue(source_.Down);
  updatingSpins_ = false;
}

// A box changed to value source pixels: the rectangle follows in preview pixels. A
// value the rectangle cannot take (it would get thinner than its minimum) shows what
// was kept instead.
void TfrmCrop::SpinChanged(TCropSide side, int value) {
  const bool vertical = side == csUp || side == csDown;
  const int sourceSize = vertical ? sourceHeight_ : sourceWidth_;
  const int previewSize = vertical ? picture_.Height : picture_.Width;
  // Without a known video size there is nothing to scale against, so the change is dropped.
  if (sourceSize <= 0) return;
  // The value is made non-negative and even: 37 becomes 36, and -3 becomes 0.
  value = std::max(0, value) / 2 * 2;
  // The value is scaled to preview pixels and rounded; for example, 36 source pixels on a
  // 1920-wide source shown 480 wide gives 9.
  const int preview = int(std::nearbyint(double(value) * previewSize / sourceSize));
  last_ = ChangeCropMargin(last_, side, preview, picture_);
  // If the preview margin was taken as asked, the box keeps the exact source value. Otherwise the
  // source value is recomputed from the margin that was kept, so the box shows what the rectangle
  // can hold.
  SideMargin(source_, side) =
      SideMargin(last_, side) == preview ? value : SourceMargin(SideMargin(last_, side), sourceSize, previewSize);
  ShowMargins();
  const TIntRect r = RectFromMargins(last_, picture_);
  rectTracker_->setGeometry(r.Left, r.Top, r.Width, r.Height);
}

void TfrmCrop::ResetCrop() {
  // Without video there is no rectangle to reset.
  if (!hasVideo_) return;
  last_ = source_ = {};
  ShowMargins();
  rectTracker_->setGeometry(picture_.Left, picture_.Top, picture_.Width, picture_.Height);
}

void TfrmCrop::ResetEffects() {
  // Setting each box also moves its bar through the box's valueChanged.
  brightness_.spin->setValue(kNeutralBrightness);
  contrast_.spin->setValue(kNeutralContrast);
  saturation_.spin->setValue(kNeutralSaturation);
  exposure_.spin->setValue(kNeutralExposure);
  chkProcessText_->setChecked(false);
  chkProcessImage_->setChecked(false);
}

void TfrmCrop::RefreshPreviews() {
  if (!hasVideo_) return;
  // The crop is read before the lock is taken, so the locked section stays short.
  const TCropMargins crop = SourceCrop();
  QImage source;
  TBitmap result;
  {
    const TBitmap& frame = playback_->Frame();
    // The lock keeps the frame from changing while it is copied and cropped. The slower adjustment
    // and painting run after it is released.
    std::lock_guard lock(frame.CanvasLock());
    if (frame.Empty()) return;
    source = WrapBitmap(frame).copy();
    const int w = frame.Width() - crop.Left - crop.Right, h = frame.Height() - crop.Up - crop.Down;
    // If the margins together reach the frame's size, there is no output, and the second preview
    // is cleared.
    if (w > 0 && h > 0) {
      result.SetSize(w, h);
      for (int y = 0; y < h; ++y)
        std::memcpy(result.Row(y), frame.Row(crop.Up + y) + size_t(crop.Left) * 3, size_t(w) * 3);
    }
  }
  imgPreview_->SetPicture(source);
  if (result.Empty()) {
    imgOutput_->SetPicture(QImage());
    return;
  }
  // Only the cropped copy is adjusted, so the left preview keeps showing the untouched source.
  ApplyPictureAdjustments(result, brightness_.spin->value(), contrast_.spin->value(), saturation_.spin->value(),
                          exposure_.spin->value());
  imgOutput_->SetPicture(WrapBitmap(result).copy());
}

void TfrmCrop::accept() {
  // A file that could not be opened keeps its crop: nothing was shown to change it.
  if (opened_) {
    const TCropMargins source = SourceCrop();
    // The preview margins are stored too, so the next Opened can place the rectangle and, if they
    // still fit, reuse the stored source margins unchanged.
    job_.PreviewCropUp = last_.Up;
    job_.PreviewCropLeft = last_.Left;
    job_.PreviewCropDown = last_.Down;
    job_.PreviewCropRight = last_.Right;
    job_.CropTop = source.Up;
    job_.CropBottom = source.Down;
    job_.CropLeft = source.Left;
    job_.CropRight = source.Right;
  }
  // Zoom, effects and the text and image flags are stored even when the file could not be opened.
  job_.ZoomMode = cmbZoom_->currentIndex() == 1 ? "lbox" : "full";
  job_.Brightness = brightness_.spin->value();
  job_.Contrast = contrast_.spin->value();
  job_.Saturation = saturation_.spin->value();
  job_.Exposure = exposure_.spin->value();
  job_.ProcessText = chkProcessText_->isChecked();
  job_.ProcessImage = chkProcessImage_->isChecked();
  QDialog::accept();
}

void TfrmCrop::done(int result) {
  // Every close, whether OK or Cancel, stops the timer and the player before the dialog finishes,
  // so no refresh runs on a closing dialog.
  Timer1_->stop();
  playback_->Stop();
  QDialog::done(result);
}

}  // namespace vemaro
