#include "edit/ui/TrimDialog.h"

#include <QEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "edit/ui/DiscardingOutput.h"
#include "edit/ui/EditorControls.h"
#include "player/ui/ClockText.h"
#include "player/ui/MediaBarLook.h"
#include "player/ui/TrackBar2.h"
#include "player/ui/VideoView.h"

namespace vemaro {

namespace {
constexpr int kPreviewWidth = 640;
constexpr int kPreviewHeight = 360;
}  // namespace

TfrmTrim::TfrmTrim(const TSettings& settings, TlvFilesRecord& job, QWidget* parent)
    : QDialog(parent),
      job_(job),
      volumeStore_(settings),
      imgPreview_(new TVideoView(this)),
      playback_(NewEditorControls(volumeStore_, this)),
      trcPosition_(new TTrackBar2(this)),
      edtStart_(new QLineEdit(this)),
      edtTrimLength_(new QLineEdit(this)),
      btnDefault_(new QPushButton(QStringLiteral("&Default"), this)),
      btnOk_(new QPushButton(QStringLiteral("Ok"), this)),
      btnCancel_(new QPushButton(QStringLiteral("Cancel"), this)) {
  setObjectName(QStringLiteral("frmTrim"));
  setWindowTitle(QStringLiteral("Trim"));
  imgPreview_->setObjectName(QStringLiteral("imgPreview"));
  imgPreview_->setFixedSize(kPreviewWidth, kPreviewHeight);
  imgPreview_->AttachPlayer(&playback_->Player());
  trcPosition_->setObjectName(QStringLiteral("trcPosition"));
  edtStart_->setObjectName(QStringLiteral("edtStart"));
  edtTrimLength_->setObjectName(QStringLiteral("edtTrimLength"));
  btnDefault_->setObjectName(QStringLiteral("btnDefault"));
  btnOk_->setObjectName(QStringLiteral("btnOk"));
  btnCancel_->setObjectName(QStringLiteral("btnCancel"));
  for (QLineEdit* e : {edtStart_, edtTrimLength_}) {
    e->setReadOnly(true);
    e->setMaximumWidth(90);
  }
  trcPosition_->SetOrientation(TOrientation::Horizontal);
  trcPosition_->SetSecondThumb(true);
  ApplyMediaBarLook(*trcPosition_);
  trcPosition_->setFixedHeight(24);
  trcPosition_->SetRange(0, 0);
  trcPosition_->installEventFilter(this);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(imgPreview_, 0, Qt::AlignHCenter);
  layout->addWidget(playback_);
  layout->addWidget(trcPosition_);
  auto* times = new QFormLayout;
  times->addRow(QStringLiteral("Trim Start: "), edtStart_);
  times->addRow(QStringLiteral("Trim End: "), edtTrimLength_);
  auto* bottom = new QHBoxLayout;
  bottom->addLayout(times);
  bottom->addStretch();
  bottom->addWidget(btnDefault_);
  bottom->addWidget(btnOk_);
  bottom->addWidget(btnCancel_);
  layout->addLayout(bottom);

  connect(btnOk_, &QPushButton::clicked, this, &TfrmTrim::accept);
  connect(btnCancel_, &QPushButton::clicked, this, &TfrmTrim::reject);
  connect(btnDefault_, &QPushButton::clicked, this, [this] { SetRange(0, durationSeconds_); });
  trcPosition_->OnChange = [this](TTrackBar2&) { MarkersMoved(); };

  playback_->OnOpened = [this](int64_t duration, int, int) { Opened(duration); };
  range_ = InitialTrimRange(job_.TrimStart, job_.TrimLength, 0);
  ShowRange();
  playback_->Open(job_.SourceFile, imgPreview_);
}

// The player stops, and stops reporting, before the output and the handlers' members go.
TfrmTrim::~TfrmTrim() {
  // The player goes while every widget of the dialog still stands: its last
  // notifications are delivered by pumping the main thread's events, which must not
  // reach widgets that are half torn down.
  playback_->Shutdown();
  delete playback_;
  playback_ = nullptr;
}

void TfrmTrim::Opened(int64_t duration) {
  durationSeconds_ = duration > 0 ? NearestSeconds(duration) : 0;
  const TTrimSeconds initial = InitialTrimRange(job_.TrimStart, job_.TrimLength, durationSeconds_);
  trcPosition_->SetRange(0, int(durationSeconds_));
  SetRange(initial.Start, initial.End);
}

void TfrmTrim::SetRange(int64_t start, int64_t end) {
  const int max = int(durationSeconds_);
  // The upper thumb to the end of the bar first, so the lower one can take any value
  // below it, then the upper one to its place above the lower one.
  trcPosition_->SetPositionU(max);
  trcPosition_->SetPositionL(std::clamp(int(start), 0, max));
  trcPosition_->SetPositionU(std::clamp(int(end), 0, max));
  MarkersMoved();
}

void TfrmTrim::MarkersMoved() {
  const TTrimSeconds moved{trcPosition_->PositionL(), trcPosition_->PositionU()};
  if (durationSeconds_ > 0) range_ = moved;
  ShowRange();
}

void TfrmTrim::ShowRange() {
  edtStart_->setText(ClockText(range_.Start));
  edtTrimLength_->setText(ClockText(range_.End));
}

bool TfrmTrim::eventFilter(QObject* watched, QEvent* event) {
  // Releasing a marker shows its time in the preview.
  if (watched == trcPosition_ && event->type() == QEvent::MouseButtonPress) {
    pressedRange_ = range_;
  } else if (watched == trcPosition_ && event->type() == QEvent::MouseButtonRelease) {
    QMetaObject::invokeMethod(
        this,
        [this] {
          const int64_t second = range_.End != pressedRange_.End ? range_.End : range_.Start;
          playback_->SeekTo(second * 1000000);
        },
        Qt::QueuedConnection);
  }
  return QDialog::eventFilter(watched, event);
}

void TfrmTrim::accept() {
  result_ = TrimOk(range_, durationSeconds_);
  job_.TrimStart = result_.TrimStart;
  job_.TrimLength = result_.TrimLength;
  QDialog::accept();
}

void TfrmTrim::done(int result) {
  // Every close (Ok, Cancel, the close button) ends the preview first.
  playback_->Stop();
  QDialog::done(result);
}

}  // namespace vemaro
