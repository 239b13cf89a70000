#pragma once
// The preview panel on the right of the main window: a small player for the jobs in
// the list. The video area (pan1) shows the player's pictures; under it the playback
// controls (player/ui/PlaybackControls.h) with Previous, Next and Snapshot: the seek
// bar (trcPreview) counts pixels of its width, the volume bar (trcVolume) and the mute
// button keep their settings keys; lblTime and lblPTS show the position and the
// duration. The end of a file rewinds it to its first picture, holds it there and
// shows the stopped state. In the panel, Space plays or pauses and Left/Right seek 5
// seconds back or forward.
//
// States (the buttons follow them): stopped (window show, after Stop, after the end of
// a file), playing, paused by the user. Play in the stopped state opens the focused
// row from its start, with the sound and the subtitles the job chose (its Tracks);
// in the paused state it resumes. After the end of a file the duration stays shown and Snapshot saves the held first picture. A file that cannot
// be played leaves the panel stopped and says why (CannotPlay).
//
// Threads: main thread only. The player's position and state events arrive in the
// main thread through the dispatcher; the player is stopped before the panel goes.
#include <QWidget>
#include <cstdint>

#include "frontend/logic/SettingsVolumeStore.h"
#include "player/ui/PlaybackControls.h"
#include "settings/Settings.h"

namespace vemaro {

class TJobList;
struct TlvFilesRecord;
class TJobListView;
class TMediaPlayer;
class TVideoView;

class TPreviewPanel : public QWidget {
  Q_OBJECT
 public:
  static constexpr int64_t kKeySeekStep = TPlaybackControls::kKeySeekStep;

  TPreviewPanel(const TSettings& settings, TJobList& jobs, TJobListView& list, QWidget* parent = nullptr);
  ~TPreviewPanel() override;

  // Binds the player's libraries when they are not bound yet; a failure goes to the
  // hidden log. False when they are not available.
  bool LoadLibraries();
  // The window-show state: Play enabled; Pause, Stop, Snapshot, Previous, Next and the
  // seek bar disabled; volume and mute from the settings file.
  void ApplyWindowShowState();
  // Reads the volume bar and the mute button from the settings file again.
  void ReadVolumeAndMute() { controls_->ReadVolumeAndMute(); }
  // Previous is enabled past the first row, Next before the last one.
  void UpdatePreviousNext();

  // The operations behind the controls.
  void Play() { controls_->Play(); }
  // Plays the focused row from its start even while another file is paused (the
  // list's double-click).
  void PlayFocusedRow();
  void Pause() { controls_->Pause(); }
  void Stop() { controls_->Stop(); }
  void Previous();
  void Next();
  void Snapshot();
  void ToggleMute() { controls_->ToggleMute(); }
  // Seeks by delta microseconds from the playing position (the Left/Right keys).
  void SeekBy(int64_t delta) { controls_->SeekBy(delta); }
  // At exit: handlers detached, the player stopped with wait.
  void ShutDown() { controls_->Shutdown(); }

  TMediaPlayer& Player() const { return controls_->Player(); }
  TPlaybackControls& Controls() const { return *controls_; }
  TVideoView* VideoArea() const { return videoView_; }
  bool Muted() const { return controls_->Muted(); }
  bool UserPaused() const { return controls_->State() == TControlsState::Paused; }
  bool Stopped() const { return controls_->LooksStopped(); }
  bool Seeking() const { return controls_->Seeking(); }
  int64_t Duration() const { return controls_->Duration(); }

 signals:
  // A line for the main window's hidden log.
  void LogLine(const QString& line);
  // A row could not be played: why, for the main window's status line.
  void CannotPlay(const QString& reason);

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void OpenFocusedRow();
  void OpenRow(int row);
  void ChooseTracks(const TlvFilesRecord& job);
  void FileOpened(int64_t duration, int frameWidth, int frameHeight);

  TSettings settings_;
  TSettingsVolumeStore volumeStore_;
  TJobList& jobs_;
  TJobListView& list_;
  TVideoView* videoView_ = nullptr;
  TPlaybackControls* controls_ = nullptr;
};

}  // namespace vemaro
