#pragma once
// The per-profile parameters in the two INI files: the profile file (what a profile
// offers: container, extension, option lists, default positions, fallbacks; read only)
// and the settings file (the user's choices, written by the profile settings dialog).
// Both sections are named "formatInfo" + format code.
//
// A key the profile's section of the settings file lacks (the whole section, for a
// profile never confirmed in the settings dialog) reads the profile's delivered choice:
// what the dialog's Default followed by Ok would store, with letterbox as the zoom. So a
// video profile never turns into an audio-only conversion because a key is missing; a
// key that is present keeps its value, even an empty one.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "settings/GlobalObject.h"
#include "settings/IniFile.h"

namespace vemaro {

// "formatInfo" + code in decimal.
std::string ProfileSection(int code);

using TOptionList = std::vector<std::string>;
// Splits a list value at every comma, keeping empty entries; an empty value gives no
// entries; "null" means no list (nothing).
std::optional<TOptionList> SplitOptionList(const std::string& value);

// Label tables (nothing for a label outside the table).
std::optional<std::string> MapVideoEncoderLabel(const std::string& label);  // lower-cased first
std::optional<std::string> MapAudioEncoderLabel(const std::string& label);  // lower-cased first
std::optional<std::string> MapChannelLabel(const std::string& label);       // exact
std::optional<std::string> MapVolumeLabel(const std::string& label);        // "100%" -> "256"
// Zoom box position <-> "paraZoom": 0 "full", 1 "lbox", 2 "pan", 3 "center".
std::optional<std::string> MapZoomPosition(int position);
std::optional<int> ZoomPositionOf(const std::string& zoom);  // exact comparison
// The zoom box's entries in position order.
const std::vector<std::string>& ZoomBoxEntries();

// Keys of the nine list boxes: list key, position key, value key.
struct TOptionBoxKeys {
  const char* list;      // "VideoSize"
  const char* position;  // "iVideoSize"
  const char* value;     // "paraVideoSize" (written mapped for the encoder/channel/volume boxes)
};
// In the order the dialog's Ok writes the position keys.
const std::vector<TOptionBoxKeys>& OptionBoxes();
// The boxes only modern profiles have, written after the nine: the rate-control mode
// ("Quality", "Bitrate"), the quality value (CRF/CQ), the speed ("Faster", "Balanced",
// "Smaller"), the number of passes of the bitrate mode and the fill of a fixed frame.
// Each box's value is the chosen entry's text.
const std::vector<TOptionBoxKeys>& ModernOptionBoxes();

// The state of the dialog's boxes when Ok is pressed.
struct TOptionBoxState {
  int position = -1;  // -1: typed or empty
  std::string text;   // the box's text (the entry's label for list positions)
};
struct TProfileDialogState {
  std::string description;                     // pending display name
  std::map<std::string, TOptionBoxState> box;  // by list key ("VideoSize", ...)
  int zoomPosition = -1;                       // -1: no selection
};

class TProfileStore {
 public:
  TProfileStore(std::string settingsFileName, std::string profileFileName);
  explicit TProfileStore(const TGlobalObject& app);

  const TIniFile& SettingsFile() const { return settings_; }
  const TIniFile& ProfileFile() const { return profile_; }

  // ---- profile file ----
  std::string ReadProfileValue(int code, const std::string& key, const std::string& defaultValue) const;
  std::optional<TOptionList> ReadOptionList(int code, const std::string& key) const;
  int ReadDefaultPosition(int code, const std::string& key) const;  // default 0
  bool HasProfileSection(int code) const;
  std::string Format(int code) const { return ReadProfileValue(code, "Format", "null"); }
  std::string FileExt(int code) const { return ReadProfileValue(code, "FileExt", "mp4"); }

  // ---- settings file ----
  // The user's choice; the caller names the default of its reader, which applies only
  // to keys that have no delivered choice either. An override set on this store wins.
  std::string ReadChoice(int code, const std::string& key, const std::string& defaultValue) const;
  bool WriteChoice(int code, const std::string& key, const std::string& value) const;
  // The profile has its own section in the settings file.
  bool HasUserChoices(int code) const;

  // Replaces one choice for every read through this store (nothing is written).
  void SetOverride(const std::string& key, const std::string& value);
  void ClearOverrides() { overrides_.clear(); }

  // The dialog state that the Default button sets up for a profile.
  TProfileDialogState DefaultDialogState(int code) const;
  // The keys the dialog's Ok writes for a state, in writing order (a key may occur twice:
  // the later value wins). Mapped keys whose label is not in its table are left out.
  std::vector<std::pair<std::string, std::string>> OkWrites(int code, const TProfileDialogState& state) const;
  // Writes OkWrites into the profile's section of the settings file.
  bool WriteDialogState(int code, const TProfileDialogState& state) const;
  // What Default followed by Ok would store (key -> value), except that the zoom is
  // letterbox ("lbox") rather than the Default button's full screen.
  std::map<std::string, std::string> DeliveredChoices(int code) const;

  // The boxes a profile's dialog has: the nine, and for a modern profile its own five.
  std::vector<TOptionBoxKeys> BoxesOf(int code) const;

  // The H.264 extras of the profile file that Ok copies (key, text), in order.
  std::vector<std::pair<std::string, std::string>> H264Extras(int code) const;

 private:
  TIniFile settings_;
  TIniFile profile_;
  std::map<std::string, std::string> overrides_;  // keys lower-cased
};

}  // namespace vemaro
