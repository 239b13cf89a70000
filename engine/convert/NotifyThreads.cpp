/*
 * Runs each call on a thread of its own, tracked by a shared handle whose done flag the thread
 * sets once the call returns. Start first reaps the threads that have finished. Reap takes handles
 * out of the list under the lock and joins them outside it. Wait polls the done flag, so a waiter
 * on the main thread keeps pumping the dispatcher.
 */
#include "engine/convert/NotifyThreads.h"

#include <chrono>

#include "engine/core/MainThread.h"

namespace vemaro {

void WaitPumping(const std::function<bool()>& done, int pollMs) {
  // Checked once, since the waiting thread stays the same for the whole loop.
  const bool pump = IsMainThread();
  while (!done()) {
    if (pump) PumpMainThread();
    std::this_thread::sleep_for(std::chrono::milliseconds(pollMs));
  }
}

TNotifyThreads::~TNotifyThreads() {
  WaitAll();
  // Only a thread of this set that destroys its owner is left; it ends on its own.
  std::lock_guard lock(lock_);
  for (const HandlePtr& h : threads_)
    if (h->thread.joinable()) h->thread.detach();
}

TNotifyThreads::HandlePtr TNotifyThreads::Start(std::function<void()> call) {
  Reap(false);
  auto handle = std::make_shared<Handle>();
  Handle* raw = handle.get();
  handle->thread = std::thread([raw, call = std::move(call)] {
    call();
    raw->done.store(true);
  });
  std::lock_guard lock(lock_);
  threads_.push_back(handle);
  return handle;
}

void TNotifyThreads::Wait(const HandlePtr& handle) {
  // A thread waiting for itself would never see its own done flag set, so it returns at once.
  if (!handle || handle->thread.get_id() == std::this_thread::get_id()) return;
  WaitPumping([&] { return handle->done.load(); }, 5);
}

void TNotifyThreads::WaitAll() { Reap(true); }

void TNotifyThreads::Reap(bool all) {
  std::list<HandlePtr> finished;
  {
    std::lock_guard lock(lock_);
    for (auto it = threads_.begin(); it != threads_.end();) {
      const bool self = (*it)->thread.get_id() == std::this_thread::get_id();
      if (!self && (all || (*it)->done.load())) {
        finished.push_back(*it);
        it = threads_.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (const HandlePtr& h : finished) {
    // Joining outside lock_ lets a call that is still running use Start, which takes lock_,
    // without blocking.
    Wait(h);
    if (h->thread.joinable()) h->thread.join();
  }
}

}  // namespace vemaro
