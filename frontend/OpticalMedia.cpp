/*
 * Decides whether a folder lies on an optical disc by reading mount-table text in the
 * /proc/self/mountinfo layout line by line. Among the mounts whose mount point contains the
 * folder, the one with the longest mount point decides. That mount counts as optical for an
 * iso9660 or udf file system, or for a read-only mount from a device path with an optical-drive
 * prefix. Mount points are unescaped before they are compared. The one-argument overload reads the
 * running system's table and hands it to the two-argument one.
 */
#include "frontend/OpticalMedia.h"

#include <fstream>
#include <sstream>
#include <vector>

namespace vemaro {

namespace {

// mountinfo escapes blanks and a few other characters as octal "\ooo".
std::string Unescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // A backslash followed by three octal digits becomes the byte with that octal value; any other
    // backslash is copied as it stands.
    if (s[i] == '\\' && i + 3 < s.size()) {
      const std::string oct = s.substr(i + 1, 3);
      if (oct.size() == 3 && oct.find_first_not_of("01234567") == std::string::npos) {
        out += char(std::stoi(oct, nullptr, 8));
        // Together with the loop's ++i, this skips the backslash and its three digits.
        i += 3;
        continue;
      }
    }
    out += s[i];
  }
  return out;
}

bool IsUnder(const std::string& folder, const std::string& mountPoint) {
  // The root mount contains every absolute path.
  if (mountPoint == "/") return !folder.empty() && folder[0] == '/';
  if (folder.compare(0, mountPoint.size(), mountPoint) != 0) return false;
  // The match must end at a path boundary: "/mnt/cd" contains "/mnt/cd" and "/mnt/cd/x" but not
  // "/mnt/cdrom".
  return folder.size() == mountPoint.size() || folder[mountPoint.size()] == '/';
}

// rfind(prefix, 0) == 0 is a starts-with test on the mount source.
bool IsOpticalDevice(const std::string& source) {
  for (const char* prefix : {"/dev/sr", "/dev/scd", "/dev/cdrom", "/dev/dvd"})
    if (source.rfind(prefix, 0) == 0) return true;
  return false;
}

}  // namespace

bool IsOnOpticalMedia(const std::string& folder, const std::string& mountInfoText) {
  // The mount whose mount point is the longest prefix of the folder decides.
  std::istringstream lines(mountInfoText);
  std::string line;
  size_t bestLength = 0;
  bool bestOptical = false;
  bool found = false;
  while (std::getline(lines, line)) {
    // id parent major:minor root mountpoint options [optional...] - fstype source superoptions
    std::istringstream fields(line);
    std::vector<std::string> f;
    for (std::string w; fields >> w;) f.push_back(w);
    // Seven fields are the least that can hold the six fixed fields and the "-" separator; the
    // separator is searched for from index 6 because optional fields may come before it.
    if (f.size() < 7) continue;
    size_t dash = 6;
    while (dash < f.size() && f[dash] != "-") ++dash;
    // At least the file-system type and the source must follow the separator.
    if (dash + 2 >= f.size()) continue;
    const std::string mountPoint = Unescape(f[4]);
    const std::string& options = f[5];
    const std::string& fsType = f[dash + 1];
    const std::string& source = f[dash + 2];
    if (!IsUnder(folder, mountPoint)) continue;
    // Only a shorter mount point is skipped, so on equal lengths a later line replaces an earlier
    // one.
    if (found && mountPoint.size() < bestLength) continue;
    found = true;
    bestLength = mountPoint.size();
    const bool readOnly = options == "ro" || options.rfind("ro,", 0) == 0;
    // This is overwritten for each better match, so only the final longest mount decides.
    bestOptical = fsType == "iso9660" || fsType == "udf" || (readOnly && IsOpticalDevice(source));
  }
  // No matching mount leaves this false.
  return bestOptical;
}

bool IsOnOpticalMedia(const std::string& folder) {
  std::ifstream in("/proc/self/mountinfo");
  // An unreadable mount table counts as not optical.
  if (!in) return false;
  std::stringstream text;
  text << in.rdbuf();
  return IsOnOpticalMedia(folder, text.str());
}

}  // namespace vemaro
