#pragma once
// Running a call "in the main thread" without the media layer knowing any toolkit.
// The front end installs a dispatcher at start-up (the Qt one queues the call to the
// GUI thread and blocks until it ran; its Pump processes pending events). With no
// dispatcher installed (CLI, unit tests) calls run directly in the calling thread.
//
// Waiting without a busy main thread: WaitPumping sleeps on a condition variable and
// wakes when a waker (WakeWaiters) says something changed, or when a worker hands a
// call to the main thread through RunInMainThread; on the main thread it then runs the
// dispatcher's pump, so a worker that waits for the main thread is never left waiting
// for a main thread that waits for the worker.
#include <chrono>
#include <functional>
#include <stop_token>

namespace vemaro {

class TMainThreadDispatcher {
 public:
  virtual ~TMainThreadDispatcher() = default;
  // True when the calling thread is the one the dispatcher delivers to.
  virtual bool IsMainThread() const = 0;
  // Runs call in the main thread and returns when it has run. Never called from the
  // main thread itself (RunInMainThread below calls directly then).
  virtual void RunBlocking(const std::function<void()>& call) = 0;
  // Runs the main thread's pending calls; used while the main thread waits.
  virtual void Pump() = 0;
};

// Installs (or, with nullptr, removes) the process-wide dispatcher. Not owned.
void InstallMainThreadDispatcher(TMainThreadDispatcher* dispatcher);
TMainThreadDispatcher* MainThreadDispatcher();

// True on the dispatcher's main thread; without a dispatcher, true on the thread
// that first loaded the media layer (the process's main thread in practice).
bool IsMainThread();
// Runs call in the main thread and waits for it; directly when already there or
// when no dispatcher is installed. A main thread inside WaitPumping is woken to run it.
void RunInMainThread(const std::function<void()>& call);
// Processes the main thread's pending calls when called on the main thread with a
// dispatcher installed; otherwise does nothing.
void PumpMainThread();

// Waits until done() is true: true then, false when stop was requested or the
// deadline passed first. done() is checked again after every WakeWaiters, so whoever
// makes it true must call WakeWaiters afterwards. On the main thread the dispatcher's
// pending calls run while it waits.
bool WaitPumping(const std::function<bool()>& done, std::stop_token stop = {},
                 std::chrono::steady_clock::time_point deadline =
                     std::chrono::steady_clock::time_point::max());
// Wakes every thread inside WaitPumping to check its condition again.
void WakeWaiters();

}  // namespace vemaro
