// The settings file and the profile file as any bytes: every typed setting, and the
// profile store's readings for the profiles whose sections the bytes name. The input
// is the settings file, a NUL byte, then the profile file (without a NUL, both are
// the same bytes).
#include <cstdint>
#include <cstring>
#include <fstream>
#include <set>

#include "profiles/Catalogue.h"
#include "profiles/ProfileStore.h"
#include "settings/Settings.h"
#include "fuzz/FuzzSupport.h"

namespace {

// The format codes of the "formatInfo" sections the text names (two at most: every
// reading opens the file again).
std::set<int> NamedCodes(const std::string& text) {
  std::set<int> codes;
  const std::string tag = "formatinfo";
  std::string lower = text;
  for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
  for (size_t at = lower.find(tag); at != std::string::npos && codes.size() < 2; at = lower.find(tag, at + 1)) {
    int code = 0, digits = 0;
    for (size_t i = at + tag.size(); i < lower.size() && std::isdigit(static_cast<unsigned char>(lower[i])) && digits < 5;
         ++i, ++digits)
      code = code * 10 + (lower[i] - '0');
    if (digits > 0) codes.insert(code);
  }
  return codes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vemaro;
  const std::string all(reinterpret_cast<const char*>(data), size);
  const size_t split = all.find('\0');
  const std::string settingsText = split == std::string::npos ? all : all.substr(0, split);
  const std::string profileText = split == std::string::npos ? all : all.substr(split + 1);
  const fuzz::TMemoryFile settingsFile(reinterpret_cast<const uint8_t*>(settingsText.data()), settingsText.size());
  const fuzz::TMemoryFile profileFile(reinterpret_cast<const uint8_t*>(profileText.data()), profileText.size());

  const TSettings settings(settingsFile.Path());
  (void)settings.SnapFullSize(), (void)settings.SnapSmallSize(), (void)settings.SnapBmp(), (void)settings.SnapJpg();
  (void)settings.JpgCmp(), (void)settings.Priority(), (void)settings.Volume(), (void)settings.PreviewVolume();
  (void)settings.Mute(), (void)settings.FormatName(), (void)settings.FormatCode(), (void)settings.KeepJobList();
  for (const auto& [key, value] : settings.Ini().ReadSection(kSettingsSection)) (void)settings.Ini().ReadBool(kSettingsSection, key, false);

  TProfileStore store(settingsFile.Path(), profileFile.Path());
  std::set<int> codes = NamedCodes(settingsText);
  codes.merge(NamedCodes(profileText));
  for (int code : codes) {
    if (!FindProfileByCode(code)) continue;
    (void)store.HasProfileSection(code), (void)store.HasUserChoices(code);
    (void)store.Format(code), (void)store.FileExt(code);
    for (const TOptionBoxKeys& box : OptionBoxes()) {
      (void)store.ReadOptionList(code, box.list);
      (void)store.ReadDefaultPosition(code, box.position);
      (void)store.ReadChoice(code, box.value, "");
    }
    const TProfileDialogState state = store.DefaultDialogState(code);
    (void)store.OkWrites(code, state);
    (void)store.DeliveredChoices(code);
    (void)store.H264Extras(code);
  }
  return 0;
}
