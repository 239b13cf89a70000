#pragma once
// Section "settings" of the settings file: every key with its default. Readers that
// use a different default for the same key pass it themselves (see the comments).
#include <string>

#include "settings/IniFile.h"

namespace vemaro {

inline constexpr const char* kSettingsSection = "settings";

namespace settings_key {
inline constexpr const char* OutPutDir = "OutPutDir";
inline constexpr const char* SnapOutPutDir = "SnapOutPutDir";
inline constexpr const char* SnapFullSize = "snapFullSize";
inline constexpr const char* SnapSmallSize = "snapSmallSize";
inline constexpr const char* SnapBmp = "snapBmp";
inline constexpr const char* SnapJpg = "snapJpg";
inline constexpr const char* JpgCmp = "jpgCmp";
inline constexpr const char* Priority = "priority";
inline constexpr const char* Volume = "volume";
inline constexpr const char* Mute = "mute";
inline constexpr const char* FormatName = "FormatName";
inline constexpr const char* FormatCode = "FormatCode";
inline constexpr const char* KeepJobList = "keepJobList";
inline constexpr const char* PreferredAudioLanguage = "PreferredAudioLanguage";
}  // namespace settings_key

// The platform's stand-in for "c:\videoconverter": the XDG videos folder + "/videoconverter".
std::string DefaultVideoConverterFolder();
// The stand-in for USERPROFILE + "\videoconverter": $HOME/videoconverter.
std::string UserProfileVideoConverterFolder();

inline constexpr const char* kDefaultFormatName = "Apple iPod Video MPEG-4 Movie (*.mp4)";
// What a first start (no FormatCode stored yet) uses: the modern MP4 H.264/AAC profile
// at the source's size. A settings file that holds a FormatCode keeps its choice.
inline constexpr int kFirstStartFormatCode = 3000;
inline constexpr const char* kFirstStartFormatName = "MP4 H.264/AAC - Source Size (*.mp4)";

// Typed access to section "settings" of one settings file.
class TSettings {
 public:
  explicit TSettings(std::string settingsFileName) : ini_(std::move(settingsFileName)) {}
  const TIniFile& Ini() const { return ini_; }

  std::string OutPutDir() const;      // default DefaultVideoConverterFolder()
  std::string SnapOutPutDir() const;  // default DefaultVideoConverterFolder()
  bool SnapFullSize() const { return ini_.ReadInteger(kSettingsSection, settings_key::SnapFullSize, 1) != 0; }
  bool SnapSmallSize() const { return ini_.ReadInteger(kSettingsSection, settings_key::SnapSmallSize, 1) != 0; }
  bool SnapBmp() const { return ini_.ReadInteger(kSettingsSection, settings_key::SnapBmp, 1) != 0; }
  bool SnapJpg() const { return ini_.ReadInteger(kSettingsSection, settings_key::SnapJpg, 1) != 0; }
  int JpgCmp() const { return ini_.ReadInteger(kSettingsSection, settings_key::JpgCmp, 30); }
  int Priority() const { return ini_.ReadInteger(kSettingsSection, settings_key::Priority, 1); }
  // The stored volume as is (0..128 expected; default 0).
  int Volume() const { return ini_.ReadInteger(kSettingsSection, settings_key::Volume, 0); }
  // The volume the preview shows: no key or a stored value outside 0..128 shows as 64.
  int PreviewVolume() const;
  bool Mute() const { return ini_.ReadInteger(kSettingsSection, settings_key::Mute, 0) != 0; }
  // The stored name; without a stored FormatCode (a first start) the first-start
  // profile's name, else kDefaultFormatName.
  std::string FormatName() const {
    return ini_.ReadString(kSettingsSection, settings_key::FormatName,
                           HasFormatCode() ? kDefaultFormatName : kFirstStartFormatName);
  }
  // FormatCode as a conversion reads it: kFirstStartFormatCode on a first start.
  int FormatCode() const {
    return ini_.ReadInteger(kSettingsSection, settings_key::FormatCode, kFirstStartFormatCode);
  }
  bool HasFormatCode() const { return ini_.ReadValue(kSettingsSection, settings_key::FormatCode).has_value(); }
  // "Keep the job list between runs" (default off: a list only comes back after a crash).
  bool KeepJobList() const { return ini_.ReadInteger(kSettingsSection, settings_key::KeepJobList, 0) != 0; }
  // "Preferred audio language": the language code whose first audio track a job takes
  // by default (empty: the source's default track).
  std::string PreferredAudioLanguage() const {
    return ini_.ReadString(kSettingsSection, settings_key::PreferredAudioLanguage, "");
  }

  bool SetOutPutDir(const std::string& v) const { return ini_.WriteString(kSettingsSection, settings_key::OutPutDir, v); }
  bool SetSnapOutPutDir(const std::string& v) const {
    return ini_.WriteString(kSettingsSection, settings_key::SnapOutPutDir, v);
  }
  bool SetSnapFullSize(bool v) const { return ini_.WriteBool(kSettingsSection, settings_key::SnapFullSize, v); }
  bool SetSnapSmallSize(bool v) const { return ini_.WriteBool(kSettingsSection, settings_key::SnapSmallSize, v); }
  bool SetSnapBmp(bool v) const { return ini_.WriteBool(kSettingsSection, settings_key::SnapBmp, v); }
  bool SetSnapJpg(bool v) const { return ini_.WriteBool(kSettingsSection, settings_key::SnapJpg, v); }
  bool SetJpgCmp(int v) const { return ini_.WriteInteger(kSettingsSection, settings_key::JpgCmp, v); }
  bool SetPriority(int v) const { return ini_.WriteInteger(kSettingsSection, settings_key::Priority, v); }
  bool SetVolume(int v) const { return ini_.WriteInteger(kSettingsSection, settings_key::Volume, v); }
  bool SetMute(bool v) const { return ini_.WriteBool(kSettingsSection, settings_key::Mute, v); }
  bool SetKeepJobList(bool v) const { return ini_.WriteBool(kSettingsSection, settings_key::KeepJobList, v); }
  bool SetPreferredAudioLanguage(const std::string& v) const {
    return ini_.WriteString(kSettingsSection, settings_key::PreferredAudioLanguage, v);
  }
  // The current profile: display name and format code, written together.
  bool SetCurrentProfile(const std::string& name, int code) const;

 private:
  TIniFile ini_;
};

}  // namespace vemaro
