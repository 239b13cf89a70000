/*
 * Works out the program's folders and files from the environment, the password database and the
 * running executable, and holds the application-wide names in TGlobalObject. Folder helpers end
 * known paths with "/" through WithSlash and leave unknown ones empty, so callers append file
 * names directly. Nothing is cached: each call reads the environment again.
 */
#include "settings/GlobalObject.h"

#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "settings/Version.h"

namespace fs = std::filesystem;

namespace vemaro {

namespace {

std::string WithSlash(std::string p) {
  if (!p.empty() && p.back() != '/') p += '/';
  return p;
}

std::string EnvOrEmpty(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

std::string HomeFolder() {
  std::string home = EnvOrEmpty("HOME");
  if (home.empty()) {
    // Without $HOME, the effective user's password entry gives the home folder; the result may
    // still be empty.
    if (const passwd* pw = ::getpwuid(::geteuid())) home = pw->pw_dir ? pw->pw_dir : "";
  }
  return home;
}

// One entry of ~/.config/user-dirs.dirs (as xdg-user-dir reads it), e.g.
// XDG_VIDEOS_DIR="$HOME/Videos"; else $HOME/fallback.
std::string XdgUserDir(const std::string& name, const std::string& fallback) {
  std::string home = HomeFolder();
  std::string config = EnvOrEmpty("XDG_CONFIG_HOME");
  if (config.empty()) config = home + "/.config";
  std::ifstream in(config + "/user-dirs.dirs");
  std::string line;
  const std::string prefix = "XDG_" + name + "_DIR=";
  while (std::getline(in, line)) {
    // The first matching line wins if its value is an absolute path once the quotes are removed
    // and a leading $HOME is expanded; relative values are skipped.
    if (line.rfind(prefix, 0) != 0) continue;
    std::string v = line.substr(prefix.size());
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
    if (v.rfind("$HOME", 0) == 0) v = home + v.substr(5);
    if (!v.empty() && v.front() == '/') return v;
  }
  // Without a home folder there is no fallback either, so GetSpecialFolder reports the folder as
  // unknown.
  return home.empty() ? std::string() : home + "/" + fallback;
}

}  // namespace

std::string AppDataFolder() {
  std::string dir = EnvOrEmpty("VEMARO_CONFIG_DIR");
  if (dir.empty()) {
    std::string xdg = EnvOrEmpty("XDG_CONFIG_HOME");
    dir = !xdg.empty() ? xdg + "/vemaro" : HomeFolder() + "/.config/vemaro";
  }
  return WithSlash(dir);
}

std::string ProgramFolder() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  // When the link cannot be read, the working directory stands in for the program's folder.
  if (ec) return "./";
  return WithSlash(exe.parent_path().string());
}

// Searched in order: the configuration folder, beside the program, then ../share/vemaro beside it;
// when none holds the file, the path beside the program is returned even though it does not exist.
std::string DefaultProfileFileName() {
  const std::string name = "vemaroaviformat.ini";
  std::error_code ec;
  std::string own = AppDataFolder() + name;
  if (fs::is_regular_file(own, ec)) return own;
  std::string beside = ProgramFolder() + name;
  if (fs::is_regular_file(beside, ec)) return beside;
  // An installed program keeps its data under ../share/vemaro.
  std::string shared = ProgramFolder() + "../share/vemaro/" + name;
  if (fs::is_regular_file(shared, ec)) return fs::weakly_canonical(shared, ec).string();
  return beside;
}

TGlobalObject::TGlobalObject()
    : helpAddress_("https://vemaro.example.org/help/"),
      settingsFileName_(AppDataFolder() + "vemaroaviconverter.ini"),
      profileFileName_(DefaultProfileFileName()),
      appName_(kProductName),
      appVersion_(" ver 1.90 "),
      websiteAddress_("https://vemaro.example.org/") {}

void TGlobalObject::SetHelpAddress(const std::string& v) {
  if (!v.empty()) helpAddress_ = v;
}
void TGlobalObject::SetSettingsFileName(const std::string& v) {
  if (v.size() > 3) settingsFileName_ = v;
}
void TGlobalObject::SetProfileFileName(const std::string& v) {
  if (v.size() > 3) profileFileName_ = v;
}
void TGlobalObject::SetAppName(const std::string& v) {
  if (!v.empty()) appName_ = v;
}
void TGlobalObject::SetAppVersion(const std::string& v) {
  if (!v.empty()) appVersion_ = v;
}
void TGlobalObject::SetWebsiteAddress(const std::string& v) {
  if (!v.empty()) websiteAddress_ = v;
}

std::string FormatFileVersionText(unsigned major, unsigned minor, unsigned release, unsigned build) {
  // Each part keeps its low 16 bits, so 70000 becomes 4464; minor, release and build run together
  // with no separator.
  return " " + std::to_string(major & 0xFFFF) + "." + std::to_string(minor & 0xFFFF) +
         std::to_string(release & 0xFFFF) + std::to_string(build & 0xFFFF) + " ";
}

std::string ProgramVersion() {
  std::string version = std::to_string(VEMARO_VERSION_MAJOR) + "." + std::to_string(VEMARO_VERSION_MINOR) + "." +
                        std::to_string(VEMARO_VERSION_RELEASE);
  if (VEMARO_VERSION_BUILD != 0) version += "." + std::to_string(VEMARO_VERSION_BUILD);
  return version;
}

std::string TGlobalObject::GetFileVersionText() {
  return FormatFileVersionText(VEMARO_VERSION_MAJOR, VEMARO_VERSION_MINOR, VEMARO_VERSION_RELEASE,
                               VEMARO_VERSION_BUILD);
}

bool TGlobalObject::CanWriteToFolder(const std::string& folder) {
  // An empty folder would make the template relative to the working directory, so it is refused.
  if (folder.empty()) return false;
  std::string templ = WithSlash(folder) + "DAXXXXXX";
  // mkstemp replaces the six X characters and creates the file exclusively, so an existing file is
  // never touched.
  int fd = ::mkstemp(templ.data());
  if (fd < 0) return false;
  ::close(fd);
  return ::unlink(templ.c_str()) == 0;
}

std::string TGlobalObject::GetLoginName() {
  // The effective user's account name, else $USER, which may be empty.
  if (const passwd* pw = ::getpwuid(::geteuid()); pw && pw->pw_name) return pw->pw_name;
  return EnvOrEmpty("USER");
}

std::string TGlobalObject::GetSpecialFolder(TSpecialFolder folder) {
  switch (folder) {
    case TSpecialFolder::sfCommonAppData: return AppDataFolder();
    case TSpecialFolder::sfHome: return WithSlash(HomeFolder());
    case TSpecialFolder::sfVideos: return WithSlash(XdgUserDir("VIDEOS", "Videos"));
    case TSpecialFolder::sfDesktop: return WithSlash(XdgUserDir("DESKTOP", "Desktop"));
    case TSpecialFolder::sfDocuments: return WithSlash(XdgUserDir("DOCUMENTS", "Documents"));
    case TSpecialFolder::sfTemp: {
      std::error_code ec;
      // On failure the path is empty, and WithSlash keeps it empty.
      return WithSlash(fs::temp_directory_path(ec).string());
    }
  }
  return {};
}

std::string TGlobalObject::RightChars(const std::string& text, int n) {
  // E.g. ("abcdef", 2) gives "ef"; n of 6 or more gives the whole text.
  if (n <= 0) return {};
  if (static_cast<size_t>(n) >= text.size()) return text;
  return text.substr(text.size() - static_cast<size_t>(n));
}

}  // namespace vemaro
