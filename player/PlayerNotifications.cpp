/*
 * A fixed ring of kSlots entries, indexed through At relative to first_, that Post fills at the
 * back and both Take overloads drain from the front, all under mutex_. Post notifies pending_
 * after each change so a waiting Take wakes.
 */
#include "player/PlayerNotifications.h"

namespace vemaro {

void TPlayerNotifications::RemoveAt(int i) {
  // Moves each entry older than i one slot newer, overwriting slot i, then advances first_ past
  // the freed oldest slot. For example, removing entry 2 copies entry 1 to 2 and entry 0 to 1, and
  // order is kept.
  for (int j = i; j > 0; --j) At(j) = At(j - 1);
  first_ = (first_ + 1) % kSlots;
  --count_;
}

void TPlayerNotifications::Post(const TNotification& entry) {
  std::lock_guard lock(mutex_);
  if (entry.Kind == nkPosition && count_ > 0 && At(count_ - 1).Kind == nkPosition) {
    At(count_ - 1) = entry;
  } else {
    if (count_ == kSlots) {
      // Stays 0 when no position is pending, so with only states queued the oldest state is the
      // one dropped.
      int victim = 0;
      for (int i = 0; i < count_; ++i)
        if (At(i).Kind == nkPosition) {
          victim = i;
          break;
        }
      RemoveAt(victim);
    }
    At(count_) = entry;
    ++count_;
  }
  pending_.notify_all();
}

std::optional<TNotification> TPlayerNotifications::Take(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  if (!pending_.wait_for(lock, timeout, [&] { return count_ > 0; })) return std::nullopt;
  return PopFront();
}

std::optional<TNotification> TPlayerNotifications::Take(std::stop_token stop) {
  std::unique_lock lock(mutex_);
  if (!pending_.wait(lock, stop, [&] { return count_ > 0; })) return std::nullopt;
  return PopFront();
}

TNotification TPlayerNotifications::PopFront() {
  TNotification entry = At(0);
  first_ = (first_ + 1) % kSlots;
  --count_;
  return entry;
}

void TPlayerNotifications::Clear() {
  std::lock_guard lock(mutex_);
  count_ = 0;
}

int TPlayerNotifications::Count() const {
  std::lock_guard lock(mutex_);
  return count_;
}

}  // namespace vemaro
