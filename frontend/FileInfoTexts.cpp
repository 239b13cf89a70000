/*
 * Formats texts for the file information window from a duration and from a probe's description.
 */
#include "frontend/FileInfoTexts.h"

#include <cstdio>

namespace vemaro {

std::string FileInfoDurationText(int64_t durationMicroseconds) {
  // Negative durations show as 0.000; e.g. 125040000 microseconds gives 125 seconds and 125040 %
  // 1000 = 40 milliseconds.
  const int64_t d = durationMicroseconds < 0 ? 0 : durationMicroseconds;
  char text[64];
  std::snprintf(text, sizeof text, "%lld.%.3lld", static_cast<long long>(d / 1000000),
                static_cast<long long>((d / 1000) % 1000));
  return std::string(text) + " Seconds";
}

std::string AudioFormatFromInfoText(const std::string& infoText) {
  const size_t at = infoText.find("Audio:");
  if (at == std::string::npos) return {};
  // Skips the six characters of "Audio:" and one blank; with no comma the rest of the text is
  // taken, cut at its first newline.
  size_t start = at + 6;
  if (start < infoText.size() && infoText[start] == ' ') ++start;
  const size_t end = infoText.find(',', start);
  std::string format = infoText.substr(start, end == std::string::npos ? std::string::npos : end - start);
  const size_t newline = format.find('\n');
  if (newline != std::string::npos) format.resize(newline);
  return format;
}

}  // namespace vemaro
