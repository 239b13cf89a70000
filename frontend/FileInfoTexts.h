#pragma once
// The texts of the file information window.
#include <cstdint>
#include <string>

namespace vemaro {

// "File Name:" text: the path when shorter than 46 characters, else its first 40
// characters, "..", the extension and two blanks.
std::string FileInfoNameText(const std::string& path);
// "Duration:" text: seconds and milliseconds ("125.040 Second").
std::string FileInfoDurationText(int64_t durationMicroseconds);
// The audio format named in a probe description: what follows the first "Audio:" and
// its blank, up to the next ",".
std::string AudioFormatFromInfoText(const std::string& infoText);

}  // namespace vemaro
