#include <gtest/gtest.h>

#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "engine/convert/NotifyThreads.h"
#include "engine/convert/ThreadPriority.h"

using namespace vemaro;

TEST(ThreadedPriority, WorkerPrioritiesMapToNiceAndIdle) {
  const int callerNice = getpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid)));
  int nice = -100, policy = -1;
  std::thread([&] {
    EXPECT_TRUE(ApplyThreadPriority(tpLower));
    EXPECT_TRUE(ApplyThreadPriority(tpLowest));
    nice = getpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid)));
  }).join();
  EXPECT_EQ(nice, 19);
  std::thread([&] {
    EXPECT_TRUE(ApplyThreadPriority(tpIdle));
    policy = sched_getscheduler(0);
  }).join();
  EXPECT_EQ(policy, SCHED_IDLE);
  EXPECT_EQ(getpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid))), callerNice) << "the caller keeps its own";
}

TEST(ThreadedNotify, ThreadsRunAtOnceAndAreJoined) {
  std::atomic<int> ran{0};
  {
    TNotifyThreads threads;
    auto slow = threads.Start([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      ++ran;
    });
    for (int i = 0; i < 20; ++i) threads.Start([&] { ++ran; });
    TNotifyThreads::Wait(slow);
    EXPECT_TRUE(slow->done.load());
  }  // the rest are joined here
  EXPECT_EQ(ran.load(), 21);
}
