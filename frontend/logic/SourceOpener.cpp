#include "frontend/logic/SourceOpener.h"

#include <algorithm>

namespace vemaro {

TSourceOpener::TSourceOpener(TConverter& converter, std::vector<TSource> sources, int threads)
    : converter_(converter),
      sources_(std::move(sources)),
      results_(sources_.size()),
      done_(sources_.size(), false) {
  const int count = std::min(std::max(1, threads), int(sources_.size()));
  threads_.reserve(size_t(count));
  for (int i = 0; i < count; ++i) threads_.emplace_back([this](std::stop_token stop) { OpenLoop(stop); });
}

TSourceOpener::~TSourceOpener() {
  for (auto& t : threads_) t.request_stop();
  threads_.clear();  // joins: an opening under way is not interrupted
}

void TSourceOpener::OpenLoop(std::stop_token stop) {
  while (!stop.stop_requested()) {
    int index;
    {
      std::lock_guard lock(lock_);
      if (next_ >= int(sources_.size())) return;
      index = next_++;
    }
    const TSource& source = sources_[size_t(index)];
    TOpenedTask opened = converter_.OpenTask(source.FileName, &source.Input);
    std::lock_guard lock(lock_);
    results_[size_t(index)] = std::move(opened);
    done_[size_t(index)] = true;
    opened_.notify_all();
  }
}

TOpenedTask TSourceOpener::Take(int index) {
  std::unique_lock lock(lock_);
  // Ends: every source up to `index` is claimed by a running opening thread, which
  // finishes it (the threads are stopped only by the destructor).
  opened_.wait(lock, [&] { return done_[size_t(index)]; });
  return std::move(results_[size_t(index)]);
}

}  // namespace vemaro
