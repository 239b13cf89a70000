/*
 * Pure text helpers for the conversion driver: durations come in microseconds and are cut to whole
 * seconds, and sizes are divided by 1000 and shown in kB. None of them keeps state.
 */
#include "frontend/ProgressTexts.h"

namespace vemaro {

int ProgressPercent(int64_t currentDuration, int64_t totalDuration) {
  if (totalDuration <= 0) return -1;
  // A negative current time counts as 0. For example, 30 s of 60 s gives 50, and 90 s of 60 s
  // gives 150, which is capped to 100.
  const int64_t p = (currentDuration < 0 ? 0 : currentDuration) * 100 / totalDuration;
  return int(p > 100 ? 100 : p);
}

std::string SecondsText(int64_t seconds) {
  return std::to_string(seconds) + (seconds == 1 ? " Second" : " Seconds");
}

TProgressTexts MakeProgressTexts(int64_t currentDuration, int64_t totalDuration, int64_t currentSize,
                                 int taskIndex, int taskCount, const std::string& sourceFile) {
  TProgressTexts t;
  // Integer division truncates, so 12.9 s shows as "12 Seconds".
  t.time = SecondsText(currentDuration / 1000000);
  // An unknown total leaves the length empty.
  if (totalDuration > 0) t.length = SecondsText(totalDuration / 1000000);
  // For example, 345678 becomes "345 kB".
  t.size = std::to_string(currentSize / 1000) + " kB";
  // taskIndex is zero-based: index 0 of 3 shows "[1/3]".
  t.progress = "[" + std::to_string(taskIndex + 1) + "/" + std::to_string(taskCount) + "]";
  t.file = sourceFile;
  return t;
}

std::string StoppedJobText(bool progressReported, int64_t currentDuration, int64_t totalDuration) {
  if (!progressReported) return "Stopped before any of the source was converted.";
  // The engine ends a stopped output properly, so what it holds plays.
  std::string text = "Stopped: the output holds the first " + std::to_string(currentDuration / 1000000) + " s";
  // A percent of -1 means the total is unknown, so the sentence ends without a length.
  const int percent = ProgressPercent(currentDuration, totalDuration);
  if (percent >= 0)
    text += " of the source's " + std::to_string(totalDuration / 1000000) + " s (" + std::to_string(percent) + "%)";
  else
    text += " of the source";
  return text + ".";
}

std::string BatchSummaryText(int converted, int failed, int stopped) {
  std::string text = std::to_string(converted) + " converted";
  // For example, (3, 0, 1) gives "3 converted, 1 stopped".
  if (failed > 0) text += ", " + std::to_string(failed) + " failed";
  if (stopped > 0) text += ", " + std::to_string(stopped) + " stopped";
  return text;
}

}  // namespace vemaro
