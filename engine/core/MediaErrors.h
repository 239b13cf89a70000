#pragma once
// The texts the media layer reports for FFmpeg error codes. The table keeps the
// texts users of the program know; each names the FFmpeg 5.1 codes that stand for
// it (older FFmpeg versions used errno values for some that are tags now).
#include <string>

namespace vemaro {

// "No such file or directory", "I/O error", ...; a code the table does not name is
// said in the system's words (av_strerror), so a number never reaches the user.
std::string MediaErrorText(int code);

// A failure of one file in words with the file it concerns:
// "No space left on device (/media/usb/a_(new).mp4)".
std::string FileErrorText(int code, const std::string& path);

// True when a failure text says that the storage the file was written to is full (no
// space left, or the user's quota used up): every further file written there fails
// for the same reason.
bool MeansStorageFull(const std::string& text);

}  // namespace vemaro
