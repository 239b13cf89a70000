#pragma once
// The application-wide error display: how an exception that reached the event loop is
// shown. The Qt event loop catches and calls ShowApplicationError; the text rule is
// shared with anything else that reports an exception to the user.
#include <exception>
#include <string>

namespace vemaro {

// The message as shown: "." appended when the text is not empty and its last
// character's code is above that of "." (46).
std::string ErrorDisplayText(const std::string& message);

// MediaException: the message in a box captioned `caption` with a warning icon and OK;
// any other exception: the same with an error icon. Goes through the UI services.
void ShowApplicationError(const std::exception& error, const std::string& caption);

}  // namespace vemaro
