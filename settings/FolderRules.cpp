#include "settings/FolderRules.h"

#include <filesystem>

#include "settings/GlobalObject.h"
#include "settings/UiServices.h"

namespace fs = std::filesystem;

namespace vemaro {

std::string ReplaceUnwritableFolder(const TSettings& settings, const std::string& key) {
  std::string folder = settings.Ini().ReadString(kSettingsSection, key, DefaultVideoConverterFolder());
  if (TGlobalObject::CanWriteToFolder(folder)) return folder;
  std::string replacement = UserProfileVideoConverterFolder();
  settings.Ini().WriteString(kSettingsSection, key, replacement);
  return replacement;
}

std::string CannotCreateFolderMessage(const std::string& folder) {
  return "Cannot create output directory:" + folder + ".It will create default directory " +
         DefaultVideoConverterFolder() + "!";
}

std::string ApplyDefaultFolderRule(const TSettings& settings, const std::string& key) {
  std::string folder = settings.Ini().ReadString(kSettingsSection, key, DefaultVideoConverterFolder());
  std::error_code ec;
  bool usable = !folder.empty() && (fs::is_directory(folder, ec) || fs::create_directories(folder, ec));
  if (!usable) {
    // create_directories can report false for an existing folder; look again.
    usable = !folder.empty() && fs::is_directory(folder, ec);
  }
  if (!usable) {
    ShowWarning(CannotCreateFolderMessage(folder));
    std::string fallback = DefaultVideoConverterFolder();
    fs::create_directories(fallback, ec);
    settings.Ini().WriteString(kSettingsSection, key, fallback);
  }
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

}  // namespace vemaro
