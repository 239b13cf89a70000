#pragma once
// What the output and snapshot folder boxes do with a folder chosen in the folder
// chooser: refuse a path too short to be a folder, store a writable folder, and
// replace an unwritable one by the user's own videoconverter folder.
#include <optional>
#include <string>

#include "settings/Settings.h"

namespace vemaro {

// key: OutPutDir or SnapOutPutDir; boxText: what the caller's box shows now.
// Returns the new box text, or nothing when the box stays as it is.
std::optional<std::string> ApplyChosenFolder(const TSettings& settings, const std::string& key,
                                             const std::string& chosen, const std::string& boxText);

}  // namespace vemaro
