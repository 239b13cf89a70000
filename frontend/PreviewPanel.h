#pragma once
// The preview panel on the right of the main window: the video area (pan1), the play,
// pause, stop, previous, next, snapshot and mute buttons, the seek and volume bars and
// the two time labels. The volume bar and the mute button keep their settings keys;
// playing is wired by the player.
#include <QWidget>

#include "settings/Settings.h"

class QFrame;
class QLabel;
class QSlider;
class QToolButton;

namespace vemaro {

class TPreviewPanel : public QWidget {
  Q_OBJECT
 public:
  TPreviewPanel(const TSettings& settings, QWidget* parent = nullptr);

  // The window-show state: Play enabled; Pause, Stop, Snapshot, Previous, Next and the
  // seek bar disabled; volume and mute from the settings file.
  void ApplyWindowShowState();
  // Reads the volume bar and the mute button from the settings file again.
  void ReadVolumeAndMute();
  bool Muted() const { return muted_; }

  QFrame* VideoArea() const { return pan1_; }

 private:
  void SetMuted(bool muted);

  TSettings settings_;
  QFrame* pan1_;
  QSlider* trcPreview_;
  QSlider* trcVolume_;
  QLabel* lblTime_;
  QLabel* lblPTS_;
  QToolButton* imgbtnPlay_;
  QToolButton* imgbtnPause_;
  QToolButton* imgbtnStop_;
  QToolButton* imgbtnPre_;
  QToolButton* imgbtnNext_;
  QToolButton* imgbtnSnap_;
  QToolButton* imgbtnMute_;
  bool muted_ = false;
  bool loading_ = false;
};

}  // namespace vemaro
