#pragma once
// The preview panel on the right of the main window: a small player for the jobs in
// the list. The video area (pan1) shows the player's pictures; Play, Pause, Stop,
// Previous, Next and Snapshot drive it; the seek bar (trcPreview) follows and sets the
// playing position, the volume bar (trcVolume) and the mute button keep their
// settings keys; lblTime and lblPTS show the position and the duration. The end of a
// file rewinds it to its first picture and pauses it. In the panel, Space plays or
// pauses and Left/Right seek 5 seconds back or forward.
//
// States (the buttons follow them): stopped (window show, after Stop, after the end of
// a file), playing, paused by the user. Play in the stopped state opens the focused
// row from its start; in the paused state it resumes.
//
// Threads: main thread only. The player's position and state events arrive in the
// main thread through the dispatcher; the player is stopped before the panel goes.
#include <QWidget>
#include <cstdint>
#include <memory>

#include "settings/Settings.h"

class QLabel;
class QToolButton;

namespace vemaro {

class TJobList;
class TJobListView;
class TMediaPlayer;
class TTrackBar2;
class TVideoView;

class TPreviewPanel : public QWidget {
  Q_OBJECT
 public:
  static constexpr int64_t kKeySeekStep = 5000000;  // Left/Right, microseconds

  TPreviewPanel(const TSettings& settings, TJobList& jobs, TJobListView& list, QWidget* parent = nullptr);
  ~TPreviewPanel() override;

  // Binds the player's libraries when they are not bound yet; a failure goes to the
  // hidden log. False when they are not available.
  bool LoadLibraries();
  // The window-show state: Play enabled; Pause, Stop, Snapshot, Previous, Next and the
  // seek bar disabled; volume and mute from the settings file.
  void ApplyWindowShowState();
  // Reads the volume bar and the mute button from the settings file again.
  void ReadVolumeAndMute();
  // Previous is enabled past the first row, Next before the last one.
  void UpdatePreviousNext();

  // The operations behind the controls.
  void Play();
  // Plays the focused row from its start even while another file is paused (the
  // list's double-click).
  void PlayFocusedRow();
  void Pause();
  void Stop();
  void Previous();
  void Next();
  void Snapshot();
  void ToggleMute();
  // Seeks by delta microseconds from the playing position (the Left/Right keys).
  void SeekBy(int64_t delta);
  // At exit: handlers detached, the player stopped with wait.
  void ShutDown();

  TMediaPlayer& Player() const { return *player_; }
  TVideoView* VideoArea() const { return videoView_; }
  bool Muted() const { return muted_; }
  bool UserPaused() const { return userPaused_; }
  bool Stopped() const { return stopped_; }
  bool Seeking() const { return seeking_; }
  int64_t Duration() const { return duration_; }

 signals:
  // A line for the main window's hidden log.
  void LogLine(const QString& line);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildControls();
  void OpenRow(int row);
  void SetMuted(bool muted);
  void ShowButtonStates();
  void ShowStopped();
  void PlayerFileOpen(int64_t duration, int frameWidth, int frameHeight, int& screenWidth, int& screenHeight);
  void PlayerPosition(int64_t pts);
  void PlayerEnd();
  void SeekBarReleased();

  TSettings settings_;
  TJobList& jobs_;
  TJobListView& list_;
  std::unique_ptr<TMediaPlayer> player_;
  TVideoView* videoView_ = nullptr;
  TTrackBar2* trcPreview_ = nullptr;
  TTrackBar2* trcVolume_ = nullptr;
  QLabel* lblTime_ = nullptr;
  QLabel* lblPTS_ = nullptr;
  QToolButton* imgbtnPlay_ = nullptr;
  QToolButton* imgbtnPause_ = nullptr;
  QToolButton* imgbtnStop_ = nullptr;
  QToolButton* imgbtnPre_ = nullptr;
  QToolButton* imgbtnNext_ = nullptr;
  QToolButton* imgbtnSnap_ = nullptr;
  QToolButton* imgbtnMute_ = nullptr;
  bool muted_ = false;
  bool loadingVolume_ = false;
  bool userPaused_ = false;
  bool stopped_ = true;
  bool seeking_ = false;
  int64_t duration_ = 0;
};

}  // namespace vemaro
