/*
 * Formats an exception's message for display and shows it through the UI services, with a warning
 * icon for a MediaException and an error icon for any other exception.
 */
#include "settings/ErrorDisplay.h"

#include "settings/UiServices.h"
#include "engine/core/MediaException.h"

namespace vemaro {

std::string ErrorDisplayText(const std::string& message) {
  std::string text = message;
  // For example, "failed" becomes "failed.", while "done." and "ok!" stay unchanged because '.'
  // and '!' are not above '.'.
  if (!text.empty() && static_cast<unsigned char>(text.back()) > static_cast<unsigned char>('.')) text += '.';
  return text;
}

void ShowApplicationError(const std::exception& error, const std::string& caption) {
  const bool media = dynamic_cast<const MediaException*>(&error) != nullptr;
  UiServices().Message(caption, ErrorDisplayText(error.what()), media ? TMsgIcon::Warning : TMsgIcon::Error,
                       {TMsgButton::Ok});
}

}  // namespace vemaro
