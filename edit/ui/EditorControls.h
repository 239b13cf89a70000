#pragma once
// The play controls under an editor's picture: one row, the seek bar in whole seconds
// of the file, the end of the file held at its first picture (Play goes on from
// there), and the volume and mute of the store the editor gives.
#include <QToolButton>

#include "player/ui/PlaybackControls.h"
#include "settings/GlobalObject.h"

namespace vemaro {

inline TPlaybackControls* NewEditorControls(TVolumeStore& volume, QWidget* parent) {
  TPlaybackControlsOptions options;
  options.LibraryFolder = ProgramFolder() + "LibAV";
  auto* controls = new TPlaybackControls(volume, options, parent);
  controls->PauseButton()->setObjectName(QStringLiteral("imgbtnpause"));
  return controls;
}

}  // namespace vemaro
