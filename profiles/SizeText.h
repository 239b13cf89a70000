#pragma once
// File sizes as the size mode's profile values and messages write them: "10 MB",
// "25MB", "8 MiB" (MB = 10^6 bytes, MiB = 2^20 bytes; KB, GB, KiB and GiB alike, B for
// bytes).
#include <cstdint>
#include <optional>
#include <string>

namespace vemaro {

// The number of bytes, or nothing for a text without a unit, a size of nothing or one
// above 1 TB.
std::optional<int64_t> ParseSizeText(const std::string& text);

// Bytes in megabytes (10^6) for messages: "10 MB", "10.49 MB"; rounded up when `up`.
std::string MegabytesText(int64_t bytes, bool up = false);

}  // namespace vemaro
