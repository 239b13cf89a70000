// Concurrent tasks of one converter: their handlers run side by side (each event has a
// record of its own), and the terminate notifications still come one at a time, in
// the order they were sent, from the converter's notifier thread. Run under
// ThreadSanitizer by `make tsan`.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>

#include "engine/ConverterTestSupport.h"
#include "engine/convert/Converter.h"
#include "support/TestSupport.h"

using namespace vemaro;
using namespace vemaro::test;
namespace fs = std::filesystem;

namespace {

void AddHookedJob(TCustomConverter& c, const fs::path& out) {
  const int t = c.AddTask(Fixture("mpeg4_aac.mp4").string());
  ASSERT_GE(t, 0) << c.LastErrMsg();
  const TOutputOptions o = HookedOutput();
  ASSERT_TRUE(c.SetOutputFile(t, out.string(), &o)) << c.LastErrMsg();
}

// Counts the handlers inside a section and lets a caller wait until n are in at once.
class Rendezvous {
 public:
  // True when n callers were inside together before the timeout.
  bool Meet(int n, std::chrono::seconds timeout) {
    std::unique_lock lock(m_);
    ++inside_;
    changed_.notify_all();
    const bool met = changed_.wait_for(lock, timeout, [&] { return inside_ >= n || met_; });
    met_ = met_ || met;
    --inside_;
    return met;
  }

 private:
  std::mutex m_;
  std::condition_variable changed_;
  int inside_ = 0;   // guarded by m_
  bool met_ = false;  // guarded by m_; once met, later callers pass at once
};

}  // namespace

// Two conversions at once, as a batch with `-j 2` runs them: the hook paints every
// frame black in the workers, progress and preview bitmaps go to the main thread, and
// the two hook handlers are inside their calls at the same moment.
TEST(ConverterThreaded, TwoConversionsPaintAndReportAtOnce) {
  TConverter c;
  ASSERT_TRUE(c.LoadAVLib("LibAV"));
  QueueDispatcher dispatcher;
  Rendezvous firstFrames;
  std::atomic<bool> metInside{false};
  std::atomic<int> painted[2] = {0, 0};
  c.SetOnCustomHook([&](TCustomConverter*, PHookInfo info) {
    ASSERT_TRUE(info->TaskIndex == 0 || info->TaskIndex == 1);
    if (info->FrameNumber == 1 && firstFrames.Meet(2, std::chrono::seconds(30))) metInside = true;
    TBitmap& b = *info->Bitmap;
    for (int y = 0; y < b.Height(); ++y) std::memset(b.Row(y), 0, size_t(b.Width()) * 3);
    ++painted[info->TaskIndex];
  });
  int progressReports[2] = {0, 0};  // main thread only
  int64_t lastDuration[2] = {0, 0};
  c.SetProgressInterval(100);
  c.SetOnProgress([&](TCustomConverter*, PProgressInfo info) {
    EXPECT_TRUE(dispatcher.IsMainThread());
    ASSERT_TRUE(info->TaskIndex == 0 || info->TaskIndex == 1);
    ++progressReports[info->TaskIndex];
    lastDuration[info->TaskIndex] = info->CurrentDuration;
  });
  int previews[2] = {0, 0};  // main thread only
  c.SetPreviewBitmap(true);
  c.SetOnPreviewBitmap([&](TCustomConverter*, const TPreviewInfo& info) {
    EXPECT_TRUE(dispatcher.IsMainThread());
    ASSERT_TRUE(info.TaskIndex == 0 || info.TaskIndex == 1);
    std::lock_guard lock(info.Bitmap->CanvasLock());
    EXPECT_EQ(info.Bitmap->Width(), 320);
    ++previews[info.TaskIndex];
  });
  TerminateLog log;
  log.Attach(c);
  const auto dir = ScratchDir("concurrent");
  for (int i = 0; i < 2; ++i) AddHookedJob(c, dir / ("two" + std::to_string(i) + ".mp4"));
  c.StartTask(2);
  ASSERT_TRUE(PumpUntil([&] { return log.WaitForFinal(std::chrono::seconds(0)); }, std::chrono::seconds(120),
                        &dispatcher));
  dispatcher.Pump();
  c.ClearTasks();

  EXPECT_TRUE(metInside.load()) << "the hook of one task waited for the other's";
  const auto indexes = log.Indexes();
  ASSERT_EQ(indexes.size(), 3u);
  EXPECT_EQ(std::set<int>(indexes.begin(), indexes.end() - 1), (std::set<int>{0, 1}));
  EXPECT_EQ(indexes.back(), -1);
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(log.Infos()[size_t(i)].Finished) << log.Infos()[size_t(i)].ExceptionMsg;
    EXPECT_EQ(painted[i].load(), 50);
    EXPECT_GE(progressReports[i], 1);
    EXPECT_GE(previews[i], 1);
    EXPECT_GT(lastDuration[i], 1500000) << "the report after the loop reaches the end";
    int w = 0, h = 0;
    const std::string rgb = DecodeFrameRgb((dir / ("two" + std::to_string(i) + ".mp4")).string(), 1.0, w, h);
    ASSERT_FALSE(rgb.empty());
    EXPECT_LT(MeanChannel(rgb, w, 0, 0, w, h, 1), 10) << "the painting was written back";
  }
}

// The handler of the first notification is slow; the later tasks end meanwhile, and
// their notifications wait behind it instead of overtaking it or running beside it.
TEST(ConverterThreaded, TerminateNotificationsKeepTheirOrderBehindASlowHandler) {
  TConverter c;
  ASSERT_TRUE(c.LoadAVLib("LibAV"));
  std::mutex m;
  std::vector<int> order;
  std::set<std::thread::id> threads;
  std::atomic<int> inside{0}, overlaps{0};
  std::atomic<int> tasksEnded{0};
  int endedWhenFirstReturned = -1;
  c.SetOnCustomHook([&](TCustomConverter*, PHookInfo info) {
    if (info->FrameNumber == 50) ++tasksEnded;  // the last frame of a task
  });
  c.SetOnTerminate([&](TCustomConverter*, const TTerminateInfo& info) {
    if (++inside > 1) ++overlaps;
    // Slow until the other tasks have reached their last frame, or for 10 s at most.
    if (info.TaskIndex == 0) {
      PumpUntil([&] { return tasksEnded.load() >= 3; }, std::chrono::seconds(10));
      endedWhenFirstReturned = tasksEnded.load();
    }
    {
      std::lock_guard lock(m);
      order.push_back(info.TaskIndex);
      threads.insert(std::this_thread::get_id());
    }
    --inside;
  });
  const auto dir = ScratchDir("concurrent");
  for (int i = 0; i < 3; ++i) AddHookedJob(c, dir / ("order" + std::to_string(i) + ".mp4"));
  c.StartTask(1);
  ASSERT_TRUE(PumpUntil(
      [&] {
        std::lock_guard lock(m);
        return order.size() == 4;
      },
      std::chrono::seconds(120)));
  c.ClearTasks();
  EXPECT_EQ(endedWhenFirstReturned, 3) << "the workers went on while the handler ran";
  std::lock_guard lock(m);
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, -1}));
  EXPECT_EQ(overlaps.load(), 0);
  EXPECT_EQ(threads.size(), 1u) << "one notifier thread delivers them all";
  EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);
}
