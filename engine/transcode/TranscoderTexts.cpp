/*
 * Maps a stream's media type to the English name used in transcoder messages, with "Unknown" for
 * any other type.
 */
#include "engine/transcode/TranscoderTexts.h"

namespace vemaro {

const char* StreamTypeName(AVMediaType type) {
  switch (type) {
    case AVMEDIA_TYPE_VIDEO: return "Video";
    case AVMEDIA_TYPE_AUDIO: return "Audio";
    case AVMEDIA_TYPE_DATA: return "Data";
    case AVMEDIA_TYPE_SUBTITLE: return "Subtitle";
    case AVMEDIA_TYPE_ATTACHMENT: return "Attachment";
    default: return "Unknown";
  }
}

}  // namespace vemaro
