#include "player/ui/ClockText.h"

#include <cmath>

namespace vemaro {

QString ClockText(int64_t seconds) {
  if (seconds < 0) seconds = 0;
  return QStringLiteral("%1:%2:%3")
      .arg(seconds / 3600)
      .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
      .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

int64_t NearestSeconds(int64_t microseconds) {
  // std::nearbyint rounds in the default mode, to nearest with ties to even.
  return int64_t(std::nearbyint(double(microseconds) / 1e6));
}

}  // namespace vemaro
