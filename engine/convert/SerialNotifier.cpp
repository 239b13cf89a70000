/*
 * Runs posted calls one at a time on one jthread, in the order they were posted. Post gives each
 * call a ticket from postedCount, Serve raises ranCount after each call, and waiters poll until
 * ranCount reaches their ticket. The queue is shared between the object and the thread, so a
 * detached thread can still use it.
 */
#include "engine/convert/SerialNotifier.h"

#include "engine/core/MainThread.h"

namespace vemaro {

TSerialNotifier::TSerialNotifier()
    : queue_(std::make_shared<Queue>()),
      thread_([queue = queue_](std::stop_token stop) { Serve(queue, stop); }) {}

TSerialNotifier::~TSerialNotifier() {
  // Joining its own thread would deadlock, so it drops the queued calls, asks for a stop and
  // detaches instead.
  if (OnNotifierThread()) {
    {
      std::lock_guard lock(queue_->lock);
      queue_->calls.clear();
    }
    thread_.request_stop();
    thread_.detach();
    return;
  }
  WaitIdle();
  // The jthread's destructor asks the idle thread to stop and joins it.
}

void TSerialNotifier::Serve(const std::shared_ptr<Queue>& queue, std::stop_token stop) {
  std::unique_lock lock(queue->lock);
  for (;;) {
    // Returns false only when a stop was requested with the queue empty, so any calls still queued
    // run before the loop ends.
    if (!queue->posted.wait(lock, stop, [&] { return !queue->calls.empty(); })) return;
    std::function<void()> call = std::move(queue->calls.front());
    queue->calls.pop_front();
    lock.unlock();
    // Runs without the lock, so the call may Post further calls.
    call();
    call = nullptr;  // what the call holds goes before it counts as run
    lock.lock();
    ++queue->ranCount;
    lock.unlock();
    WakeWaiters();
    lock.lock();
  }
}

uint64_t TSerialNotifier::Post(std::function<void()> call) {
  uint64_t ticket;
  {
    std::lock_guard lock(queue_->lock);
    queue_->calls.push_back(std::move(call));
    // Tickets start at 1, so WaitFor(0) returns at once.
    ticket = ++queue_->postedCount;
  }
  queue_->posted.notify_one();
  return ticket;
}

void TSerialNotifier::WaitFor(uint64_t ticket) const {
  WaitPumping([&] {
    std::lock_guard lock(queue_->lock);
    return queue_->ranCount >= ticket;
  });
}

void TSerialNotifier::WaitIdle() const {
  uint64_t last;
  {
    std::lock_guard lock(queue_->lock);
    // Only the calls posted up to this point are awaited.
    last = queue_->postedCount;
  }
  WaitFor(last);
}

bool TSerialNotifier::OnNotifierThread() const { return thread_.get_id() == std::this_thread::get_id(); }

}  // namespace vemaro
