// The play loop: the one owner of the playback's control. It takes the player's
// commands in order, keeps the state and the serial, shows the pictures when they are
// due and sleeps until the next one is due or a command arrives.
#include <algorithm>
#include <cmath>

#include "player/Playback.h"

namespace vemaro {

bool TPlayback::Post(TCommand command) { return commands_.TryPush(command) == QueueStatus::Ok; }

std::optional<int64_t> TPlayback::Call(TCommand command) {
  auto reply = std::make_shared<TReply>();
  command.Reply = reply;
  if (!Post(std::move(command))) return std::nullopt;
  return reply->Wait();
}

// Decoders and the reader: something the loop waits for has happened (a picture was
// queued, the pictures or the sound ended). One wake-up is queued at a time.
void TPlayback::Poke() {
  if (wakePosted_.exchange(true)) return;
  TCommand wake;
  wake.Kind = TCommandKind::Wake;
  if (!Post(std::move(wake))) wakePosted_ = false;
}

void TPlayback::RunLoop(std::stop_token stop) {
  using Clock = std::chrono::steady_clock;
  while (!quit_ && !stop.stop_requested()) {
    const double due = Refresh();
    if (quit_) break;
    Clock::time_point deadline = TCommandQueue::kNoDeadline;
    if (std::isfinite(due)) {
      const double wait = std::max(0.0, due - NowSeconds());
      deadline = Clock::now() + std::chrono::microseconds(int64_t(wait * 1e6));
    }
    TCommand command;
    const QueueStatus got = commands_.Pop(command, deadline, stop);
    if (got == QueueStatus::Aborted || got == QueueStatus::Ended) break;
    if (got != QueueStatus::Ok) continue;
    try {
      Execute(command);
    } catch (...) {
      // The play thread ends on the exception; the caller still gets its answer.
      if (command.Reply) command.Reply->Set(kNoStateChange);
      throw;
    }
  }
  Close();
  curRaw_.reset();
  std::lock_guard lock(shownLock_);
  curPicture_.reset();
  if (settings_.Output) settings_.Output->Clear();
}

// Every change of the state goes through here: leaving the held states resumes the
// clocks where they stood, and the threads that act on the state are told.
void TPlayback::SetState(TLoopState state) {
  const TLoopState before = state_;
  if (state == before) return;
  if (state == TLoopState::Playing) {
    const double now = NowSeconds();
    // The schedule moves on by the time the playback was held: the pictures already
    // queued as well as the next ones.
    const double shift = now + drift_ - curPts_;
    pictures_.Visit([&](auto& items) {
      frameTimer_ += shift;
      for (TPicture& p : items) p.Target += shift;
    });
    if (!readPauseUnsupported_) curPts_ = drift_ + now;
    drift_ = curPts_ - now;
    std::lock_guard lock(clockLock_);
    externalClockTime_ = now - (curPts_ - externalClock_);
  }
  state_ = state;
  readerWake_.Poke();  // the demuxer is asked to pause or to play
  audioWake_.Poke();
}

// Asks the reader to seek: a new serial begins at once, so nothing queued from before
// is shown or heard. The serial, or kNoStateChange while an earlier seek is pending.
int64_t TPlayback::StartSeek(int64_t target, int64_t rel, int flags) {
  if (SeekPending()) return kNoStateChange;
  const int serial = serial_ + 1;
  serial_ = serial;
  endReported_ = false;
  host_.SeekStarted(serial);
  if (audioOpen_) ClearRing(serial);
  {
    std::lock_guard lock(clockLock_);
    externalClock_ = double(target) / AV_TIME_BASE;
    externalClockTime_ = NowSeconds();
  }
  {
    std::lock_guard lock(seekLock_);
    seekRequest_ = TSeekRequest{target, rel, flags & 0x0F, serial};
  }
  readerWake_.Poke();
  // Held: the first picture at the new position is shown all the same, and only it.
  // Pictures still owed from opening paused belong to the old position: showing two
  // here would replace the picture at the target with the one after it.
  if (state_ != TLoopState::Playing) owed_ = 1;
  return serial;
}

void TPlayback::Execute(TCommand& command) {
  int64_t answer = kNoStateChange;
  const TLoopState state = state_;
  switch (command.Kind) {
    case TCommandKind::Quit:
      quit_ = true;
      break;
    case TCommandKind::Wake:
      wakePosted_ = false;
      break;
    case TCommandKind::Resize:
      host_.SetScreenSize(command.Width, command.Height);
      SetupOutputArea(true);
      Display();
      break;
    case TCommandKind::Expose:
      Display();
      break;
    case TCommandKind::Relayout:
      SetupOutputArea(true);
      Display();
      break;
    case TCommandKind::Pause:
      if (state == TLoopState::Playing) {
        SetState(TLoopState::Paused);
        answer = psPause;
      }
      break;
    case TCommandKind::Resume:
      if (state != TLoopState::Playing) {
        owed_ = 0;
        SetState(TLoopState::Playing);
        answer = psResume;
      }
      break;
    case TCommandKind::Step:
      // One more picture, then held again; psStep only when step mode begins.
      owed_ = 1;
      SetState(TLoopState::Stepping);
      if (state != TLoopState::Stepping) answer = psStep;
      break;
    case TCommandKind::Seek:
      answer = StartSeek(command.Target, command.Rel, command.Flags);
      break;
    case TCommandKind::Volume:
      mixVolume_ = command.Value;
      break;
    case TCommandKind::Redraw:
      RedrawSubtitles();
      break;
  }
  if (answer >= 0 && command.Kind != TCommandKind::Seek) host_.ReportState(TPlayState(answer));
  if (command.Reply) command.Reply->Set(answer);
}

}  // namespace vemaro
