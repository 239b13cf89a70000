#pragma once
// A main-thread dispatcher for tests: the thread that creates it is the main thread;
// calls from other threads queue up until that thread pumps. Installed while it lives.
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include "engine/core/MainThread.h"

namespace vemaro::test {

class QueueDispatcher : public TMainThreadDispatcher {
 public:
  QueueDispatcher() : main_(std::this_thread::get_id()) { InstallMainThreadDispatcher(this); }
  ~QueueDispatcher() override { InstallMainThreadDispatcher(nullptr); }
  bool IsMainThread() const override { return std::this_thread::get_id() == main_; }
  void RunBlocking(const std::function<void()>& call) override {
    std::packaged_task<void()> task(call);
    auto done = task.get_future();
    {
      std::lock_guard lock(m_);
      queue_.push_back(std::move(task));
    }
    done.get();
  }
  void Pump() override {
    for (;;) {
      std::packaged_task<void()> task;
      {
        std::lock_guard lock(m_);
        if (queue_.empty()) return;
        task = std::move(queue_.front());
        queue_.pop_front();
      }
      task();
    }
  }
 private:
  const std::thread::id main_;
  std::mutex m_;
  std::deque<std::packaged_task<void()>> queue_;
};

}  // namespace vemaro::test
