/*
 * Converts the job's microsecond trim into whole seconds for the dialog, and the dialog's seconds
 * back into the job's fields.
 */
#include "edit/TrimRange.h"

namespace vemaro {

TTrimSeconds InitialTrimRange(int64_t trimStartUs, int64_t trimLengthUs, int64_t durationSeconds) {
  TTrimSeconds r;
  if (trimStartUs >= 0) r.Start = trimStartUs / 1000000;
  // Division truncates: a start of 5,500,000 and a length of 10,000,000 open as seconds 5 to 15.
  r.End = trimLengthUs > 0 ? (trimStartUs + trimLengthUs) / 1000000 : durationSeconds;
  return r;
}

TTrimResult TrimOk(const TTrimSeconds& range, int64_t durationSeconds) {
  const bool inside = range.Start >= 0 && range.End > 0 && range.Start < range.End && range.End <= durationSeconds;
  TTrimResult r;
  if (!inside) {
    // The whole file: the start goes too, so what is converted matches the column.
    r.LengthSeconds = durationSeconds > 0 ? durationSeconds : 0;
    return r;
  }
  const int64_t length = range.End - range.Start;
  r.TrimStart = range.Start * 1000000;
  r.TrimLength = length == durationSeconds ? 0 : length * 1000000;
  r.LengthSeconds = length;
  return r;
}

}  // namespace vemaro
