#pragma once
// One thread that runs posted calls one at a time, in the order they were posted: the
// converter's terminate notifications and the terminate steps of tasks stopped before
// they ran. Posting never waits; a caller that must know a call has run waits for its
// ticket (on the main thread the dispatcher's pending calls run meanwhile).
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace vemaro {

class TSerialNotifier {
 public:
  TSerialNotifier();
  // Runs every call posted so far, then ends the thread. Called on the notifier's own
  // thread (a call that frees the owner), it drops the calls still queued instead and
  // lets the thread end once the running call returns.
  ~TSerialNotifier();
  TSerialNotifier(const TSerialNotifier&) = delete;
  TSerialNotifier& operator=(const TSerialNotifier&) = delete;

  // Queues call behind every call posted before; returns its ticket.
  uint64_t Post(std::function<void()> call);
  // Returns when the call of ticket has run (and with it every call before it).
  void WaitFor(uint64_t ticket) const;
  // Returns when every call posted so far has run.
  void WaitIdle() const;
  bool OnNotifierThread() const;

 private:
  struct Queue {
    std::mutex lock;
    std::condition_variable_any posted;
    std::deque<std::function<void()>> calls;  // guarded by lock
    uint64_t postedCount = 0;                 // guarded by lock
    uint64_t ranCount = 0;                    // guarded by lock
  };
  static void Serve(const std::shared_ptr<Queue>& queue, std::stop_token stop);

  // Shared with the thread, which may outlive this object (see the destructor).
  std::shared_ptr<Queue> queue_;
  std::jthread thread_;
};

}  // namespace vemaro
