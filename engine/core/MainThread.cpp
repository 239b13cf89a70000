#include "engine/core/MainThread.h"

#include <atomic>
#include <thread>

namespace vemaro {

namespace {
std::atomic<TMainThreadDispatcher*> g_dispatcher{nullptr};
// The thread that initialised the process's statics is taken as the main thread
// when no dispatcher says otherwise.
const std::thread::id g_startThread = std::this_thread::get_id();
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
  d->RunBlocking(call);
}

void PumpMainThread() {
  auto* d = g_dispatcher.load();
  if (d && d->IsMainThread()) d->Pump();
}

}  // namespace vemaro
