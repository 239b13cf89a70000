#pragma once
// The texts the batch driver shows for a progress report, a stopped job and the end of
// a batch.
#include <cstdint>
#include <string>

namespace vemaro {

// CurrentDuration * 100 div TotalDuration, or -1 when the total is not known (0 or
// below), so that no percentage is shown then.
int ProgressPercent(int64_t currentDuration, int64_t totalDuration);
// The file label: the path when shorter than 51 characters, else its first 44
// characters, ".." and the file's extension with its dot.
std::string ShortenedFileLabel(const std::string& path);

struct TProgressTexts {
  std::string time;      // "12 Second"
  std::string length;    // "60 Second", empty when the length is unknown
  std::string size;      // "345 kb"
  std::string progress;  // "[1/3]"
  std::string file;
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
