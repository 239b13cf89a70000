#pragma once
// The GUI's main-thread dispatcher: a call from a worker thread is queued to the Qt
// event loop and the worker blocks until it ran; the pump processes pending events
// while the main thread itself waits (a converter stopping with wait, for example).
#include "engine/core/MainThread.h"

class QObject;

namespace vemaro {

class TQtMainThreadDispatcher final : public TMainThreadDispatcher {
 public:
  // Installs itself as the process-wide dispatcher; removes itself when destroyed.
  TQtMainThreadDispatcher();
  ~TQtMainThreadDispatcher() override;
  TQtMainThreadDispatcher(const TQtMainThreadDispatcher&) = delete;
  TQtMainThreadDispatcher& operator=(const TQtMainThreadDispatcher&) = delete;

  bool IsMainThread() const override;
  // An exception thrown by the call is carried back and rethrown in the calling thread.
  void RunBlocking(const std::function<void()>& call) override;
  void Pump() override;

 private:
  QObject* receiver_;  // lives in the GUI thread; queued calls run in its context
};

}  // namespace vemaro
