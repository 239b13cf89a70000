#include "frontend/logic/SourceOpener.h"

#include <algorithm>

#include "engine/core/MainThread.h"

namespace vemaro {

TSourceOpener::TSourceOpener(TConverter& converter, std::vector<TSource> sources, int threads)
    : converter_(converter),
      sources_(std::move(sources)),
      results_(sources_.size()),
      done_(sources_.size(), false) {
  const int count = std::min(std::max(1, threads), int(sources_.size()));
  running_ = count;
  threads_.reserve(size_t(count));
  for (int i = 0; i < count; ++i) threads_.emplace_back([this](std::stop_token stop) { OpenLoop(stop); });
}

TSourceOpener::~TSourceOpener() {
  for (auto& t : threads_) t.request_stop();
  // Ends: each thread ends after the opening it is in.
  WaitPumping([this] {
    std::lock_guard lock(lock_);
    return running_ == 0;
  });
  threads_.clear();
}

void TSourceOpener::OpenLoop(std::stop_token stop) {
  for (;;) {
    int index = -1;
    {
      std::lock_guard lock(lock_);
      if (!stop.stop_requested() && next_ < int(sources_.size())) index = next_++;
      else --running_;
    }
    if (index < 0) break;
    const TSource& source = sources_[size_t(index)];
    TOpenedTask opened = converter_.OpenTask(source.FileName, &source.Input);
    {
      std::lock_guard lock(lock_);
      results_[size_t(index)] = std::move(opened);
      done_[size_t(index)] = true;
    }
    WakeWaiters();
  }
  WakeWaiters();
}

TOpenedTask TSourceOpener::Take(int index) {
  // Ends: every source up to `index` is claimed by an opening thread, which finishes
  // it (the threads stop early only at the destructor).
  WaitPumping([&] {
    std::lock_guard lock(lock_);
    return bool(done_[size_t(index)]);
  });
  std::lock_guard lock(lock_);
  return std::move(results_[size_t(index)]);
}

}  // namespace vemaro
