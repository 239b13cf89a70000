/*
 * Treats only a storage-full failure reason as stopping the batch, and words the single notice
 * given then.
 */
#include "frontend/logic/BatchFailures.h"

#include "engine/core/MediaErrors.h"

namespace vemaro {

bool FailureStopsBatch(const std::string& reason) { return MeansStorageFull(reason); }

std::string RemainingJobsStoppedText(const std::string& reason) {
  return "The output folder is full: " + reason + ". The remaining jobs would fail for the same reason and are stopped.";
}

}  // namespace vemaro
