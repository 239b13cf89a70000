#include <gtest/gtest.h>

#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "engine/convert/SerialNotifier.h"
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

// Calls run one at a time on one thread in the order they were posted; posting does
// not wait for a slow call, a ticket's wait does, and the destructor runs what is left.
TEST(ThreadedNotify, OneThreadRunsTheCallsInOrder) {
  std::mutex m;
  std::vector<int> order;
  std::set<std::thread::id> threads;
  std::atomic<int> inside{0}, overlaps{0};
  auto record = [&](int i) {
    return [&, i] {
      if (++inside > 1) ++overlaps;
      if (i == 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
      {
        std::lock_guard lock(m);
        order.push_back(i);
        threads.insert(std::this_thread::get_id());
      }
      --inside;
    };
  };
  {
    TSerialNotifier notifier;
    const auto posted = std::chrono::steady_clock::now();
    const uint64_t first = notifier.Post(record(0));
    EXPECT_LT(std::chrono::steady_clock::now() - posted, std::chrono::milliseconds(40))
        << "posting does not wait for the call";
    uint64_t tenth = 0;
    for (int i = 1; i < 20; ++i) {
      const uint64_t ticket = notifier.Post(record(i));
      if (i == 10) tenth = ticket;
    }
    EXPECT_EQ(tenth, first + 10);
    notifier.WaitFor(tenth);
    {
      std::lock_guard lock(m);
      EXPECT_GE(order.size(), 11u);
    }
    EXPECT_FALSE(notifier.OnNotifierThread());
  }  // the rest run before the notifier goes
  EXPECT_EQ(overlaps.load(), 0);
  ASSERT_EQ(order.size(), 20u);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(order[size_t(i)], i);
  EXPECT_EQ(threads.size(), 1u);
  EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);
}

// A call that frees its own notifier: the calls behind it are dropped and the thread
// ends once the call has returned.
TEST(ThreadedNotify, ACallMayFreeItsNotifier) {
  auto* notifier = new TSerialNotifier;
  std::promise<void> bothPosted, freed;
  std::atomic<bool> laterRan{false};
  notifier->Post([&, posted = bothPosted.get_future().share()] {
    EXPECT_EQ(posted.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_TRUE(notifier->OnNotifierThread());
    delete notifier;
    freed.set_value();
  });
  notifier->Post([&] { laterRan = true; });
  bothPosted.set_value();
  ASSERT_EQ(freed.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_FALSE(laterRan.load());
}
