#include "settings/FolderRules.h"

#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "settings/GlobalObject.h"
#include "settings/UiServices.h"

namespace fs = std::filesystem;

namespace vemaro {

std::string ReplaceUnwritableFolder(const TSettings& settings, const std::string& key) {
  const std::string byDefault = DefaultVideoConverterFolder();
  std::string folder = settings.Ini().ReadString(kSettingsSection, key, byDefault);
  // The default folder (inside the XDG videos folder) is made on first use, so a home
  // without ~/Videos still gets it; a folder the user chose is only tested.
  if (folder == byDefault) {
    std::error_code ec;
    fs::create_directories(folder, ec);
  }
  if (TGlobalObject::CanWriteToFolder(folder)) return folder;
  std::string replacement = UserProfileVideoConverterFolder();
  settings.Ini().WriteString(kSettingsSection, key, replacement);
  return replacement;
}

std::string FolderWriteProblem(const std::string& folder) {
  std::string probe = (folder.empty() || folder.back() != '/' ? folder + "/" : folder) + "DAXXXXXX";
  const int fd = ::mkstemp(probe.data());
  if (fd < 0) return std::string(std::strerror(errno)) + ": " + folder;
  ::close(fd);
  ::unlink(probe.c_str());
  return {};
}

std::string CannotCreateFolderMessage(const std::string& folder) {
  return "Cannot create output directory: " + folder + ". It will create default directory " +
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
    // The message promises the default folder: it is what the operation then uses,
    // unless it cannot be made either.
    ShowWarning(CannotCreateFolderMessage(folder));
    std::string fallback = DefaultVideoConverterFolder();
    fs::create_directories(fallback, ec);
    settings.Ini().WriteString(kSettingsSection, key, fallback);
    if (fs::is_directory(fallback, ec)) folder = fallback;
  }
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

}  // namespace vemaro
