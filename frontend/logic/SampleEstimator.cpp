/*
 * Runs sample estimates one at a time on a low-priority worker thread. Request, Cancel, CancelAll
 * and Hold change the queue and the running request's stop source under lock_, then wake the
 * worker. Run waits until it is not held and the queue has a request, takes the front one with a
 * fresh stop source, writes the request's settings text to its own file in the scratch folder,
 * estimates, removes the file, and reports through done_ unless the estimate was stopped.
 */
#include "frontend/logic/SampleEstimator.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "engine/convert/ThreadPriority.h"
#include "frontend/logic/SampleEstimate.h"

namespace fs = std::filesystem;

namespace vemaro {

TSampleEstimator::TSampleEstimator(std::string profileFileName, TDone done)
    : profileFileName_(std::move(profileFileName)), done_(std::move(done)) {
  std::string pattern = (fs::temp_directory_path() / "vemaro-estimate-XXXXXX").string();
  // mkdtemp fills in the XXXXXX in place. If it fails, folder_ stays empty and every estimate
  // reports no bytes.
  if (::mkdtemp(pattern.data())) folder_ = pattern;
  worker_ = std::jthread([this](std::stop_token quit) { Run(quit); });
}

TSampleEstimator::~TSampleEstimator() {
  {
    std::lock_guard lock(lock_);
    queue_.clear();
    StopRunning({});
  }
  // This wakes the wait in Run, which then returns false and ends the loop.
  worker_.request_stop();
  if (worker_.joinable()) worker_.join();
  std::error_code ec;
  // Only after the join do no samples remain to be written here.
  if (!folder_.empty()) fs::remove_all(folder_, ec);
}

void TSampleEstimator::StopRunning(const std::string& source) {
  if (running_ && (source.empty() || running_->Source == source)) runningStop_.request_stop();
}

void TSampleEstimator::Request(TSampleRequest request) {
  std::lock_guard lock(lock_);
  std::erase_if(queue_, [&](const TSampleRequest& r) { return r.Source == request.Source; });
  StopRunning(request.Source);
  queue_.push_back(std::move(request));
  wake_.notify_all();
}

void TSampleEstimator::Cancel(const std::string& source) {
  std::lock_guard lock(lock_);
  std::erase_if(queue_, [&](const TSampleRequest& r) { return r.Source == source; });
  StopRunning(source);
}

void TSampleEstimator::CancelAll() {
  std::lock_guard lock(lock_);
  queue_.clear();
  StopRunning({});
}

void TSampleEstimator::Hold(bool held) {
  std::lock_guard lock(lock_);
  if (held == held_) return;
  held_ = held;
  // An estimate that is already stopped, because it was replaced or cancelled, is not queued
  // again.
  if (held && running_ && !runningStop_.stop_requested()) {
    // It starts again from the beginning once the batch is over.
    queue_.push_front(*running_);
    runningStop_.request_stop();
  }
  wake_.notify_all();
}

void TSampleEstimator::Run(std::stop_token quit) {
  ApplyThreadPriority(tpLowest);
  for (;;) {
    TSampleRequest request;
    std::stop_token stop;
    {
      std::unique_lock lock(lock_);
      // The wait returns false only when quit is requested before there is work it may take.
      if (!wake_.wait(lock, quit, [&] { return !held_ && !queue_.empty(); })) return;
      request = std::move(queue_.front());
      queue_.pop_front();
      running_ = request;
      // A stop source cannot be unset once it is stopped, so each request gets a new one.
      runningStop_ = std::stop_source();
      stop = runningStop_.get_token();
    }
    std::optional<int64_t> bytes;
    // The choices of the moment of the request, in a file of their own.
    const fs::path settings = fs::path(folder_) / ("settings-" + std::to_string(request.Stamp) + ".ini");
    // If the settings text cannot be written, the estimate still reports, with no bytes.
    if (!folder_.empty() && (std::ofstream(settings, std::ios::binary) << request.Settings)) {
      const TProfileStore store(settings.string(), profileFileName_);
      bytes = SampleEstimatedBytes(store, request.FormatCode, request.Job, folder_, stop);
    }
    std::error_code ec;
    fs::remove(settings, ec);
    {
      std::lock_guard lock(lock_);
      // The reset is done under the lock so that a later StopRunning cannot stop a request that is
      // no longer running.
      running_.reset();
    }
    // Stopped estimates report nothing; a held one reports after it reruns.
    if (!stop.stop_requested()) done_({request.Source, request.Stamp, bytes});
  }
}

}  // namespace vemaro
