/*
 * Maps FFmpeg error codes to fixed user texts and falls back to av_strerror for all other codes;
 * the two other functions build on that mapping.
 */
#include "engine/core/MediaErrors.h"

#include <cerrno>

extern "C" {
#include <libavutil/error.h>
}

namespace vemaro {

std::string MediaErrorText(int code) {
  // Pairs of codes share one text, so EPIPE and AVERROR_EOF both read "End of file".
  switch (code) {
    case AVERROR(ENOENT):
      return "No such file or directory";
    case AVERROR(EIO):
      return "I/O error";
    case AVERROR(ENOMEM):
      return "Not enough memory";
    case AVERROR(EINVAL):
    case AVERROR_INVALIDDATA:
      return "Invalid data found when processing input";
    case AVERROR(EPIPE):
    case AVERROR_EOF:
      return "End of file";
    case AVERROR(EDOM):
      return "Number syntax expected in filename";
    case AVERROR(EILSEQ):
    case AVERROR_DEMUXER_NOT_FOUND:
      return "Unknown format";
    case AVERROR(EPROTONOSUPPORT):
    case AVERROR_PROTOCOL_NOT_FOUND:
      return "Unsupported network protocol";
    case AVERROR(ENOSYS):
    case AVERROR_PATCHWELCOME:
      return "Not yet implemented in FFmpeg";
    default: {
      char text[AV_ERROR_MAX_STRING_SIZE] = {};
      av_strerror(code, text, sizeof text);
      return text;
    }
  }
}

std::string FileErrorText(int code, const std::string& path) { return MediaErrorText(code) + " (" + path + ")"; }

// Matches by substring against the texts MediaErrorText gives ENOSPC and EDQUOT, so it also finds
// them inside a FileErrorText result with its path appended.
bool MeansStorageFull(const std::string& text) {
  for (int code : {AVERROR(ENOSPC), AVERROR(EDQUOT)})
    if (text.find(MediaErrorText(code)) != std::string::npos) return true;
  return false;
}

}  // namespace vemaro
