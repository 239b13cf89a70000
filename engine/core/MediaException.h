#pragma once
// The exception raised inside the media layer for every engine error. Its message is
// the text reported to the user; the components turn it into results, LastErrMsg
// texts or terminate records at their boundary.
#include <stdexcept>
#include <string>

namespace vemaro {

class MediaException : public std::runtime_error {
 public:
  explicit MediaException(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace vemaro
