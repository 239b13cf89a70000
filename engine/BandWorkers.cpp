/*
 * Runs one job's bands side by side. Band 0 runs in the caller's thread. Helpers 1 to width-1 are
 * created on the first job with two or more bands; each wakes when generation_ changes and runs
 * its band when that band is below bands_. Run then waits until pending_ falls to zero.
 */
#include "engine/BandWorkers.h"

#include <algorithm>

namespace vemaro {

TBandWorkers::TBandWorkers(int width) : width_(std::max(1, width)) {}

TBandWorkers::~TBandWorkers() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  for (auto& helper : helpers_) helper.join();
}

void TBandWorkers::Run(int bands, const std::function<void(int)>& job) {
  bands = std::clamp(bands, 0, width_);
  if (bands <= 1) {
    if (bands == 1) job(0);
    return;
  }
  {
    std::lock_guard lock(mutex_);
    // Each new thread first takes mutex_ inside HelperLoop, which waits until this block ends, so
    // it already sees job_ and the increased generation_.
    while (int(helpers_.size()) < width_ - 1) {
      const int band = int(helpers_.size()) + 1;
      helpers_.emplace_back([this, band] { HelperLoop(band); });
    }
    job_ = &job;
    bands_ = bands;
    pending_ = bands - 1;
    ++generation_;
  }
  wake_.notify_all();
  job(0);
  std::unique_lock lock(mutex_);
  done_.wait(lock, [&] { return pending_ == 0; });
  // The job pointer refers to the caller's argument, so it is dropped only once every helper band
  // has finished.
  job_ = nullptr;
}

void TBandWorkers::HelperLoop(int band) {
  uint64_t seen = 0;
  {
    // A helper started for a job already under way takes part in it.
    std::lock_guard lock(mutex_);
    if (job_) seen = generation_ - 1;
    else seen = generation_;
  }
  for (;;) {
    const std::function<void(int)>* job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] { return stop_ || generation_ != seen; });
      if (stop_) return;
      seen = generation_;
      // Skipped helpers leave pending_ alone: with width 4 and 2 bands, pending_ is 1, helper 1
      // runs and helpers 2 and 3 skip.
      if (band >= bands_) continue;  // this job has fewer bands
      job = job_;
    }
    (*job)(band);
    std::lock_guard lock(mutex_);
    if (--pending_ == 0) done_.notify_all();
  }
}

}  // namespace vemaro
