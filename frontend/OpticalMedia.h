#pragma once
// Whether a folder lies on an optical disc: its file system is iso9660 or udf, or it
// is mounted read-only from an optical drive (/dev/sr*, /dev/scd*, /dev/cdrom*).
#include <string>

namespace vemaro {

// Decides from a mount table in the form of /proc/self/mountinfo.
bool IsOnOpticalMedia(const std::string& folder, const std::string& mountInfoText);
// Decides from the running system's mount table.
bool IsOnOpticalMedia(const std::string& folder);

}  // namespace vemaro
