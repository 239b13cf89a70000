/*
 * Formats printf-style text into a std::string in two passes: measure the length, then write
 * exactly that many characters.
 */
#include "engine/core/TextFormat.h"

#include <cstdio>

namespace vemaro {

std::string FormatV(const char* format, va_list args) {
  va_list measure;
  // The measuring pass consumes its argument list, so it runs on a copy.
  va_copy(measure, args);
  const int n = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  if (n <= 0) return {};
  std::string text(size_t(n), '\0');
  std::vsnprintf(text.data(), text.size() + 1, format, args);
  return text;
}

std::string Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = FormatV(format, args);
  va_end(args);
  return text;
}

}  // namespace vemaro
