// A main thread that waits for a worker must run the calls the worker hands to it, or
// both wait for ever; the wait ends when its condition holds, at its deadline, or on
// a stop request.
#include "engine/core/MainThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "support/QueueDispatcher.h"

using namespace vemaro;
using vemaro::test::QueueDispatcher;
using namespace std::chrono_literals;

namespace {
auto In(std::chrono::milliseconds d) { return std::chrono::steady_clock::now() + d; }
}  // namespace

TEST(ThreadedWait, RunsTheWorkersCallsUntilItsConditionHolds) {
  QueueDispatcher dispatcher;
  std::atomic<int> ranInMain{0};
  std::atomic<bool> done{false};
  std::thread worker([&] {
    for (int i = 0; i < 20; ++i)
      RunInMainThread([&] { ranInMain += dispatcher.IsMainThread() ? 1 : 0; });
    done = true;
    WakeWaiters();
  });
  EXPECT_TRUE(WaitPumping([&] { return done.load(); }, {}, In(30s)));
  worker.join();
  EXPECT_EQ(ranInMain.load(), 20);
}

TEST(ThreadedWait, DeadlineAndStopEndTheWait) {
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(WaitPumping([] { return false; }, {}, In(50ms)));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 50ms);

  std::stop_source stop;
  std::thread stopper([&] {
    std::this_thread::sleep_for(20ms);
    stop.request_stop();
  });
  EXPECT_FALSE(WaitPumping([] { return false; }, stop.get_token(), In(30s)));
  stopper.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 20s) << "the stop request ended the wait";
  EXPECT_TRUE(WaitPumping([] { return true; }, stop.get_token())) << "a condition that holds wins";
}
