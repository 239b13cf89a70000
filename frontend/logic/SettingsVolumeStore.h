#pragma once
// The players' volume and mute choice in the settings file: "volume" (a value outside
// 0..128, or none, reads as 64) and "mute" (1 muted, 0 not muted; any other value
// means neither, so the mute button stays as it is).
#include "player/VolumeStore.h"
#include "settings/Settings.h"

namespace vemaro {

class TSettingsVolumeStore final : public TVolumeStore {
 public:
  explicit TSettingsVolumeStore(const TSettings& settings) : settings_(settings) {}
  int Volume() const override { return settings_.PreviewVolume(); }
  std::optional<bool> Mute() const override;
  void SetVolume(int volume) override { settings_.SetVolume(volume); }
  void SetMute(bool mute) override { settings_.SetMute(mute); }

 private:
  TSettings settings_;
};

}  // namespace vemaro
