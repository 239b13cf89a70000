#pragma once
// The texts the batch driver shows for a progress report, a stopped job and the end of
// a batch.
#include <cstdint>
#include <string>

namespace vemaro {

// CurrentDuration * 100 div TotalDuration, or -1 when the total is not known (0 or
// below), so that no percentage is shown then.
int ProgressPercent(int64_t currentDuration, int64_t totalDuration);
// A whole number of seconds: "1 Second", "0 Seconds", "20 Seconds".
std::string SecondsText(int64_t seconds);

struct TProgressTexts {
  std::string time;      // "12 Seconds"
  std::string length;    // "60 Seconds", empty when the length is unknown
  std::string size;      // "345 kB"
  std::string progress;  // "[1/3]"
  std::string file;      // the whole path; the window's label elides it to its width
};
TProgressTexts MakeProgressTexts(int64_t currentDuration, int64_t totalDuration, int64_t currentSize,
                                 int taskIndex, int taskCount, const std::string& sourceFile);

// The tooltip of a stopped job's row. With a last progress report (current and total
// duration in microseconds, total -1 when unknown): how much of the source its output
// holds; without one, that nothing of it was converted.
std::string StoppedJobText(bool progressReported, int64_t currentDuration, int64_t totalDuration);

// "3 converted, 1 failed, 1 stopped"; a count of 0 failed or stopped jobs is left out.
std::string BatchSummaryText(int converted, int failed, int stopped);

}  // namespace vemaro
