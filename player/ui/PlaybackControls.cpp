#include "player/ui/PlaybackControls.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QStyle>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "player/VolumeStore.h"
#include "player/ui/ClockText.h"
#include "player/ui/MediaBarLook.h"
#include "player/ui/TrackBar2.h"
#include "player/ui/WidgetHelpers.h"

namespace vemaro {

namespace {

// A seek asked for while the player still takes the previous one is tried again
// after this long.
constexpr int kSeekRetryMs = 5;

// Runs call on context's thread: at once when already there, else queued (never
// waiting); dropped when context is gone by then.
template <class F>
void OnOwnerThread(QObject* context, F call) {
  if (QThread::currentThread() == context->thread()) call();
  else QMetaObject::invokeMethod(context, std::move(call), Qt::QueuedConnection);
}

}  // namespace

TPlaybackControls::TPlaybackControls(TVolumeStore& volume, const TPlaybackControlsOptions& options, QWidget* parent)
    : QWidget(parent),
      volume_(volume),
      options_(options),
      player_(std::make_unique<TMediaPlayer>()),
      seekRetry_(new QTimer(this)),
      imgbtnPlay_(PlayControlButton(this, "imgbtnPlay", "Play", QStyle::SP_MediaPlay)),
      imgbtnPause_(PlayControlButton(this, "imgbtnPause", "Pause", QStyle::SP_MediaPause)),
      imgbtnStop_(PlayControlButton(this, "imgbtnStop", "Stop", QStyle::SP_MediaStop)),
      trcPreview_(Named(new TTrackBar2(this), "trcPreview")),
      lblTime_(Named(new QLabel(ClockText(0), this), "lblTime")),
      lblPTS_(Named(new QLabel(ClockText(0), this), "lblPTS")),
      imgbtnMute_(PlayControlButton(this, "imgbtnMute", "Mute", QStyle::SP_MediaVolume)),
      trcVolume_(Named(new TTrackBar2(this), "trcVolume")) {
  setObjectName(QStringLiteral("pnlPlayback"));
  if (options_.PreviousNext) {
    imgbtnPre_ = PlayControlButton(this, "imgbtnPre", "Previous", QStyle::SP_MediaSkipBackward);
    imgbtnNext_ = PlayControlButton(this, "imgbtnNext", "Next", QStyle::SP_MediaSkipForward);
    connect(imgbtnPre_, &QToolButton::clicked, this, [this] { if (OnPrevious) OnPrevious(); });
    connect(imgbtnNext_, &QToolButton::clicked, this, [this] { if (OnNext) OnNext(); });
  }
  if (options_.Snapshot) {
    imgbtnSnap_ = PlayControlButton(this, "imgbtnSnap", "Snapshot", QStyle::SP_DialogSaveButton);
    connect(imgbtnSnap_, &QToolButton::clicked, this, [this] { if (OnSnapshot) OnSnapshot(); });
  }
  for (TTrackBar2* bar : {trcPreview_, trcVolume_}) {
    ApplyMediaBarLook(*bar);
    bar->installEventFilter(this);
  }
  trcPreview_->SetRange(0, 0);
  trcVolume_->SetRange(0, 128);
  trcVolume_->setFixedWidth(90);
  trcVolume_->setToolTip(QStringLiteral("Volume"));
  BuildLayout();

  seekRetry_->setSingleShot(true);
  seekRetry_->setInterval(kSeekRetryMs);
  connect(seekRetry_, &QTimer::timeout, this, &TPlaybackControls::IssueSeek);
  connect(imgbtnPlay_, &QToolButton::clicked, this, &TPlaybackControls::Play);
  connect(imgbtnPause_, &QToolButton::clicked, this, &TPlaybackControls::Pause);
  connect(imgbtnStop_, &QToolButton::clicked, this, &TPlaybackControls::Stop);
  connect(imgbtnMute_, &QToolButton::pressed, this, &TPlaybackControls::ToggleMute);
  trcVolume_->OnChange = [this](TTrackBar2& bar) {
    player_->SetAudioVolume(bar.PositionL());
    if (!loadingVolume_) volume_.SetVolume(bar.PositionL());
  };
  // The thumb moved under the mouse: show the key frame there while the bar is held.
  trcPreview_->OnChange = [this](TTrackBar2&) {
    if (barHeld_) RequestSeek(kSeekKeyFrame, BarTime());
  };

  player_->SetOnFileOpen([this](TCustomPlayer*, int64_t duration, int32_t w, int32_t h, int32_t& sw, int32_t& sh) {
    FileOpened(duration, w, h, sw, sh);  // inside Open, on the caller's (main) thread
  });
  player_->SetOnPosition([this](TCustomPlayer*, int64_t pts) {
    OnOwnerThread(this, [this, pts] { PositionReported(pts); });
  });
  player_->SetOnState([this](TCustomPlayer*, TPlayState state) {
    OnOwnerThread(this, [this, state] { StateReported(state); });
  });
  player_->SetOnHook([this](TCustomPlayer*, TBitmap& picture, int64_t pts) { CopyFrame(picture, pts); });

  ReadVolumeAndMute();
  SetState(TControlsState::Stopped);
}

TPlaybackControls::~TPlaybackControls() {
  // The player's threads end before the handlers' object goes.
  player_->Stop(true);
  player_.reset();
}

void TPlaybackControls::BuildLayout() {
  std::vector<QToolButton*> buttons{imgbtnPlay_, imgbtnPause_, imgbtnStop_};
  for (QToolButton* b : {imgbtnPre_, imgbtnNext_, imgbtnSnap_})
    if (b) buttons.push_back(b);
  if (options_.OneRow) {
    trcPreview_->setFixedHeight(24);
    trcVolume_->setFixedHeight(24);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    for (QToolButton* b : buttons) row->addWidget(b);
    row->addWidget(lblTime_);
    row->addWidget(trcPreview_, 1);
    row->addWidget(lblPTS_);
    row->addSpacing(8);
    row->addWidget(imgbtnMute_);
    row->addWidget(trcVolume_);
    return;
  }
  // The seek bar over its two labels, the buttons below.
  auto* times = new QHBoxLayout;
  times->addWidget(lblTime_);
  times->addStretch();
  times->addWidget(lblPTS_);
  auto* controls = new QHBoxLayout;
  for (QToolButton* b : buttons) {
    b->setIconSize(QSize(22, 22));
    controls->addWidget(b);
  }
  controls->addStretch();
  imgbtnMute_->setIconSize(QSize(22, 22));
  controls->addWidget(imgbtnMute_);
  controls->addWidget(trcVolume_);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(trcPreview_);
  layout->addLayout(times);
  layout->addLayout(controls);
}

bool TPlaybackControls::LoadLibraries() {
  return player_->LibrariesLoaded() || player_->LoadLibraries(options_.LibraryFolder);
}

bool TPlaybackControls::Open(const std::string& file, TVideoOutput* output) {
  file_ = file;
  output_ = output;
  const bool opened = LoadLibraries() && player_->Open(file, output, false);
  reopenable_ = opened;
  SetState(opened ? TControlsState::Playing : TControlsState::Stopped);
  if (!opened) ShowStoppedTimes();
  return opened;
}

void TPlaybackControls::Play() {
  if (BeforePlay) BeforePlay();
  const bool resumes =
      state_ == TControlsState::Paused || (state_ == TControlsState::Ended && options_.EndLook == TEndLook::Paused);
  if (resumes) {
    SetState(TControlsState::Playing);
    if (player_->Paused()) player_->Resume();
  } else if (state_ != TControlsState::Playing) {
    PlayFromStop();
  }
}

void TPlaybackControls::PlayFromStop() {
  if (OnPlayFromStop) OnPlayFromStop();
  else if (reopenable_) Open(file_, output_);
}

void TPlaybackControls::Pause() {
  if (state_ != TControlsState::Playing) return;
  if (!player_->Paused()) player_->Pause();
  SetState(TControlsState::Paused);
}

void TPlaybackControls::Stop() {
  if (player_->Paused()) player_->Resume();
  player_->Stop(true);
  SetState(TControlsState::Stopped);
  ShowStoppedTimes();
  if (auto* area = dynamic_cast<QWidget*>(output_)) area->update();
}

void TPlaybackControls::Shutdown() {
  OnOpened = nullptr;
  disconnect(this, &TPlaybackControls::FrameArrived, nullptr, nullptr);
  Stop();
}

bool TPlaybackControls::LooksStopped() const {
  return state_ == TControlsState::Stopped ||
         (state_ == TControlsState::Ended && options_.EndLook == TEndLook::Stopped);
}

// Play, Pause, Stop, Snapshot and the seek bar follow the state. Snapshot stays
// available while a picture is held, the first one after the end of the file too.
void TPlaybackControls::SetState(TControlsState state) {
  state_ = state;
  const bool idle = LooksStopped();
  const bool playing = state == TControlsState::Playing;
  imgbtnPlay_->setEnabled(!playing && (!idle || OnPlayFromStop || reopenable_));
  imgbtnPause_->setEnabled(playing);
  imgbtnStop_->setEnabled(!idle);
  if (imgbtnSnap_) imgbtnSnap_->setEnabled(state != TControlsState::Stopped);
  trcPreview_->setEnabled(!idle && duration_ > 0);
}

// Nothing open: the bar at its start, both times 0. After the end of a file with the
// stopped look the duration stays shown.
void TPlaybackControls::ShowStoppedTimes() {
  trcPreview_->SetPositionL(0);
  lblTime_->setText(ClockText(0));
  lblPTS_->setText(ClockText(state_ == TControlsState::Ended ? DurationSeconds() : 0));
}

void TPlaybackControls::ReadVolumeAndMute() {
  loadingVolume_ = true;
  trcVolume_->SetPositionL(volume_.Volume());
  loadingVolume_ = false;
  if (const std::optional<bool> mute = volume_.Mute()) SetMuted(*mute);
}

void TPlaybackControls::SetMuted(bool muted) {
  muted_ = muted;
  imgbtnMute_->setIcon(style()->standardIcon(muted ? QStyle::SP_MediaVolumeMuted : QStyle::SP_MediaVolume));
}

void TPlaybackControls::ToggleMute() {
  SetMuted(!muted_);
  player_->SetMute(muted_);
  volume_.SetMute(muted_);
}

void TPlaybackControls::SetFrameCopy(bool on) { player_->SetHook(on); }

int64_t TPlaybackControls::DurationSeconds() const { return duration_ > 0 ? NearestSeconds(duration_) : 0; }

void TPlaybackControls::FileOpened(int64_t duration, int frameWidth, int frameHeight, int& screenWidth,
                                   int& screenHeight) {
  duration_ = duration > 0 ? duration : 0;
  if (output_) {
    screenWidth = output_->ScreenWidth();
    screenHeight = output_->ScreenHeight();
  }
  lblPTS_->setText(ClockText(DurationSeconds()));
  lblTime_->setText(ClockText(0));
  barHeld_ = false;
  deferred_.reset();
  seekTarget_.reset();
  if (options_.BarScale == TBarScale::Pixels) {
    trcPreview_->SetTickInterval(1);
    trcPreview_->SetRange(0, trcPreview_->width());
  } else {
    trcPreview_->SetRange(0, int(DurationSeconds()));
  }
  trcPreview_->SetPositionL(0);
  player_->SetAudioVolume(trcVolume_->PositionL());
  player_->SetMute(muted_);
  if (OnOpened) OnOpened(duration, frameWidth, frameHeight);
}

void TPlaybackControls::PositionReported(int64_t pts) {
  // A rewound file with the stopped look keeps the stopped labels until it plays again.
  if (LooksStopped()) return;
  lblTime_->setText(ClockText(NearestSeconds(pts)));
  if (!Seeking() && duration_ > 0) trcPreview_->SetPositionL(BarPositionFor(pts));
  // The seek asked for last has landed: the next key press starts from here.
  if (!deferred_) seekTarget_.reset();
}

void TPlaybackControls::StateReported(TPlayState state) {
  switch (state) {
    case psPause:
      if (state_ == TControlsState::Playing) SetState(TControlsState::Paused);
      break;
    case psStop:
      // Playback ended on its own (a failure) or after Stop.
      SetState(TControlsState::Stopped);
      break;
    case psEnd:
      // Back to the first picture, held there.
      if (state_ == TControlsState::Stopped) break;
      barHeld_ = false;
      deferred_.reset();
      seekTarget_.reset();
      trcPreview_->SetPositionL(0);
      player_->Seek(kSeekAnyFrame, false, 0);
      player_->Pause();
      SetState(TControlsState::Ended);
      if (LooksStopped()) ShowStoppedTimes();
      break;
    default:
      break;
  }
}

void TPlaybackControls::CopyFrame(const TBitmap& picture, int64_t pts) {
  {
    std::lock_guard lock(frame_.CanvasLock());
    frame_.SetSize(picture.Width(), picture.Height());
    for (int y = 0; y < picture.Height(); ++y)
      std::memcpy(frame_.Row(y), picture.Row(y), size_t(picture.Width()) * 3);
    framePts_ = pts;
  }
  if (!framePending_.exchange(true))
    QMetaObject::invokeMethod(
        this,
        [this] {
          framePending_ = false;
          emit FrameArrived();
        },
        Qt::QueuedConnection);
}

// ---- seeking ----

int64_t TPlaybackControls::BarTime() const {
  if (trcPreview_->Max() <= 0) return 0;
  return int64_t(double(trcPreview_->PositionL()) / trcPreview_->Max() * double(duration_));
}

int TPlaybackControls::BarPositionFor(int64_t pts) const {
  const int64_t max = trcPreview_->Max();
  if (options_.BarScale == TBarScale::Pixels) return int(max * pts / duration_);
  return int(std::nearbyint(double(max) * double(pts) / double(duration_)));
}

// Where a drag at x puts a bar's thumb: x over the bar's width less half the thumb,
// times the maximum; truncated, except on a seek bar counting seconds, where the
// nearest second is taken.
int TPlaybackControls::BarPositionAt(const TTrackBar2& bar, int x) const {
  const int span = bar.width() - int(std::lround(bar.ThumbSize() / 2.0));
  if (span <= 0) return bar.Min();
  const double at = double(x) / span * bar.Max();
  const bool nearest = &bar == trcPreview_ && options_.BarScale == TBarScale::Seconds;
  return std::clamp(int(nearest ? std::nearbyint(at) : at), bar.Min(), bar.Max());
}

void TPlaybackControls::SeekTo(int64_t microseconds) {
  if (state_ != TControlsState::Stopped) RequestSeek(kSeekAnyFrame, microseconds);
}

void TPlaybackControls::SeekBy(int64_t delta) {
  if (LooksStopped() || duration_ <= 0) return;
  RequestSeek(kSeekAnyFrame, seekTarget_.value_or(player_->Position()) + delta);
}

void TPlaybackControls::RequestSeek(uint8_t flags, int64_t target) {
  if (duration_ > 0) target = std::clamp<int64_t>(target, 0, duration_);
  seekTarget_ = target;
  deferred_ = TWantedSeek{flags, target};
  IssueSeek();
}

// Hands the wanted seek to the player, or tries again shortly while the player has not
// taken the previous one yet (it would ignore this one).
void TPlaybackControls::IssueSeek() {
  if (!deferred_) return;
  const TPlayerStatus status = player_->Status();
  if (!status.Open) {
    deferred_.reset();
    return;
  }
  if (status.SeekPending) {
    seekRetry_->start();
    return;
  }
  const TWantedSeek seek = *deferred_;
  deferred_.reset();
  player_->Seek(seek.Flags, false, seek.Target);
}

bool TPlaybackControls::HandleKey(QKeyEvent* event) {
  if (!options_.Keys) return false;
  switch (event->key()) {
    case Qt::Key_Space:
      if (state_ == TControlsState::Playing) Pause();
      else Play();
      return true;
    case Qt::Key_Left: SeekBy(-kKeySeekStep); return true;
    case Qt::Key_Right: SeekBy(kKeySeekStep); return true;
    default: return false;
  }
}

void TPlaybackControls::keyPressEvent(QKeyEvent* event) {
  if (!HandleKey(event)) QWidget::keyPressEvent(event);
}

bool TPlaybackControls::eventFilter(QObject* watched, QEvent* event) {
  auto* bar = watched == trcPreview_ ? trcPreview_ : watched == trcVolume_ ? trcVolume_ : nullptr;
  if (!bar) return QWidget::eventFilter(watched, event);
  if (bar == trcPreview_ && event->type() == QEvent::KeyPress) {
    // On the seek bar the arrows seek as elsewhere in the window.
    auto* key = static_cast<QKeyEvent*>(event);
    if ((key->key() == Qt::Key_Left || key->key() == Qt::Key_Right) && HandleKey(key)) return true;
  }
  const QEvent::Type type = event->type();
  if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove && type != QEvent::MouseButtonRelease)
    return QWidget::eventFilter(watched, event);
  auto* mouse = static_cast<QMouseEvent*>(event);
  if (type == QEvent::MouseButtonPress && bar == trcPreview_ && mouse->button() == Qt::LeftButton) {
    // The bar jumps to the press itself (and shows the key frame there); position
    // reports leave it alone until it is let go.
    barHeld_ = true;
  } else if (type == QEvent::MouseMove && (mouse->buttons() & Qt::LeftButton)) {
    bar->SetPositionL(BarPositionAt(*bar, int(mouse->position().x())));
    return true;
  } else if (type == QEvent::MouseButtonRelease && bar == trcPreview_ && mouse->button() == Qt::LeftButton &&
             barHeld_) {
    barHeld_ = false;
    RequestSeek(kSeekAnyFrame, BarTime());
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace vemaro
