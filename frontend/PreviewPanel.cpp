#include "frontend/PreviewPanel.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QKeyEvent>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "engine/core/Bitmap.h"
#include "frontend/JobList.h"
#include "frontend/JobListView.h"
#include "frontend/Snapshot.h"
#include "player/AVProbe.h"
#include "player/MediaPlayer.h"
#include "player/ui/ClockText.h"
#include "player/ui/MediaBarLook.h"
#include "player/ui/TrackBar2.h"
#include "player/ui/VideoView.h"
#include "settings/GlobalObject.h"
#include "settings/UiServices.h"
#include "player/ui/WidgetHelpers.h"

namespace vemaro {

namespace {

const QString kZeroTime = QStringLiteral("00:00:00");
constexpr uint8_t kSeekAnyFrame = 4;  // AVSEEK_FLAG_ANY

QToolButton* Button(QWidget* parent, const char* name, const char* hint, QStyle::StandardPixmap icon) {
  auto* b = PlayControlButton(parent, name, hint, icon);
  b->setIconSize(QSize(22, 22));
  return b;
}

// Where a drag at x puts a bar's thumb: x over the bar's width less half the thumb,
// times the maximum, truncated.
int BarPositionAt(const TTrackBar2& bar, int x) {
  const int span = bar.width() - int(std::lround(bar.ThumbSize() / 2.0));
  if (span <= 0) return bar.Min();
  return std::clamp(int(double(x) / span * bar.Max()), bar.Min(), bar.Max());
}

}  // namespace

TPreviewPanel::TPreviewPanel(const TSettings& settings, TJobList& jobs, TJobListView& list, QWidget* parent)
    : QWidget(parent), settings_(settings), jobs_(jobs), list_(list), player_(std::make_unique<TMediaPlayer>()) {
  setObjectName(QStringLiteral("pnlPreview"));
  BuildControls();
  videoView_->AttachPlayer(player_.get());

  player_->SetOnFileOpen([this](TCustomPlayer*, int64_t duration, int32_t w, int32_t h, int32_t& sw, int32_t& sh) {
    PlayerFileOpen(duration, w, h, sw, sh);
  });
  player_->SetOnPosition([this](TCustomPlayer*, int64_t pts) { PlayerPosition(pts); });
  player_->SetOnState([this](TCustomPlayer*, TPlayState state) {
    if (state == psEnd) PlayerEnd();
  });
}

TPreviewPanel::~TPreviewPanel() { ShutDown(); }

void TPreviewPanel::BuildControls() {
  videoView_ = new TVideoView(this);
  videoView_->setObjectName(QStringLiteral("pan1"));
  videoView_->setMinimumSize(320, 240);
  trcPreview_ = new TTrackBar2(this);
  trcPreview_->setObjectName(QStringLiteral("trcPreview"));
  ApplyMediaBarLook(*trcPreview_);
  trcPreview_->SetRange(0, 1);
  trcVolume_ = new TTrackBar2(this);
  trcVolume_->setObjectName(QStringLiteral("trcVolume"));
  ApplyMediaBarLook(*trcVolume_);
  trcVolume_->SetRange(0, 128);
  trcVolume_->setFixedWidth(90);
  trcVolume_->setToolTip(QStringLiteral("Volume"));
  lblTime_ = new QLabel(kZeroTime, this);
  lblTime_->setObjectName(QStringLiteral("lblTime"));
  lblPTS_ = new QLabel(kZeroTime, this);
  lblPTS_->setObjectName(QStringLiteral("lblPTS"));
  imgbtnPlay_ = Button(this, "imgbtnPlay", "Play", QStyle::SP_MediaPlay);
  imgbtnPause_ = Button(this, "imgbtnPause", "Pause", QStyle::SP_MediaPause);
  imgbtnStop_ = Button(this, "imgbtnStop", "Stop", QStyle::SP_MediaStop);
  imgbtnPre_ = Button(this, "imgbtnPre", "Previous", QStyle::SP_MediaSkipBackward);
  imgbtnNext_ = Button(this, "imgbtnNext", "Next", QStyle::SP_MediaSkipForward);
  imgbtnSnap_ = Button(this, "imgbtnSnap", "Snapshot", QStyle::SP_DialogSaveButton);
  imgbtnMute_ = Button(this, "imgbtnMute", "Mute", QStyle::SP_MediaVolume);

  auto* times = new QHBoxLayout;
  times->addWidget(lblTime_);
  times->addStretch();
  times->addWidget(lblPTS_);
  auto* controls = new QHBoxLayout;
  for (QToolButton* b : {imgbtnPlay_, imgbtnPause_, imgbtnStop_, imgbtnPre_, imgbtnNext_, imgbtnSnap_})
    controls->addWidget(b);
  controls->addStretch();
  controls->addWidget(imgbtnMute_);
  controls->addWidget(trcVolume_);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(videoView_, 1);
  layout->addWidget(trcPreview_);
  layout->addLayout(times);
  layout->addLayout(controls);

  connect(imgbtnPlay_, &QToolButton::clicked, this, &TPreviewPanel::Play);
  connect(imgbtnPause_, &QToolButton::clicked, this, &TPreviewPanel::Pause);
  connect(imgbtnStop_, &QToolButton::clicked, this, &TPreviewPanel::Stop);
  connect(imgbtnPre_, &QToolButton::clicked, this, &TPreviewPanel::Previous);
  connect(imgbtnNext_, &QToolButton::clicked, this, &TPreviewPanel::Next);
  connect(imgbtnSnap_, &QToolButton::clicked, this, &TPreviewPanel::Snapshot);
  connect(imgbtnMute_, &QToolButton::pressed, this, &TPreviewPanel::ToggleMute);
  trcVolume_->OnChange = [this](TTrackBar2& bar) {
    player_->SetAudioVolume(bar.PositionL());
    if (!loadingVolume_) settings_.SetVolume(bar.PositionL());
  };
  trcPreview_->installEventFilter(this);
  trcVolume_->installEventFilter(this);
}

bool TPreviewPanel::LoadLibraries() {
  if (player_->LibrariesLoaded()) return true;
  if (player_->LoadLibraries(ProgramFolder() + "LibAV")) return true;
  emit LogLine(QString::fromStdString(player_->LastErrMsg()));
  return false;
}

void TPreviewPanel::ApplyWindowShowState() {
  for (QWidget* w : std::initializer_list<QWidget*>{imgbtnPre_, imgbtnNext_, trcPreview_}) w->setEnabled(false);
  stopped_ = true;
  userPaused_ = false;
  ShowButtonStates();
  ReadVolumeAndMute();
}

// Play, Pause, Stop and Snapshot follow the state: playing, paused by the user, or
// stopped.
void TPreviewPanel::ShowButtonStates() {
  const bool playing = !stopped_ && !userPaused_;
  imgbtnPlay_->setEnabled(!playing);
  imgbtnPause_->setEnabled(playing);
  imgbtnStop_->setEnabled(!stopped_);
  imgbtnSnap_->setEnabled(!stopped_);
}

void TPreviewPanel::ReadVolumeAndMute() {
  loadingVolume_ = true;
  trcVolume_->SetPositionL(settings_.PreviewVolume());
  loadingVolume_ = false;
  // 1 muted, 0 not muted; any other value leaves the button as it is.
  const int mute = settings_.Ini().ReadInteger(kSettingsSection, settings_key::Mute, 0);
  if (mute == 1) SetMuted(true);
  else if (mute == 0) SetMuted(false);
}

void TPreviewPanel::SetMuted(bool muted) {
  muted_ = muted;
  imgbtnMute_->setIcon(style()->standardIcon(muted ? QStyle::SP_MediaVolumeMuted : QStyle::SP_MediaVolume));
}

void TPreviewPanel::ToggleMute() {
  SetMuted(!muted_);
  player_->SetMute(muted_);
  settings_.SetMute(muted_);
}

void TPreviewPanel::UpdatePreviousNext() {
  const int focused = std::max(0, list_.FocusedIndex());
  imgbtnPre_->setEnabled(focused > 0);
  imgbtnNext_->setEnabled(jobs_.Count() != focused + 1);
}

void TPreviewPanel::Play() {
  UpdatePreviousNext();
  if (userPaused_) {
    userPaused_ = false;
    stopped_ = false;
    ShowButtonStates();
    if (player_->Paused()) player_->Resume();
    return;
  }
  if (!LoadLibraries()) return;
  if (jobs_.Count() == 0) {
    // Play on an empty list asks for files first and plays when some were added.
    jobs_.AddFilesWithDialog();
    if (jobs_.Count() > 0) Play();
    return;
  }
  if (list_.FocusedIndex() < 0) list_.SelectRow(0);
  if (list_.FocusedIndex() >= 0) OpenRow(list_.FocusedIndex());
}

void TPreviewPanel::PlayFocusedRow() {
  userPaused_ = false;
  Play();
}

void TPreviewPanel::OpenRow(int row) {
  const TlvFilesRecord* job = jobs_.Record(row);
  if (!job) return;
  if (!player_->Open(job->SourceFile, videoView_, false)) {
    // The panel stays idle; why the file did not play is kept in the hidden log.
    emit LogLine(QString::fromStdString(player_->LastErrMsg()));
    ShowStopped();
    return;
  }
  stopped_ = false;
  userPaused_ = false;
  trcPreview_->setEnabled(duration_ > 0);
  ShowButtonStates();
}

void TPreviewPanel::Pause() {
  if (userPaused_) return;
  if (!player_->Paused()) player_->Pause();
  userPaused_ = true;
  stopped_ = false;
  ShowButtonStates();
}

void TPreviewPanel::Stop() {
  if (player_->Paused()) player_->Resume();
  player_->Stop(true);
  ShowStopped();
}

void TPreviewPanel::ShowStopped() {
  trcPreview_->SetPositionL(0);
  trcPreview_->setEnabled(false);
  stopped_ = true;
  userPaused_ = false;
  ShowButtonStates();
  lblTime_->setText(kZeroTime);
  lblPTS_->setText(kZeroTime);
  videoView_->update();
}

void TPreviewPanel::Previous() {
  UpdatePreviousNext();
  const int focused = std::max(0, list_.FocusedIndex());
  if (focused == 0) return;
  list_.SelectRow(focused - 1);
  Play();
}

void TPreviewPanel::Next() {
  UpdatePreviousNext();
  const int focused = std::max(0, list_.FocusedIndex());
  if (focused + 1 >= jobs_.Count()) return;
  list_.SelectRow(focused + 1);
  Play();
}

void TPreviewPanel::SeekBy(int64_t delta) {
  if (stopped_ || duration_ <= 0) return;
  player_->Seek(kSeekAnyFrame, false, std::clamp<int64_t>(player_->Position() + delta, 0, duration_));
}

void TPreviewPanel::Snapshot() {
  int64_t pts = 0;
  const TBitmap& frame = player_->CurrentFrame(pts);
  QImage full;
  {
    std::lock_guard lock(frame.CanvasLock());
    if (frame.Width() <= 0 || frame.Height() <= 0) return;
    full = QImage(frame.Bits(), frame.Width(), frame.Height(), frame.Stride(), QImage::Format_BGR888).copy();
  }
  // The small picture is the picture at the size the video area shows it, its display
  // aspect kept; before the area has shown it, the frame fitted into the area.
  QSize smallSize = videoView_->PictureRect().size();
  if (smallSize.isEmpty()) smallSize = full.size().scaled(videoView_->size(), Qt::KeepAspectRatio);
  if (smallSize.isEmpty()) smallSize = full.size();
  const QImage small = full.scaled(smallSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  const QStringList written = SaveSnapshots(settings_, full, small);
  if (!written.isEmpty()) OpenFolderOrShowPath(QFileInfo(written.front()).absolutePath().toStdString());
}

void TPreviewPanel::ShutDown() {
  player_->SetOnPosition(nullptr);
  player_->SetOnState(nullptr);
  player_->Stop(true);
}

void TPreviewPanel::PlayerFileOpen(int64_t duration, int frameWidth, int frameHeight, int& screenWidth,
                                   int& screenHeight) {
  for (const QString& line : QString::fromStdString(player_->Probe().GetInfoText()).split(QLatin1Char('\n')))
    if (!line.isEmpty()) emit LogLine(line);
  emit LogLine(QString::asprintf("duration: %f, frame size: %dx%d", double(duration) / 1000000.0, frameWidth,
                                 frameHeight));
  screenWidth = videoView_->width();
  screenHeight = videoView_->height();
  duration_ = duration;
  lblPTS_->setText(ClockText(NearestSeconds(duration)));
  trcPreview_->SetTickInterval(1);
  trcPreview_->SetMax(trcPreview_->width());
  trcPreview_->setEnabled(duration > 0);
  player_->SetAudioVolume(trcVolume_->PositionL());
  player_->SetMute(muted_);
  trcPreview_->SetPositionL(0);
}

void TPreviewPanel::PlayerPosition(int64_t pts) {
  // A rewound file shows the stopped state's labels until it plays again.
  if (stopped_) return;
  lblTime_->setText(ClockText(NearestSeconds(pts)));
  if (!seeking_ && duration_ > 0) trcPreview_->SetPositionL(int(int64_t(trcPreview_->Max()) * pts / duration_));
}

void TPreviewPanel::PlayerEnd() {
  // The file stays open, paused at its first picture.
  player_->Seek(kSeekAnyFrame, false, 0);
  player_->Pause();
  ShowStopped();
}

void TPreviewPanel::SeekBarReleased() {
  if (duration_ > 0 && trcPreview_->Max() > 0)
    player_->Seek(0, false, int64_t(double(trcPreview_->PositionL()) / trcPreview_->Max() * double(duration_)));
  // The player delivers no position read before the seek once Seek has returned.
  seeking_ = false;
}

void TPreviewPanel::keyPressEvent(QKeyEvent* event) {
  // Keys the video area and the other controls leave alone come here.
  switch (event->key()) {
    case Qt::Key_Space:
      if (!stopped_ && !userPaused_) Pause();
      else Play();
      break;
    case Qt::Key_Left: SeekBy(-kKeySeekStep); break;
    case Qt::Key_Right: SeekBy(kKeySeekStep); break;
    default: QWidget::keyPressEvent(event);
  }
}

bool TPreviewPanel::eventFilter(QObject* watched, QEvent* event) {
  auto* bar = watched == trcPreview_ ? trcPreview_ : watched == trcVolume_ ? trcVolume_ : nullptr;
  if (!bar) return QWidget::eventFilter(watched, event);
  if (bar == trcPreview_ && event->type() == QEvent::KeyPress) {
    // On the seek bar the arrows seek as in the rest of the panel.
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Left || key == Qt::Key_Right) {
      SeekBy(key == Qt::Key_Left ? -kKeySeekStep : kKeySeekStep);
      return true;
    }
  }
  const bool isMouse = event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseMove ||
                       event->type() == QEvent::MouseButtonRelease;
  if (!isMouse) return QWidget::eventFilter(watched, event);
  auto* mouse = static_cast<QMouseEvent*>(event);
  if (event->type() == QEvent::MouseButtonPress && bar == trcPreview_ && mouse->button() == Qt::LeftButton) {
    // The bar jumps to the press itself; position reports leave the seek bar alone
    // until the seek it asks for is under way.
    seeking_ = true;
  } else if (event->type() == QEvent::MouseMove && (mouse->buttons() & Qt::LeftButton)) {
    bar->SetPositionL(BarPositionAt(*bar, int(mouse->position().x())));
    return true;
  } else if (event->type() == QEvent::MouseButtonRelease && bar == trcPreview_ &&
             mouse->button() == Qt::LeftButton && seeking_) {
    SeekBarReleased();
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace vemaro
