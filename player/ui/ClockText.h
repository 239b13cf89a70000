#pragma once
// The clock text of the players' time labels: hours without leading zeros, then two-digit
// minutes and seconds (3725 seconds read "1:02:05"; negative values count as 0).
#include <QString>
#include <cstdint>

namespace vemaro {

QString ClockText(int64_t seconds);
// Microseconds to whole seconds, to the nearest with ties to even (3725.5 s -> 3726,
// 2.5 s -> 2).
int64_t NearestSeconds(int64_t microseconds);

}  // namespace vemaro
