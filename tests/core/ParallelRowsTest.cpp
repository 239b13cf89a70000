#include "engine/core/ParallelRows.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace vemaro;

// Every row is visited exactly once, in ranges no shorter than asked, for row counts
// around the split points; repeated calls reuse the same helpers.
TEST(ParallelRows, CoversEveryRowOnce) {
  for (const int rows : {1, 2, 15, 16, 17, 33, 1080}) {
    for (int repeat = 0; repeat < 3; ++repeat) {
      std::vector<std::atomic<int>> visits(static_cast<size_t>(rows));
      std::mutex m;
      std::vector<std::pair<int, int>> ranges;
      ParallelRows(rows, 16, [&](int first, int last) {
        for (int y = first; y < last; ++y) visits[size_t(y)]++;
        std::lock_guard lock(m);
        ranges.emplace_back(first, last);
      });
      for (int y = 0; y < rows; ++y) ASSERT_EQ(visits[size_t(y)].load(), 1) << rows << " rows, row " << y;
      ASSERT_LE(int(ranges.size()), ParallelRowsWidth());
      if (ranges.size() > 1) {
        for (auto [first, last] : ranges) EXPECT_GE(last - first, 16) << rows;
      }
    }
  }
}

// The first exception of a range reaches the caller after every range has ended, and
// the helpers stay usable; a call made from inside a range runs inline.
TEST(ParallelRows, ExceptionsAndNestedCalls) {
  std::atomic<int> ended{0};
  EXPECT_THROW(ParallelRows(1000, 1,
                            [&](int first, int) {
                              if (first == 0) throw std::runtime_error("bad row");
                              ended++;
                            }),
               std::runtime_error);
  EXPECT_EQ(ended.load(), ParallelRowsWidth() - 1);

  std::atomic<int> inner{0};
  ParallelRows(64, 1, [&](int first, int last) {
    const auto outer = std::this_thread::get_id();
    ParallelRows(last - first, 1, [&](int a, int b) {
      EXPECT_EQ(std::this_thread::get_id(), outer);
      inner += b - a;
    });
  });
  EXPECT_EQ(inner.load(), 64);
}

// Threads calling at once each get their own helpers and their own results.
TEST(ParallelRows, ThreadedCallersAreIndependent) {
  std::vector<std::thread> callers;
  std::atomic<int> failures{0};
  for (int t = 0; t < 3; ++t)
    callers.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) {
        std::atomic<int64_t> sum{0};
        const int rows = 100 + t * 10 + i;
        ParallelRows(rows, 8, [&](int first, int last) {
          for (int y = first; y < last; ++y) sum += y;
        });
        if (sum != int64_t(rows) * (rows - 1) / 2) failures++;
      }
    });
  for (auto& c : callers) c.join();
  EXPECT_EQ(failures.load(), 0);
}

// Helpers run at the priority of the thread that started them, so a conversion at low
// priority does not take the CPU back through its helpers.
TEST(ParallelRows, ThreadedHelpersKeepTheCallersNiceValue) {
  std::vector<int> seen;
  std::set<pid_t> threads;
  std::thread caller([&] {
    ASSERT_EQ(setpriority(PRIO_PROCESS, gettid(), 7), 0);
    std::mutex m;
    std::condition_variable allThere;
    ParallelRows(1000, 1, [&](int, int) {
      std::unique_lock lock(m);
      seen.push_back(getpriority(PRIO_PROCESS, gettid()));
      threads.insert(gettid());
      allThere.notify_all();
      // Each range waits until every helper holds one of its own.
      allThere.wait_for(lock, std::chrono::seconds(5), [&] { return int(threads.size()) == ParallelRowsWidth(); });
    });
  });
  caller.join();
  ASSERT_EQ(int(seen.size()), ParallelRowsWidth());
  EXPECT_EQ(int(threads.size()), ParallelRowsWidth());
  for (int nice : seen) EXPECT_EQ(nice, 7);
}
