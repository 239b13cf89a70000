/*
 * Validates a folder picked in the chooser, warns about an unusable one, stores the result under
 * the given settings key and returns the new box text.
 */
#include "frontend/FolderChoice.h"

#include "settings/GlobalObject.h"
#include "settings/UiServices.h"

namespace vemaro {

namespace {
// Trims only blanks, not tabs or newlines; an all-blank string gives an empty one.
std::string Trimmed(const std::string& s) {
  const size_t b = s.find_first_not_of(' ');
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(' ') - b + 1);
}
}  // namespace

std::optional<std::string> ApplyChosenFolder(const TSettings& settings, const std::string& key,
                                             const std::string& chosen, const std::string& boxText) {
  // Nothing chosen, or the folder the box already shows, leaves the box and the settings
  // untouched.
  if (chosen.empty() || chosen == boxText) return std::nullopt;
  if (chosen.size() < 4) {
    ShowWarning("The path " + chosen + " is not a valid directory.");
    return std::nullopt;
  }
  std::string folder = chosen;
  if (!TGlobalObject::CanWriteToFolder(folder)) {
    ShowWarning("You are logged in as " + Trimmed(TGlobalObject::GetLoginName()) +
                ". You don't have permission to write to directory: " + folder);
    folder = UserProfileVideoConverterFolder();
  }
  settings.Ini().WriteString(kSettingsSection, key, folder);
  return folder;
}

}  // namespace vemaro
