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

// The waiters' wake-up state; both counters are guarded by g_waitLock.
std::mutex g_waitLock;
std::condition_variable_any g_waitChanged;
uint64_t g_wakeups = 0;      // bumped by every WakeWaiters and hand-over
int g_callsForMainThread = 0;  // workers inside the dispatcher's RunBlocking

// While a worker is handing a call over, the dispatcher may not have queued it yet
// when the main thread pumps; the main thread then looks again after this pause.
constexpr std::chrono::milliseconds kHandOverRetry{1};

void ChangeCallsForMainThread(int delta) {
  {
    std::lock_guard lock(g_waitLock);
    g_callsForMainThread += delta;
    ++g_wakeups;
  }
  g_waitChanged.notify_all();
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
  {
    std::lock_guard lock(g_waitLock);
    ++g_wakeups;
  }
  g_waitChanged.notify_all();
}

bool WaitPumping(const std::function<bool()>& done, std::stop_token stop,
                 std::chrono::steady_clock::time_point deadline) {
  const bool pump = IsMainThread() && MainThreadDispatcher();
  std::unique_lock lock(g_waitLock);
  for (;;) {
    // Read before done() is checked: a wake after the check changes it.
    const uint64_t seen = g_wakeups;
    const bool callsWaiting = pump && g_callsForMainThread > 0;
    lock.unlock();
    if (pump) PumpMainThread();
    if (done()) return true;
    lock.lock();
    if (stop.stop_requested() || std::chrono::steady_clock::now() >= deadline) return false;
    const auto woken = [&] { return g_wakeups != seen; };
    if (callsWaiting)
      g_waitChanged.wait_until(lock, stop, std::min(deadline, std::chrono::steady_clock::now() + kHandOverRetry),
                               woken);
    else if (deadline == std::chrono::steady_clock::time_point::max())
      g_waitChanged.wait(lock, stop, woken);
    else
      g_waitChanged.wait_until(lock, stop, deadline, woken);
  }
}

}  // namespace vemaro
