#pragma once
// The texts of the file information window.
#include <cstdint>
#include <string>

namespace vemaro {

// "Duration:" text: seconds and milliseconds ("125.040 Seconds").
std::string FileInfoDurationText(int64_t durationMicroseconds);
// The audio format named in a probe description: what follows the first "Audio:" and
// its blank, up to the next ",".
std::string AudioFormatFromInfoText(const std::string& infoText);

}  // namespace vemaro
