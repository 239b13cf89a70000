/*
 * Backs the players' volume store with the settings file; an absent mute key reads 0, not muted.
 */
#include "frontend/logic/SettingsVolumeStore.h"

namespace vemaro {

std::optional<bool> TSettingsVolumeStore::Mute() const {
  switch (settings_.Ini().ReadInteger(kSettingsSection, settings_key::Mute, 0)) {
    case 1: return true;
    case 0: return false;
    default: return std::nullopt;
  }
}

}  // namespace vemaro
