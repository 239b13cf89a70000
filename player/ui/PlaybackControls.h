#pragma once
// TPlaybackControls: the play controls of every player window (the main window's
// preview panel and the three editors) and the player they drive: Play, Pause, Stop,
// optionally Previous, Next and Snapshot, the seek bar (trcPreview), the time labels
// (lblTime, lblPTS), the mute button (imgbtnMute) and the volume bar (trcVolume).
//
// State (one enum, the buttons follow it): Stopped (nothing open, or after Stop),
// Playing, Paused (by the user), Ended (the end of the file was shown; the player has
// gone back to the first picture and holds it). Play resumes from Paused; from
// Stopped it asks the owner what to open (OnPlayFromStop), or opens the file opened
// last. Where the windows differ, an option says so:
//   EndLook    - Ended looks like Stopped (the preview panel: Play opens the focused
//                row again) or like Paused (the editors: Play goes on from the start);
//   BarScale   - the seek bar counts pixels of its width (the preview panel) or whole
//                seconds of the file (the editors); its interface is in time either way;
//   PreviousNext, Snapshot - the panel's extra buttons, reported through callbacks;
//   Keys       - Space plays or pauses, Left/Right seek kKeySeekStep back or forward.
//
// Seeking: while the seek bar is held, every move of its thumb shows the key frame at
// or before it; letting go (or a click on the track) shows the picture at the thumb
// exactly, and so do SeekTo and the keys. A seek asked for while the player is still
// taking the previous one waits for it (the newest wins), so quick key presses add
// up and a release right after a drag lands where it was let go.
//
// Volume and mute are read from and written to the host's TVolumeStore only.
//
// Threads: the widgets and the player's operations belong to the main thread; the
// player's notifications are handled there (delivered by the dispatcher, or queued).
// With the frame copy on, every picture is copied into Frame() on the player's video
// thread under the frame's canvas lock, and FrameArrived is queued to the main thread
// (at most one pending); nothing on the video thread waits for the main thread.
#include <QWidget>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "engine/core/Bitmap.h"
#include "player/MediaPlayer.h"

class QKeyEvent;
class QLabel;
class QTimer;
class QToolButton;

namespace vemaro {

class TTrackBar2;
class TVolumeStore;

enum class TControlsState { Stopped, Playing, Paused, Ended };
enum class TBarScale { Pixels, Seconds };
enum class TEndLook { Stopped, Paused };

struct TPlaybackControlsOptions {
  TBarScale BarScale = TBarScale::Seconds;
  TEndLook EndLook = TEndLook::Paused;
  bool PreviousNext = false;
  bool Snapshot = false;
  bool Keys = false;
  // The controls in one row (the editors) or the seek bar and the labels above the
  // buttons (the panel).
  bool OneRow = true;
  // Where LoadLibraries binds the media libraries from.
  std::string LibraryFolder;
};

class TPlaybackControls : public QWidget {
  Q_OBJECT
 public:
  static constexpr int64_t kKeySeekStep = 5000000;  // Left/Right, microseconds

  TPlaybackControls(TVolumeStore& volume, const TPlaybackControlsOptions& options, QWidget* parent = nullptr);
  ~TPlaybackControls() override;

  TMediaPlayer& Player() const { return *player_; }

  // Binds the media libraries when they are not bound yet; false (with the player's
  // LastErrMsg) when they cannot be.
  bool LoadLibraries();
  // Opens the file and plays it into output. False when it cannot be played.
  bool Open(const std::string& file, TVideoOutput* output);
  void Play();
  void Pause();
  // Stops playback and waits for its end.
  void Stop();
  // Stops for good: the owner is going away, so nothing is reported to it any more.
  void Shutdown();
  // Shows the picture at a time, microseconds (not while stopped).
  void SeekTo(int64_t microseconds);
  // Seeks by delta microseconds from the position (or from the target of a seek
  // that has not landed yet).
  void SeekBy(int64_t delta);
  // Space, Left and Right as the Keys option describes; false for other keys.
  bool HandleKey(QKeyEvent* event);
  // The volume bar and the mute button from the volume store again.
  void ReadVolumeAndMute();
  void ToggleMute();
  // Copy every picture into Frame() (the crop and watermark previews need it).
  void SetFrameCopy(bool on);

  TControlsState State() const { return state_; }
  // Stopped, or ended with the stopped look.
  bool LooksStopped() const;
  bool Muted() const { return muted_; }
  // The seek bar is held, or the seek of its release is still to be asked for.
  bool Seeking() const { return barHeld_ || deferred_.has_value(); }
  int64_t Duration() const { return duration_; }
  int64_t DurationSeconds() const;

  // The latest picture from the frame copy and its time; lock Frame().CanvasLock().
  const TBitmap& Frame() const { return frame_; }
  int64_t FramePts() const { return framePts_.load(); }

  // Inside Open, after the file was opened: duration in µs, coded picture size (-1
  // without video).
  std::function<void(int64_t duration, int frameWidth, int frameHeight)> OnOpened;
  // Play was pressed (before anything else happens).
  std::function<void()> BeforePlay;
  // Play while stopped: open what should play now.
  std::function<void()> OnPlayFromStop;
  std::function<void()> OnPrevious;
  std::function<void()> OnNext;
  std::function<void()> OnSnapshot;

  QToolButton* PauseButton() const { return imgbtnPause_; }
  QToolButton* PreviousButton() const { return imgbtnPre_; }
  QToolButton* NextButton() const { return imgbtnNext_; }

 signals:
  void FrameArrived();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  struct TWantedSeek {
    uint8_t Flags = kSeekAnyFrame;
    int64_t Target = 0;
  };
  void BuildLayout();
  void SetState(TControlsState state);
  void PlayFromStop();
  void ShowStoppedTimes();
  void SetMuted(bool muted);
  void FileOpened(int64_t duration, int frameWidth, int frameHeight, int& screenWidth, int& screenHeight);
  void PositionReported(int64_t pts);
  void StateReported(TPlayState state);
  void CopyFrame(const TBitmap& picture, int64_t pts);
  int64_t BarTime() const;
  int BarPositionFor(int64_t pts) const;
  int BarPositionAt(const TTrackBar2& bar, int x) const;
  void RequestSeek(uint8_t flags, int64_t target);
  void IssueSeek();

  TVolumeStore& volume_;
  const TPlaybackControlsOptions options_;
  std::unique_ptr<TMediaPlayer> player_;

  // Main thread.
  std::string file_;
  TVideoOutput* output_ = nullptr;
  bool reopenable_ = false;  // file_ opened before, so Play may open it again
  TControlsState state_ = TControlsState::Stopped;
  int64_t duration_ = 0;  // µs
  bool muted_ = false;
  bool loadingVolume_ = false;
  bool barHeld_ = false;                // the left button is down on the seek bar
  std::optional<TWantedSeek> deferred_;  // to ask for once the player took the last seek
  std::optional<int64_t> seekTarget_;    // the last target asked for, until a position follows
  QTimer* seekRetry_;

  TBitmap frame_;                      // written by the video thread under its canvas lock
  std::atomic<int64_t> framePts_{-1};  // the time of frame_
  std::atomic<bool> framePending_{false};

  QToolButton* imgbtnPlay_;
  QToolButton* imgbtnPause_;
  QToolButton* imgbtnStop_;
  QToolButton* imgbtnPre_ = nullptr;
  QToolButton* imgbtnNext_ = nullptr;
  QToolButton* imgbtnSnap_ = nullptr;
  TTrackBar2* trcPreview_;
  QLabel* lblTime_;
  QLabel* lblPTS_;
  QToolButton* imgbtnMute_;
  TTrackBar2* trcVolume_;
};

}  // namespace vemaro
