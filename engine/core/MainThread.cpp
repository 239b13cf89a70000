#include "engine/core/MainThread.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace vemaro {

namespace {
std::atomic<TMainThreadDispatcher*> g_dispatcher{nullptr};
// The thread that initialised the process's statics is taken as the main thread
// when no dispatcher says otherwise.
const std::thread::id g_startThread = std::this_thread::get_id();

// The waiters' wake-up state. Never destroyed: a detached thread may still wake the
// waiters while the process exits.
struct TWaitState {
  std::mutex lock;
  std::condition_variable_any changed;
  uint64_t wakeups = 0;          // guarded by lock; bumped by every wake and hand-over
  int callsForMainThread = 0;    // guarded by lock; workers inside the dispatcher's RunBlocking
};
TWaitState& Waits() {
  static TWaitState* const state = new TWaitState;
  return *state;
}

// While a worker is handing a call over, the dispatcher may not have queued it yet
// when the main thread pumps; the main thread then looks again after this pause.
constexpr std::chrono::milliseconds kHandOverRetry{1};

void ChangeCallsForMainThread(int delta) {
  TWaitState& w = Waits();
  {
    std::lock_guard lock(w.lock);
    w.callsForMainThread += delta;
    ++w.wakeups;
  }
  w.changed.notify_all();
}
}  // namespace

void InstallMainThreadDispatcher(TMainThreadDispatcher* dispatcher) { g_dispatcher.store(dispatcher); }

TMainThreadDispatcher* MainThreadDispatcher() { return g_dispatcher.load(); }

bool IsMainThread() {
  if (auto* d = g_dispatcher.load()) return d->IsMainThread();
  return std::this_thread::get_id() == g_startThread;
}

void RunInMainThread(const std::function<void()>& call) {
  auto* d = g_dispatcher.load();
  if (!d || d->IsMainThread()) {
    call();
    return;
  }
  struct HandOver {
    HandOver() { ChangeCallsForMainThread(+1); }
    ~HandOver() { ChangeCallsForMainThread(-1); }
  } handOver;
  d->RunBlocking(call);
}

void PumpMainThread() {
  auto* d = g_dispatcher.load();
  if (d && d->IsMainThread()) d->Pump();
}

void WakeWaiters() {
  TWaitState& w = Waits();
  {
    std::lock_guard lock(w.lock);
    ++w.wakeups;
  }
  w.changed.notify_all();
}

bool WaitPumping(const std::function<bool()>& done, std::stop_token stop,
                 std::chrono::steady_clock::time_point deadline) {
  const bool pump = IsMainThread() && MainThreadDispatcher();
  TWaitState& w = Waits();
  std::unique_lock lock(w.lock);
  for (;;) {
    // Read before done() is checked: a wake after the check changes it.
    const uint64_t seen = w.wakeups;
    const bool callsWaiting = pump && w.callsForMainThread > 0;
    lock.unlock();
    if (pump) PumpMainThread();
    if (done()) return true;
    lock.lock();
    if (stop.stop_requested() || std::chrono::steady_clock::now() >= deadline) return false;
    const auto woken = [&] { return w.wakeups != seen; };
    if (callsWaiting)
      w.changed.wait_until(lock, stop, std::min(deadline, std::chrono::steady_clock::now() + kHandOverRetry), woken);
    else if (deadline == std::chrono::steady_clock::time_point::max())
      w.changed.wait(lock, stop, woken);
    else
      w.changed.wait_until(lock, stop, deadline, woken);
  }
}

}  // namespace vemaro
