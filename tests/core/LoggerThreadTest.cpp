// Lines logged on other threads reach the handler in the main thread through the
// installed dispatcher, carrying the id of the thread that wrote them.
#include "engine/core/EngineLogger.h"
#include "engine/core/MainThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "support/QueueDispatcher.h"

using namespace vemaro;
using vemaro::test::QueueDispatcher;

namespace {
struct Seen {
  std::thread::id ranOn;
  uint32_t threadId;
  std::string text;
};
}  // namespace

TEST(LoggerThreaded, WorkerLinesRunInTheMainThreadUnlessToldOtherwise) {
  QueueDispatcher dispatcher;
  auto& lg = TEngineLogger::Instance();
  std::mutex seenLock;
  std::vector<Seen> seen;
  lg.SetOnLog([&](const void*, uint32_t tid, TLogLevel, const std::string& m) {
    std::lock_guard lk(seenLock);
    seen.push_back({std::this_thread::get_id(), tid, m});
  });

  for (bool inMain : {true, false}) {
    SCOPED_TRACE(inMain ? "in the main thread" : "in the writing thread");
    lg.SetTriggerEventInMainThread(inMain);
    std::atomic<uint32_t> workerTid{0};
    std::thread::id workerId;
    std::atomic<bool> finished{false};
    std::thread worker([&] {
      workerTid = CurrentThreadId();
      lg.Log(nullptr, llError, inMain ? "to main" : "in place");
      finished = true;
      WakeWaiters();
    });
    workerId = worker.get_id();
    // The wait pumps the dispatcher, which runs the worker's line here.
    EXPECT_TRUE(WaitPumping([&] { return finished.load(); }, {},
                            std::chrono::steady_clock::now() + std::chrono::seconds(30)));
    worker.join();
    std::lock_guard lk(seenLock);
    EXPECT_EQ(seen.size(), 1u);
    if (seen.size() == 1) {
      EXPECT_EQ(seen[0].ranOn, inMain ? std::this_thread::get_id() : workerId);
      EXPECT_EQ(seen[0].threadId, workerTid.load());
      EXPECT_EQ(seen[0].text, inMain ? "to main" : "in place");
    }
    seen.clear();
  }
  lg.SetOnLog(nullptr);
  lg.SetTriggerEventInMainThread(true);
}
