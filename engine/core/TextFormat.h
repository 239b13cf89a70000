#pragma once
// printf-style formatting into a std::string, for every layer of the program.
#include <cstdarg>
#include <string>

namespace vemaro {

// The whole text, however long.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string FormatV(const char* format, va_list args) __attribute__((format(printf, 1, 0)));

}  // namespace vemaro
