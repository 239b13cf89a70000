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
  int v = Volume();
  return (v < 0 || v > 128) ? 64 : v;
}

bool TSettings::SetCurrentProfile(const std::string& name, int code) const {
  return ini_.WriteStrings(kSettingsSection,
                           {{settings_key::FormatName, name}, {settings_key::FormatCode, std::to_string(code)}});
}

}  // namespace vemaro
