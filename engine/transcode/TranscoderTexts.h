#pragma once
// The names of stream types in the transcoder's messages; their printf-style texts are
// made with engine/core/TextFormat.h. Library error codes read as texts through
// engine/core/MediaErrors.h.
#include <string>

#include "engine/core/TextFormat.h"

extern "C" {
#include <libavutil/avutil.h>
}

namespace vemaro {

// "Video", "Audio", "Data", "Subtitle", "Attachment" or "Unknown".
const char* StreamTypeName(AVMediaType type);
// The failure of a run whose outputs received no picture and no sound.
inline constexpr const char* kNothingConvertedText =
    "nothing was converted: the source has no playable pictures or sound";

}  // namespace vemaro
