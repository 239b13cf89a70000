#pragma once
// How a batch treats one job's failure. Most failures belong to their job alone and
// the batch goes on; a full output storage would fail every job after it the same
// way, so the batch stops them instead and says so once. Used by the main window's
// batch and by vemaro-cli convert alike.
#include <string>

namespace vemaro {

// True when a job that failed with `reason` means the jobs after it would fail too.
bool FailureStopsBatch(const std::string& reason);

// Said once when the batch stops its remaining jobs after `reason`.
std::string RemainingJobsStoppedText(const std::string& reason);

}  // namespace vemaro
