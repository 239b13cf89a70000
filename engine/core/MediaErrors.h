#pragma once
// The texts the media layer reports for FFmpeg error codes. The table keeps the
// texts users of the program know; each names the FFmpeg 5.1 codes that stand for
// it (older FFmpeg versions used errno values for some that are tags now).
#include <string>

namespace vemaro {

// "No such file or directory", "I/O error", ..., or "Error number %d occurred".
std::string MediaErrorText(int code);

}  // namespace vemaro
