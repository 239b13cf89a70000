#pragma once
// The player's notification ring: what the event thread delivers to the host. Ten
// slots of (kind, state, time, serial). A position posted while the newest pending entry is
// also a position replaces it, so a busy receiver only sees the newest position. A
// state change is never replaced: every transition reaches the host in order. When
// the ring is full the oldest position is dropped (the oldest entry when it holds
// only states).
//
// Threads: Post from the play thread (and the caller's, for the end of the event
// thread); Take from the event thread.
// The ring's own mutex guards the slots.
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <stop_token>

#include "player/MediaPlayer.h"

namespace vemaro {

enum TNotificationKind { nkPosition = 1, nkState = 2, nkEndThread = 3 };

struct TNotification {
  TNotificationKind Kind = nkPosition;
  TPlayState State = psPlay;
  int64_t Time = 0;
  int Serial = 0;  // positions: the playback's serial when the position was read
};

class TPlayerNotifications {
 public:
  static constexpr int kSlots = 10;

  void Post(const TNotification& entry);
  // The oldest pending entry; waits for one up to timeout.
  std::optional<TNotification> Take(std::chrono::milliseconds timeout);
  // The oldest pending entry; waits for one until stop is requested.
  std::optional<TNotification> Take(std::stop_token stop);
  void Clear();
  int Count() const;

 private:
  TNotification& At(int i) { return slots_[size_t((first_ + i) % kSlots)]; }
  void RemoveAt(int i);
  TNotification PopFront();  // under mutex_, with an entry pending

  mutable std::mutex mutex_;  // guards everything below
  std::condition_variable_any pending_;
  std::array<TNotification, kSlots> slots_{};
  int first_ = 0;
  int count_ = 0;
};

}  // namespace vemaro
