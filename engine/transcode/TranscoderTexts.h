#pragma once
// The names of stream types in the transcoder's messages and printf-style formatting
// into std::string. Library error codes read as texts through engine/core/MediaErrors.h.
#include <string>

extern "C" {
#include <libavutil/avutil.h>
}

namespace vemaro {

// "Video", "Audio", "Data", "Subtitle", "Attachment" or "Unknown".
const char* StreamTypeName(AVMediaType type);
// The failure of a run whose outputs received no picture and no sound.
inline constexpr const char* kNothingConvertedText =
    "nothing was converted: the source has no playable pictures or sound";
// printf into a std::string.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace vemaro
