#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <thread>

#include "engine/BandWorkers.h"

using namespace vemaro;

// Jobs of every band count up to the width, one after the other: each band of each
// job runs exactly once, band 0 in the calling thread, the others elsewhere, and a
// job is over when Run returns.
TEST(BandWorkers, EveryBandOfEveryJobRunsOnceBeforeRunReturns) {
  TBandWorkers workers(4);
  ASSERT_EQ(workers.Width(), 4);
  const auto caller = std::this_thread::get_id();
  std::array<std::atomic<int>, 4> runs{};
  std::array<int, 4> expected{};
  std::atomic<bool> misplaced{false};
  for (int job = 0; job < 400; ++job) {
    const int bands = 1 + job % 5;  // 5 asks for more bands than there are: 4 run
    std::array<std::atomic<bool>, 4> ran{};
    workers.Run(bands, [&](int band) {
      if ((band == 0) != (std::this_thread::get_id() == caller)) misplaced = true;
      ran[size_t(band)] = true;
      ++runs[size_t(band)];
    });
    for (int b = 0; b < 4; ++b) {
      ASSERT_EQ(ran[size_t(b)].load(), b < bands) << "job " << job << " band " << b;
      expected[size_t(b)] += b < bands;
    }
  }
  for (int b = 0; b < 4; ++b) EXPECT_EQ(runs[size_t(b)].load(), expected[size_t(b)]) << b;
  EXPECT_FALSE(misplaced.load());
}
