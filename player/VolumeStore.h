#pragma once
// Where a host keeps the volume and mute choice of its player between runs (the
// settings file's "volume" and "mute" keys for the program's players). The playback
// controls read and write the choice only through this.
#include <optional>

namespace vemaro {

class TVolumeStore {
 public:
  virtual ~TVolumeStore() = default;
  // The stored mixing volume, 0..128.
  virtual int Volume() const = 0;
  // The stored mute choice; nothing when the stored value means neither.
  virtual std::optional<bool> Mute() const = 0;
  virtual void SetVolume(int volume) = 0;
  virtual void SetMute(bool mute) = 0;
};

}  // namespace vemaro
