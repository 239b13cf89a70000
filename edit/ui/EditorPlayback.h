#pragma once
// The play controls every editor shows under its picture, and the player they drive:
// Play, Pause, Stop, the seek bar (trcPreview), the time labels (lblTime, lblPTS),
// the volume bar (trcVolume) and the mute button (imgbtnMute). The volume and mute
// choices are the settings file's "volume" and "mute" keys, shared with the main
// window's preview.
//
// Playing: Open starts the file; at its end the player rewinds to the first picture
// and pauses, and Play resumes from there; Stop ends playback and Play opens the file
// again. A file that cannot be opened leaves the play controls disabled.
//
// Threads: the widgets and the player's operations belong to the main thread. The
// player's notifications arrive on the main thread (through the dispatcher) or are
// queued to it. With the hook on, every picture is copied into Frame() on the
// player's video thread under the frame's canvas lock, and FrameArrived is queued to
// the main thread (at most one pending at a time); nothing on the video thread waits
// for the main thread.
#include <QWidget>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/core/Bitmap.h"
#include "player/MediaPlayer.h"
#include "settings/Settings.h"

class QLabel;
class QToolButton;

namespace vemaro {

class TTrackBar2;

class TEditorPlayback : public QWidget {
  Q_OBJECT
 public:
  TEditorPlayback(const TSettings& settings, QWidget* parent = nullptr);
  ~TEditorPlayback() override;

  TMediaPlayer& Player() { return *player_; }
  // Copy every picture into Frame() (the crop and watermark previews need it).
  void SetFrameCopy(bool on);

  // Opens the file and plays it into output. False when it cannot be played.
  bool Open(const std::string& file, TVideoOutput* output);
  // Stops playback and waits for its end (the dialog closes or the user pressed Stop).
  void Stop();
  // Stops for good: the owner is going away, so nothing is reported to it any more.
  void Shutdown();
  void Play();
  void Pause();
  // Seeks to a time in microseconds, not waiting.
  void SeekTo(int64_t microseconds);

  bool IsOpen() const { return state_ != TPreviewState::Stopped; }
  bool IsPaused() const { return state_ == TPreviewState::Paused; }
  int64_t Duration() const { return duration_; }
  int64_t DurationSeconds() const;

  // The latest picture from the hook and its time; lock Frame().CanvasLock() to read.
  const TBitmap& Frame() const { return frame_; }
  int64_t FramePts() const { return framePts_.load(); }

  // Called after the file was opened (inside Open): duration in µs, coded picture
  // size (-1 without video).
  std::function<void(int64_t duration, int frameWidth, int frameHeight)> OnOpened;
  // Called with every position report, µs.
  std::function<void(int64_t pts)> OnPositionChanged;

  QToolButton* PlayButton() const { return imgbtnPlay_; }
  QToolButton* PauseButton() const { return imgbtnpause_; }
  QToolButton* StopButton() const { return imgbtnStop_; }
  TTrackBar2* SeekBar() const { return trcPreview_; }
  TTrackBar2* VolumeBar() const { return trcVolume_; }

 signals:
  void FrameArrived();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  enum class TPreviewState { Stopped, Playing, Paused };
  void SetState(TPreviewState state);
  void FileOpened(int64_t duration, int frameWidth, int frameHeight);
  void PositionReported(int64_t pts);
  void StateReported(TPlayState state);
  void ResetTimes();

  TSettings settings_;
  std::unique_ptr<TMediaPlayer> player_;
  std::string file_;
  TVideoOutput* output_ = nullptr;
  TPreviewState state_ = TPreviewState::Stopped;  // main thread
  int64_t duration_ = 0;                          // main thread, µs
  bool seeking_ = false;                          // main thread: the seek bar is held

  TBitmap frame_;                      // written by the video thread under its canvas lock
  std::atomic<int64_t> framePts_{-1};  // the time of frame_
  std::atomic<bool> framePending_{false};

  QToolButton* imgbtnPlay_;
  QToolButton* imgbtnpause_;
  QToolButton* imgbtnStop_;
  TTrackBar2* trcPreview_;
  QLabel* lblTime_;
  QLabel* lblPTS_;
  QToolButton* imgbtnMute_;
  TTrackBar2* trcVolume_;
};

// A video output that shows nothing: for editors that draw the pictures they get from
// the hook themselves. It reports a fixed area size to the player.
class TDiscardingOutput final : public TVideoOutput {
 public:
  TDiscardingOutput(int width, int height) : width_(width), height_(height) {}
  int ScreenWidth() const override { return width_; }
  int ScreenHeight() const override { return height_; }
  void ShowPicture(const TVideoPicture&, const TDisplayRect&, int, int) override {}
  void Clear() override {}

 private:
  int width_;
  int height_;
};

}  // namespace vemaro
