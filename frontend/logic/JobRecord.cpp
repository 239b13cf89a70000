#include "frontend/logic/JobRecord.h"

namespace vemaro {

bool JobNeedsCustomHook(const TlvFilesRecord& job) {
  if (!AdjustmentsAreNeutral(job)) return true;
  // Every item counts: an empty first item must not hide the ones after it.
  for (const TWmRec& item : job.Watermarks)
    if (!item.Text.empty() || !item.ImageFile.empty()) return true;
  return false;
}

TlvFilesRecord NewJobRecord(int selectionIndex, const std::string& sourceFile, const std::string& destinationFile,
                            int64_t durationMicroseconds, const std::string& zoomMode) {
  TlvFilesRecord job;
  job.SelectionIndex = selectionIndex;
  job.SourceFile = sourceFile;
  job.DestinationFile = destinationFile;
  job.DurationSeconds = durationMicroseconds > 0 ? static_cast<int32_t>(durationMicroseconds / 1000000) : 0;
  job.ZoomMode = zoomMode;
  return job;
}

}  // namespace vemaro
