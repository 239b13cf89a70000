#pragma once
// Converts a player picture (TVideoPicture) into a 24-bit BGR bitmap of a given size:
// the one conversion every video output uses, so the window and `vemaro-cli play`
// spend the same work on each picture. Keeps its swscale context between calls and
// rebuilds it only when the sizes or the format change.
//
// Threads: one scaler belongs to one thread at a time (the player's play thread in an
// output's ShowPicture); it has no locks of its own.
#include <memory>

#include "engine/core/Bitmap.h"
#include "player/VideoOutput.h"

namespace vemaro {

class TPictureScaler {
 public:
  TPictureScaler();
  ~TPictureScaler();
  TPictureScaler(const TPictureScaler&) = delete;
  TPictureScaler& operator=(const TPictureScaler&) = delete;

  // Sizes target to width x height and fills it with picture scaled to that size.
  // The caller holds target's canvas lock when another thread may read it. Returns
  // false (target left empty) when the sizes are not positive or swscale refuses them.
  bool Scale(const TVideoPicture& picture, int width, int height, TBitmap& target);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vemaro
