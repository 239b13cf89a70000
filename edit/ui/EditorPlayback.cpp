/*
 * Wraps a player in one row of play controls for the editors. Play, Pause and Stop drive the
 * player and move a three-state preview state (Stopped, Playing, Paused), and that state decides
 * which controls are enabled. The player's position and state reports come back through
 * OnOwnerThread to PositionReported and StateReported, which update the labels and the seek bar.
 * The picture hook copies each picture into frame_ and merges the FrameArrived signals so that at
 * most one is queued. Volume and mute changes go both to the player and to the settings copy held
 * here.
 */
#include "edit/ui/EditorPlayback.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QStyle>
#include <QThread>
#include <QToolButton>
#include <cstring>

#include "player/ui/ClockText.h"
#include "player/ui/MediaBarLook.h"
#include "player/ui/TrackBar2.h"
#include "settings/GlobalObject.h"
#include "player/ui/WidgetHelpers.h"

namespace vemaro {

namespace {

const QString kZeroTime = QStringLiteral("00:00:00");

// Runs call on context's thread: at once when already there, else queued (never
// waiting); dropped when context is gone by then.
template <class F>
void OnOwnerThread(QObject* context, F call) {
  if (QThread::currentThread() == context->thread()) call();
  else QMetaObject::invokeMethod(context, std::move(call), Qt::QueuedConnection);
}

}  // namespace

TEditorPlayback::TEditorPlayback(const TSettings& settings, QWidget* parent)
    : QWidget(parent),
      settings_(settings),
      player_(std::make_unique<TMediaPlayer>()),
      imgbtnPlay_(PlayControlButton(this, "imgbtnPlay", "Play", QStyle::SP_MediaPlay)),
      imgbtnpause_(PlayControlButton(this, "imgbtnpause", "Pause", QStyle::SP_MediaPause)),
      imgbtnStop_(PlayControlButton(this, "imgbtnStop", "Stop", QStyle::SP_MediaStop)),
      trcPreview_(new TTrackBar2(this)),
      lblTime_(new QLabel(kZeroTime, this)),
      lblPTS_(new QLabel(kZeroTime, this)),
      imgbtnMute_(PlayControlButton(this, "imgbtnMute", "Mute", QStyle::SP_MediaVolume)),
      trcVolume_(new TTrackBar2(this)) {
  setObjectName(QStringLiteral("pnlPlayback"));
  trcPreview_->setObjectName(QStringLiteral("trcPreview"));
  trcVolume_->setObjectName(QStringLiteral("trcVolume"));
  lblTime_->setObjectName(QStringLiteral("lblTime"));
  lblPTS_->setObjectName(QStringLiteral("lblPTS"));
  for (TTrackBar2* bar : {trcPreview_, trcVolume_}) {
    bar->SetOrientation(TOrientation::Horizontal);
    ApplyMediaBarLook(*bar);
    bar->setFixedHeight(24);
  }
  // The seek bar stays at 0..0 until a file's duration is known; the filter lets eventFilter see
  // its presses and releases.
  trcPreview_->SetRange(0, 0);
  trcPreview_->installEventFilter(this);
  // The volume bar runs 0..128, and its position is what SetAudioVolume receives.
  trcVolume_->SetRange(0, 128);
  trcVolume_->setFixedWidth(90);
  imgbtnMute_->setCheckable(true);

  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  for (QToolButton* b : {imgbtnPlay_, imgbtnpause_, imgbtnStop_}) row->addWidget(b);
  row->addWidget(lblTime_);
  row->addWidget(trcPreview_, 1);
  row->addWidget(lblPTS_);
  row->addSpacing(8);
  row->addWidget(imgbtnMute_);
  row->addWidget(trcVolume_);

  // Volume and mute as the settings file holds them.
  trcVolume_->SetPositionL(settings_.PreviewVolume());
  imgbtnMute_->setChecked(settings_.Mute());
  player_->SetAudioVolume(trcVolume_->PositionL());
  player_->SetMute(settings_.Mute());
  // Each move of the volume bar goes both to the player and to settings_, which is this widget's
  // own copy of the settings passed in.
  trcVolume_->OnChange = [this](TTrackBar2& bar) {
    player_->SetAudioVolume(bar.PositionL());
    settings_.SetVolume(bar.PositionL());
  };
  connect(imgbtnMute_, &QToolButton::toggled, this, [this](bool muted) {
    player_->SetMute(muted);
    settings_.SetMute(muted);
    imgbtnMute_->setIcon(style()->standardIcon(muted ? QStyle::SP_MediaVolumeMuted : QStyle::SP_MediaVolume));
  });
  connect(imgbtnPlay_, &QToolButton::clicked, this, &TEditorPlayback::Play);
  connect(imgbtnpause_, &QToolButton::clicked, this, &TEditorPlayback::Pause);
  connect(imgbtnStop_, &QToolButton::clicked, this, &TEditorPlayback::Stop);

  // Unlike the other reports this one is not queued, so OnOpened has already run by the time Open
  // returns.
  player_->SetOnFileOpen([this](TCustomPlayer*, int64_t duration, int32_t w, int32_t h, int32_t&, int32_t&) {
    FileOpened(duration, w, h);  // inside Open, on the caller's (main) thread
  });
  player_->SetOnPosition([this](TCustomPlayer*, int64_t pts) {
    OnOwnerThread(this, [this, pts] { PositionReported(pts); });
  });
  player_->SetOnState([this](TCustomPlayer*, TPlayState state) {
    OnOwnerThread(this, [this, state] { StateReported(state); });
  });
  player_->SetOnHook([this](TCustomPlayer*, TBitmap& picture, int64_t pts) {
    {
      // The copy takes 3 bytes per pixel, row by row, so frame_ gets the picture's size and 24-bit
      // layout; framePts_ is set inside the same lock, so a reader holding the lock sees a picture
      // and time that match.
      std::lock_guard lock(frame_.CanvasLock());
      frame_.SetSize(picture.Width(), picture.Height());
      for (int y = 0; y < picture.Height(); ++y)
        std::memcpy(frame_.Row(y), picture.Row(y), size_t(picture.Width()) * 3);
      framePts_ = pts;
    }
    // exchange(true) returns the old flag, so only the first picture after the last delivery
    // queues a call, and later pictures just overwrite frame_. The flag is cleared before the
    // emit, so a picture that arrives while FrameArrived runs queues the next call, and listeners
    // always read the latest copy.
    if (!framePending_.exchange(true))
      QMetaObject::invokeMethod(
          this,
          [this] {
            framePending_ = false;
            emit FrameArrived();
          },
          Qt::QueuedConnection);
  });
  // Stopped disables Pause, Stop and the seek bar, but SetState would leave Play enabled, so it is
  // disabled by hand until a file is open.
  SetState(TPreviewState::Stopped);
  imgbtnPlay_->setEnabled(false);
}

TEditorPlayback::~TEditorPlayback() {
  // The player's threads end before the handlers' object goes.
  player_->Stop(true);
  player_.reset();
}

void TEditorPlayback::SetFrameCopy(bool on) { player_->SetHook(on); }

// Zero while the duration is unknown, so the seek bar's range then stays 0..0.
int64_t TEditorPlayback::DurationSeconds() const { return duration_ > 0 ? NearestSeconds(duration_) : 0; }

bool TEditorPlayback::Open(const std::string& file, TVideoOutput* output) {
  file_ = file;
  output_ = output;
  // The libraries are loaded only the first time; later opens, such as Play after Stop, reuse
  // them.
  if (!player_->LibrariesLoaded()) player_->LoadLibraries(ProgramFolder() + "LibAV");
  const bool opened = player_->Open(file, output, false);
  // SetState comes after Open because FileOpened, called within Open, sets duration_, and SetState
  // needs it to decide whether the seek bar is enabled.
  SetState(opened ? TPreviewState::Playing : TPreviewState::Stopped);
  // A file that cannot be played leaves nothing to press.
  if (!opened) imgbtnPlay_->setEnabled(false);
  return opened;
}

void TEditorPlayback::Play() {
  // Paused resumes in place; Stopped opens the file again from its start; Playing does nothing.
  if (state_ == TPreviewState::Paused) {
    player_->Resume();
    SetState(TPreviewState::Playing);
  } else if (state_ == TPreviewState::Stopped && !file_.empty()) {
    Open(file_, output_);
  }
}

void TEditorPlayback::Pause() {
  if (state_ != TPreviewState::Playing) return;
  player_->Pause();
  SetState(TPreviewState::Paused);
}

void TEditorPlayback::Stop() {
  if (player_->Paused()) player_->Resume();
  player_->Stop(true);
  SetState(TPreviewState::Stopped);
  // The times go back to zero because a later Play starts the file from its beginning.
  ResetTimes();
}

void TEditorPlayback::Shutdown() {
  // The handlers and the FrameArrived receivers are dropped before Stop, so notifications still
  // delivered while the player stops reach nothing of the owner.
  OnOpened = nullptr;
  OnPositionChanged = nullptr;
  disconnect(this, &TEditorPlayback::FrameArrived, nullptr, nullptr);
  Stop();
}

void TEditorPlayback::SeekTo(int64_t microseconds) {
  // A stopped preview has no open file to seek in, so the call is ignored.
  if (state_ != TPreviewState::Stopped) player_->Seek(0, false, microseconds);
}

void TEditorPlayback::SetState(TPreviewState state) {
  state_ = state;
  // Play is enabled when Stopped or Paused, Pause only when Playing, and Stop when not Stopped.
  // The seek bar also needs a known duration, so a file that reports duration 0 plays without
  // seeking.
  imgbtnPlay_->setEnabled(state != TPreviewState::Playing);
  imgbtnpause_->setEnabled(state == TPreviewState::Playing);
  imgbtnStop_->setEnabled(state != TPreviewState::Stopped);
  trcPreview_->setEnabled(state != TPreviewState::Stopped && duration_ > 0);
}

void TEditorPlayback::ResetTimes() {
  trcPreview_->SetPositionL(0);
  lblTime_->setText(kZeroTime);
  lblPTS_->setText(kZeroTime);
}

void TEditorPlayback::FileOpened(int64_t duration, int frameWidth, int frameHeight) {
  // A duration of zero or below is kept as 0, which means unknown.
  duration_ = duration > 0 ? duration : 0;
  lblPTS_->setText(ClockText(DurationSeconds()));
  lblTime_->setText(ClockText(0));
  // A hold left over from an earlier file must not keep the bar from following the new one.
  seeking_ = false;
  trcPreview_->SetRange(0, int(DurationSeconds()));
  trcPreview_->SetPositionL(0);
  // Volume and mute are applied again from the widgets, so each opened file starts with the
  // current choices.
  player_->SetAudioVolume(trcVolume_->PositionL());
  player_->SetMute(imgbtnMute_->isChecked());
  if (OnOpened) OnOpened(duration, frameWidth, frameHeight);
}

void TEditorPlayback::PositionReported(int64_t pts) {
  // Reports queued before Stop would otherwise move the label and the bar away from zero after
  // ResetTimes.
  if (state_ == TPreviewState::Stopped) return;
  lblTime_->setText(ClockText(NearestSeconds(pts)));
  // While the user holds the seek bar, only the time label follows the reports; the thumb stays
  // under the mouse.
  if (!seeking_ && duration_ > 0) trcPreview_->SetPositionL(int(NearestSeconds(pts)));
  if (OnPositionChanged) OnPositionChanged(pts);
}

void TEditorPlayback::StateReported(TPlayState state) {
  switch (state) {
    case psPause:
      if (state_ == TPreviewState::Playing) SetState(TPreviewState::Paused);
      break;
    case psStop:
      // Playback ended on its own (a failure) or after Stop.
      SetState(TPreviewState::Stopped);
      break;
    case psEnd:
      // Back to the first picture, paused; Play goes on from there.
      if (state_ == TPreviewState::Stopped) break;
      trcPreview_->SetPositionL(0);
      player_->Seek(4, false, 0);
      player_->Pause();
      SetState(TPreviewState::Paused);
      break;
    default:
      break;
  }
}

bool TEditorPlayback::eventFilter(QObject* watched, QEvent* event) {
  if (watched == trcPreview_) {
    if (event->type() == QEvent::MouseButtonPress && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
      seeking_ = true;
    else if (event->type() == QEvent::MouseButtonRelease && seeking_) {
      // The bar has taken its new position; the preview follows on release.
      QMetaObject::invokeMethod(
          this,
          [this] {
            seeking_ = false;
            // Turns the thumb's second back into microseconds in proportion to the whole file:
            // with Max 120, position 30 and duration_ 120,400,000 µs, the seek goes to 30,100,000
            // µs. A bar with Max 0 never seeks.
            if (trcPreview_->Max() > 0)
              SeekTo(int64_t(double(trcPreview_->PositionL()) / trcPreview_->Max() * double(duration_)));
          },
          Qt::QueuedConnection);
    }
  }
  // The base filter does not consume the event, so the bar still handles every press and release
  // itself.
  return QWidget::eventFilter(watched, event);
}

}  // namespace vemaro
