#include "settings/Settings.h"

#include "settings/GlobalObject.h"

namespace vemaro {

std::string DefaultVideoConverterFolder() {
  return TGlobalObject::GetSpecialFolder(TSpecialFolder::sfVideos) + "videoconverter";
}

std::string UserProfileVideoConverterFolder() {
  return TGlobalObject::GetSpecialFolder(TSpecialFolder::sfHome) + "videoconverter";
}

std::string TSettings::OutPutDir() const {
  return ini_.ReadString(kSettingsSection, settings_key::OutPutDir, DefaultVideoConverterFolder());
}

std::string TSettings::SnapOutPutDir() const {
  return ini_.ReadString(kSettingsSection, settings_key::SnapOutPutDir, DefaultVideoConverterFolder());
}

int TSettings::PreviewVolume() const {
  // A first start (no key) shows 64 as well: a preview that stays silent until the
  // user finds the volume bar looks broken.
  const int v = ini_.ReadInteger(kSettingsSection, settings_key::Volume, 64);
  return (v < 0 || v > 128) ? 64 : v;
}

bool TSettings::SetCurrentProfile(const std::string& name, int code) const {
  return ini_.WriteStrings(kSettingsSection,
                           {{settings_key::FormatName, name}, {settings_key::FormatCode, std::to_string(code)}});
}

}  // namespace vemaro
