#pragma once
// Short-lived threads that each run one call (terminate notifications, the terminate
// step of a task stopped before it ran). The owner does not wait for them as they
// start; finished ones are reaped when the next one starts, and the owner joins the
// rest before it goes away.
#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

namespace vemaro {

class TNotifyThreads {
 public:
  struct Handle;
  using HandlePtr = std::shared_ptr<Handle>;

  TNotifyThreads() = default;
  ~TNotifyThreads();  // waits for every thread (see WaitAll)
  TNotifyThreads(const TNotifyThreads&) = delete;
  TNotifyThreads& operator=(const TNotifyThreads&) = delete;

  // Starts call on a new thread at once.
  HandlePtr Start(std::function<void()> call);
  // Waits until the thread of handle has run its call; on the main thread the
  // dispatcher's pending calls keep running meanwhile.
  static void Wait(const HandlePtr& handle);
  // Waits for every thread started so far and joins them. A thread of this set that
  // calls it skips itself.
  void WaitAll();

 private:
  void Reap(bool all);
  std::mutex lock_;
  std::list<HandlePtr> threads_;
};

struct TNotifyThreads::Handle {
  std::thread thread;
  std::atomic<bool> done{false};
};

// Waits until done is true, polling every pollMs milliseconds; on the main thread the
// dispatcher's pending calls run between polls, so calls that the awaited thread runs
// in the main thread can complete.
void WaitPumping(const std::function<bool()>& done, int pollMs);

}  // namespace vemaro
