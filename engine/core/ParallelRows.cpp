#include "engine/core/ParallelRows.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace vemaro {
namespace {

using TBody = std::function<void(int, int)>;

// More threads than this only add hand-over cost for a frame's worth of rows.
constexpr int kMaxWidth = 8;

thread_local bool insideRange = false;

// The helper threads of one calling thread. A batch is the ranges of one call: the
// caller and the helpers claim range numbers under the lock until none is left, so a
// helper that wakes late can never run a range of a batch that is already over.
class TRowHelpers {
 public:
  explicit TRowHelpers(int count) {
    threads_.reserve(size_t(count));
    for (int i = 0; i < count; ++i) threads_.emplace_back([this] { HelperLoop(); });
  }
  ~TRowHelpers() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    for (auto& t : threads_) t.join();
  }
  TRowHelpers(const TRowHelpers&) = delete;
  TRowHelpers& operator=(const TRowHelpers&) = delete;

  void Run(int rows, int ranges, const TBody& body) {
    uint64_t batch;
    {
      std::lock_guard lock(mutex_);
      body_ = &body;
      rows_ = rows;
      ranges_ = ranges;
      nextRange_ = 0;
      doneRanges_ = 0;
      error_ = nullptr;
      batch = ++batch_;
    }
    wake_.notify_all();
    WorkOn(batch);
    std::exception_ptr error;
    {
      std::unique_lock lock(mutex_);
      done_.wait(lock, [&] { return doneRanges_ == ranges_; });
      body_ = nullptr;
      error = std::exchange(error_, nullptr);
    }
    if (error) std::rethrow_exception(error);
  }

 private:
  void HelperLoop() {
    insideRange = true;  // a body that calls ParallelRows again runs inline
    uint64_t seen = 0;
    for (;;) {
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [&] { return stop_ || batch_ != seen; });
        if (stop_) return;
        seen = batch_;
      }
      WorkOn(seen);
    }
  }

  // Claims and runs ranges of the given batch until it has none left.
  void WorkOn(uint64_t batch) {
    for (;;) {
      const TBody* body;
      int first, last;
      {
        std::lock_guard lock(mutex_);
        if (batch_ != batch || nextRange_ >= ranges_) return;
        const int r = nextRange_++;
        first = int(int64_t(rows_) * r / ranges_);
        last = int(int64_t(rows_) * (r + 1) / ranges_);
        body = body_;
      }
      std::exception_ptr error;
      try {
        (*body)(first, last);
      } catch (...) {
        error = std::current_exception();
      }
      std::lock_guard lock(mutex_);
      if (error && !error_) error_ = error;
      if (++doneRanges_ == ranges_) done_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_, done_;
  bool stop_ = false;
  uint64_t batch_ = 0;
  const TBody* body_ = nullptr;
  int rows_ = 0, ranges_ = 0, nextRange_ = 0, doneRanges_ = 0;
  std::exception_ptr error_;
  std::vector<std::thread> threads_;
};

}  // namespace

int ParallelRowsWidth() {
  static const int width = std::clamp(int(std::thread::hardware_concurrency()), 1, kMaxWidth);
  return width;
}

void ParallelRows(int rows, int minRows, const TBody& body) {
  if (rows <= 0) return;
  const int ranges = std::min(ParallelRowsWidth(), std::max(1, rows / std::max(1, minRows)));
  if (ranges == 1 || insideRange) {
    body(0, rows);
    return;
  }
  thread_local TRowHelpers helpers(ParallelRowsWidth() - 1);
  insideRange = true;
  try {
    helpers.Run(rows, ranges, body);
  } catch (...) {
    insideRange = false;
    throw;
  }
  insideRange = false;
}

}  // namespace vemaro
