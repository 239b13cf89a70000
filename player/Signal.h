#pragma once
// A manual-reset signal: Set wakes every waiter and stays set until Reset. The
// player's seek-done, frame-ready and play-thread-finished marks are signals; every
// wait takes a time limit so the waiter can look at other things in between. Set
// also wakes the threads inside WaitPumping, which may be waiting on a signal.
//
// Threads: any; the signal's own mutex guards its state.
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "engine/core/MainThread.h"

namespace vemaro {

class TSignal {
 public:
  explicit TSignal(bool initiallySet) : set_(initiallySet) {}
  void Set() {
    std::lock_guard lock(mutex_);
    set_ = true;
    changed_.notify_all();
    WakeWaiters();
  }
  void Reset() {
    std::lock_guard lock(mutex_);
    set_ = false;
  }
  bool IsSet() const {
    std::lock_guard lock(mutex_);
    return set_;
  }
  // True when the signal was set within timeout.
  bool WaitFor(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return set_; });
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool set_;
};

}  // namespace vemaro
