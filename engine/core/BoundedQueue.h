#pragma once
// The one queue type that carries packets, frames and pictures between threads: a
// FIFO bounded by an item count and a byte count (each item's bytes given by a size
// function), with
//   - end of stream both ways: the producer ends its input (EndInput: a consumer gets
//     Ended once the queue is drained) and the consumer ends its output (EndOutput: a
//     producer's Push gets Ended and its item is dropped);
//   - Flush: drops every item and clears both ends (a seek starts a fresh stream);
//   - Abort: every wait, present and future, returns Aborted until Reset;
//   - waits that always have a way out: a deadline and a std::stop_token.
// A queue whose limits are SIZE_MAX never blocks its producer; such a producer
// watches Items()/Bytes() itself (the player's reader balances three queues that way).
//
// Threads: any number of producers and consumers; every member takes the queue's own
// mutex, which guards the items, the counters and the flags. Visit runs a function
// under that mutex for readers that must look at several items at once; it must not
// call back into the queue.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <stop_token>
#include <utility>

namespace vemaro {

enum class QueueStatus {
  Ok,        // an item was pushed or popped
  Empty,     // a non-blocking pop found nothing / a non-blocking push found no room
  Timeout,   // the deadline passed or the stop token was triggered
  Ended,     // the other side ended the stream
  Aborted,   // Abort was called
};

template <class T>
class BoundedQueue {
 public:
  using Clock = std::chrono::steady_clock;
  using SizeFunction = std::function<size_t(const T&)>;
  static constexpr Clock::time_point kNoDeadline = Clock::time_point::max();

  // A queue of at most maxItems items and maxBytes bytes; an item that alone exceeds
  // maxBytes is still taken into an empty queue, so nothing is ever stuck.
  explicit BoundedQueue(size_t maxItems, size_t maxBytes = SIZE_MAX, SizeFunction sizeOf = {})
      : maxItems_(maxItems ? maxItems : 1), maxBytes_(maxBytes), sizeOf_(std::move(sizeOf)) {}
  BoundedQueue(const BoundedQueue&) = delete;
  BoundedQueue& operator=(const BoundedQueue&) = delete;

  // Appends item, waiting for room until the deadline or the stop token. The item is
  // kept by the caller (not moved from) unless the result is Ok.
  QueueStatus Push(T& item, Clock::time_point deadline = kNoDeadline, std::stop_token stop = {}) {
    return PushPrepared(item, [](T&) {}, deadline, stop);
  }
  QueueStatus Push(T&& item, Clock::time_point deadline = kNoDeadline, std::stop_token stop = {}) {
    return Push(item, deadline, stop);
  }
  // As Push; prepare(item) runs under the queue's mutex right before the item goes in,
  // for values that must be computed in order with the queue's readers.
  template <class Prepare>
  QueueStatus PushPrepared(T& item, Prepare&& prepare, Clock::time_point deadline = kNoDeadline,
                           std::stop_token stop = {}) {
    const size_t bytes = sizeOf_ ? sizeOf_(item) : 0;
    std::unique_lock lock(mutex_);
    const bool ready = changed_.wait_until(lock, stop, deadline, [&] {
      return aborted_ || outputEnded_ || HasRoom(bytes);
    });
    if (aborted_) return QueueStatus::Aborted;
    if (outputEnded_) return QueueStatus::Ended;
    if (!ready) return QueueStatus::Timeout;
    prepare(item);
    items_.push_back(std::move(item));
    bytes_ += bytes;
    changed_.notify_all();
    return QueueStatus::Ok;
  }
  // Appends without waiting; Empty when there is no room.
  QueueStatus TryPush(T& item) {
    const size_t bytes = sizeOf_ ? sizeOf_(item) : 0;
    std::lock_guard lock(mutex_);
    if (aborted_) return QueueStatus::Aborted;
    if (outputEnded_) return QueueStatus::Ended;
    if (!HasRoom(bytes)) return QueueStatus::Empty;
    items_.push_back(std::move(item));
    bytes_ += bytes;
    changed_.notify_all();
    return QueueStatus::Ok;
  }

  // Takes the oldest item, waiting for one until the deadline or the stop token.
  QueueStatus Pop(T& out, Clock::time_point deadline = kNoDeadline, std::stop_token stop = {}) {
    std::unique_lock lock(mutex_);
    const bool ready = changed_.wait_until(lock, stop, deadline, [&] {
      return aborted_ || !items_.empty() || inputEnded_;
    });
    if (aborted_) return QueueStatus::Aborted;
    if (!items_.empty()) return TakeFront(out);
    if (inputEnded_) return QueueStatus::Ended;
    (void)ready;
    return QueueStatus::Timeout;
  }
  // Takes the oldest item without waiting.
  QueueStatus TryPop(T& out) {
    std::lock_guard lock(mutex_);
    if (aborted_) return QueueStatus::Aborted;
    if (!items_.empty()) return TakeFront(out);
    return inputEnded_ ? QueueStatus::Ended : QueueStatus::Empty;
  }

  // Waits until the queue holds fewer than count items (Ok), or the deadline, stop
  // token (Timeout), abort (Aborted) or the consumer's end (Ended).
  QueueStatus WaitForRoom(size_t count, Clock::time_point deadline = kNoDeadline,
                          std::stop_token stop = {}) {
    std::unique_lock lock(mutex_);
    const bool ready = changed_.wait_until(lock, stop, deadline, [&] {
      return aborted_ || outputEnded_ || items_.size() < count;
    });
    if (aborted_) return QueueStatus::Aborted;
    if (outputEnded_) return QueueStatus::Ended;
    return ready ? QueueStatus::Ok : QueueStatus::Timeout;
  }

  // The producer has no more items: consumers get Ended once the queue is empty.
  void EndInput() { SetFlag(inputEnded_); }
  // The consumer wants no more items: producers get Ended and keep their item.
  void EndOutput() { SetFlag(outputEnded_); }
  // Every wait returns Aborted until Reset.
  void Abort() { SetFlag(aborted_); }
  // Drops every item and clears both ends; an abort stays.
  void Flush() {
    std::deque<T> dropped;
    {
      std::lock_guard lock(mutex_);
      dropped.swap(items_);
      bytes_ = 0;
      inputEnded_ = outputEnded_ = false;
      changed_.notify_all();
    }
  }
  // Flush and clear the abort: the queue is as new.
  void Reset() {
    Flush();
    std::lock_guard lock(mutex_);
    aborted_ = false;
  }

  // Runs f(items) under the queue's mutex and wakes the waiters afterwards. f may read
  // and change items in place but must not add or remove any.
  template <class F>
  decltype(auto) Visit(F&& f) {
    std::lock_guard lock(mutex_);
    struct Notify {
      std::condition_variable_any& cv;
      ~Notify() { cv.notify_all(); }
    } notify{changed_};
    return f(items_);
  }

  size_t Items() const {
    std::lock_guard lock(mutex_);
    return items_.size();
  }
  size_t Bytes() const {
    std::lock_guard lock(mutex_);
    return bytes_;
  }
  bool Empty() const { return Items() == 0; }
  bool InputEnded() const { return Flag(inputEnded_); }
  bool Aborted() const { return Flag(aborted_); }
  size_t MaxItems() const { return maxItems_; }

 private:
  bool HasRoom(size_t bytes) const {
    if (items_.empty()) return true;
    return items_.size() < maxItems_ && (maxBytes_ == SIZE_MAX || bytes_ + bytes <= maxBytes_);
  }
  QueueStatus TakeFront(T& out) {
    out = std::move(items_.front());
    items_.pop_front();
    const size_t bytes = sizeOf_ ? sizeOf_(out) : 0;
    bytes_ = bytes_ >= bytes ? bytes_ - bytes : 0;
    changed_.notify_all();
    return QueueStatus::Ok;
  }
  void SetFlag(bool& flag) {
    std::lock_guard lock(mutex_);
    flag = true;
    changed_.notify_all();
  }
  bool Flag(const bool& flag) const {
    std::lock_guard lock(mutex_);
    return flag;
  }

  const size_t maxItems_;
  const size_t maxBytes_;
  const SizeFunction sizeOf_;
  mutable std::mutex mutex_;              // guards everything below
  std::condition_variable_any changed_;   // items, room or a flag changed
  std::deque<T> items_;
  size_t bytes_ = 0;
  bool inputEnded_ = false;
  bool outputEnded_ = false;
  bool aborted_ = false;
};

}  // namespace vemaro
