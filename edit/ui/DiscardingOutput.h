#pragma once
// A video output that shows nothing: for editors that draw the pictures they get from
// the player's frame copy themselves. It reports a fixed area size to the player.
#include "player/VideoOutput.h"

namespace vemaro {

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
