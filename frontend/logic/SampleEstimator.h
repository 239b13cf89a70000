#pragma once
// The worker that makes the job list's sample estimates (SampleEstimate.h) without
// holding up the main thread: one estimate at a time, in the order asked for, on a
// thread of its own at the lowest priority.
//
// A request replaces any earlier one for the same source, waiting or running; a running
// estimate that is replaced, cancelled or held stops within a fraction of a second. While
// held (a batch converts) nothing runs: the running estimate stops and waits again at
// the front of the queue. Each request carries the settings file's text of the moment it
// was made, so an estimate reads one consistent set of choices while the main thread
// may write the file. Results go to a callback on the worker thread, which the front end
// posts to its main thread; a stale result is told apart by the caller's stamp.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>

#include "frontend/logic/JobRecord.h"

namespace vemaro {

struct TSampleRequest {
  std::string Source;    // the job's source file: a source is in the job list once
  uint64_t Stamp = 0;    // the caller's mark of this request, handed back with its result
  int FormatCode = 0;
  TlvFilesRecord Job;
  std::string Settings;  // the settings file's text when the request was made
};

struct TSampleResult {
  std::string Source;
  uint64_t Stamp = 0;
  std::optional<int64_t> Bytes;  // nothing when the job cannot be estimated
};

class TSampleEstimator {
 public:
  using TDone = std::function<void(const TSampleResult&)>;
  // `done` runs on the worker thread for every estimate that was not stopped.
  TSampleEstimator(std::string profileFileName, TDone done);
  // Stops the running estimate and waits for the worker; removes the scratch folder.
  ~TSampleEstimator();
  TSampleEstimator(const TSampleEstimator&) = delete;
  TSampleEstimator& operator=(const TSampleEstimator&) = delete;

  void Request(TSampleRequest request);
  void Cancel(const std::string& source);
  void CancelAll();
  void Hold(bool held);

 private:
  void Run(std::stop_token quit);
  // Stops the running estimate when `source` is its source (every source when empty).
  void StopRunning(const std::string& source);  // lock_ held

  const std::string profileFileName_;
  const TDone done_;
  std::string folder_;  // scratch folder for the samples, made at construction

  std::mutex lock_;
  std::condition_variable_any wake_;
  std::deque<TSampleRequest> queue_;        // lock_
  std::optional<TSampleRequest> running_;   // lock_: the request being estimated
  std::stop_source runningStop_;            // lock_: stops the running estimate
  bool held_ = false;                       // lock_

  std::jthread worker_;  // last: it starts after, and is joined before, the fields above
};

}  // namespace vemaro
