/*
 * Converts between size texts and byte counts. ParseSizeText reads a number and a unit into bytes,
 * and MegabytesText formats bytes as decimal megabytes for messages.
 */
#include "profiles/SizeText.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <utility>

namespace vemaro {

std::optional<int64_t> ParseSizeText(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  const size_t numberStart = i;
  while (i < text.size() && (std::isdigit(static_cast<unsigned char>(text[i])) || text[i] == '.')) ++i;
  // The number is the leading run of digits and dots, so "25MB" splits into "25" and "MB".
  const std::string number = text.substr(numberStart, i - numberStart);
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  std::string unit;
  // Every non-space character after the number joins the unit. "M B" therefore reads "mb", while
  // "10 MB x" gives the unknown unit "mbx".
  for (; i < text.size(); ++i)
    if (!std::isspace(static_cast<unsigned char>(text[i]))) unit += char(std::tolower(static_cast<unsigned char>(text[i])));
  // Digits with at most one decimal point.
  const size_t dots = size_t(std::count(number.begin(), number.end(), '.'));
  // Rejects "1.2", ".", and an empty number such as in "MB".
  if (dots > 1 || number.size() == dots) return std::nullopt;
  static const std::pair<const char*, double> kUnits[] = {
      {"b", 1},      {"kb", 1e3},           {"mb", 1e6},           {"gb", 1e9},
      {"kib", 1024}, {"mib", 1024.0 * 1024}, {"gib", 1024.0 * 1024 * 1024}};
  for (const auto& [name, factor] : kUnits) {
    if (unit != name) continue;
    // For example, "8 MiB" gives 8388608 bytes and "1.5 kb" gives 1500 bytes.
    const double bytes = std::floor(std::stod(number) * factor);
    // A floored result below 1 byte, such as "0.4 B", or above 10^12 bytes gives nothing.
    if (bytes < 1 || bytes > 1e12) return std::nullopt;
    return static_cast<int64_t>(bytes);
  }
  return std::nullopt;
}

std::string MegabytesText(int64_t bytes, bool up) {
  double mb = double(bytes) / 1e6;
  // Whole megabytes as they are; others with two decimals (one when rounding up).
  if (std::fabs(mb - std::round(mb)) < 1e-9) return std::to_string(std::llround(mb)) + " MB";
  char text[32];
  // 10485760 bytes is 10.48576 MB, which gives "10.49 MB", or "10.5 MB" when `up` is set.
  if (up) std::snprintf(text, sizeof text, "%.1f MB", std::ceil(mb * 10) / 10);
  else std::snprintf(text, sizeof text, "%.2f MB", mb);
  return text;
}

}  // namespace vemaro
