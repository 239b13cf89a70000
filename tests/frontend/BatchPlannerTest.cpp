// The batch planner: tasks for the jobs that can start, the reason for those that
// cannot, the records the tasks run with; and two planned jobs converting at once with
// a painting frame hook and a progress handler (run under ThreadSanitizer by make tsan).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>

#include "engine/convert/Converter.h"
#include "frontend/logic/BatchPlanner.h"
#include "frontend/logic/ConversionOptions.h"
#include "frontend/logic/JobFrameHook.h"
#include "frontend/logic/OutputNaming.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;
using namespace vemaro;

namespace {

// An MPEG-4 video profile (code 7) without audio, written fresh per test.
struct BatchPlanner : ::testing::Test {
  fs::path dir = test::ScratchDir("plan");
  TProfileStore store{(dir / "settings.ini").string(), (dir / "profile.ini").string()};
  TSettings settings{(dir / "settings.ini").string()};
  TConverter converter;

  void SetUp() override {
    ASSERT_TRUE(converter.LoadAVLib("LibAV")) << converter.LastErrMsg();
    std::ofstream(dir / "profile.ini") << "[formatInfo7]\nFileExt=avi\nFormat=avi\n";
    store.SettingsFile().WriteStrings("formatInfo7", {{"paraVideoEncoder", "mpeg4"},
                                                       {"paraAudioEncoder", ""},
                                                       {"paraVideoSize", "as source"},
                                                       {"paraVideoBitRate", "800"},
                                                       {"paraFrameRate", "as source"},
                                                       {"paraSampleRate", "as source"},
                                                       {"paraChannel", "2"},
                                                       {"paraZoom", "full"}});
    fs::create_directories(dir / "out");
  }

  TBatchJob Job(int index, const std::string& source, int brightness = 255) {
    TlvFilesRecord record = NewJobRecord(index, source, "", -1, "lbox");
    record.Brightness = brightness;
    return {index, record};
  }
  TBatchPlan Plan(std::vector<TBatchJob> jobs) {
    TOutputNamer namer(settings, (dir / "out").string());
    return PlanBatch(converter, store, 7, std::move(jobs), namer, [](const std::string&) { return true; });
  }
};

}  // namespace

TEST_F(BatchPlanner, JobsThatCannotStartSayWhyAndTheOthersGetTasksInOrder) {
  const std::string missing = (dir / "gone.mp4").string();
  TBatchPlan plan = Plan({Job(0, test::Fixture("mpeg4_aac.mp4").string()), Job(2, missing),
                          Job(3, test::Fixture("random.avi").string()),
                          Job(5, test::Fixture("xvid_mp3.avi").string(), 180)});
  ASSERT_EQ(plan.Jobs().size(), 4u);
  EXPECT_EQ(plan.TaskCount(), 2);
  EXPECT_EQ(converter.TaskCount(), 2);
  const TPlannedJob* first = plan.JobOfTask(0);
  const TPlannedJob* second = plan.JobOfTask(1);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->ListIndex, 0);
  EXPECT_EQ(second->ListIndex, 5);
  EXPECT_EQ(second->Record.Brightness, 180);
  // The zoom mode the conversion uses is the profile's.
  EXPECT_EQ(second->Record.ZoomMode, "full");
  EXPECT_EQ(fs::path(first->OutputFile).filename(), "mpeg4_aac_(new).avi");
  EXPECT_EQ(plan.JobOfTask(2), nullptr);
  EXPECT_EQ(plan.JobOfTask(-1), nullptr);
  for (int i : {1, 2}) {
    SCOPED_TRACE(i);
    EXPECT_EQ(plan.Jobs()[size_t(i)].Task, -1);
    EXPECT_FALSE(plan.Jobs()[size_t(i)].Error.empty());
  }
  EXPECT_NE(plan.Jobs()[1].Error.find("gone.mp4"), std::string::npos) << plan.Jobs()[1].Error;
  // The sources were opened ahead, several at once: the failures say what adding each
  // task on its own says.
  for (int i : {1, 2}) {
    TConverter alone;
    ASSERT_TRUE(alone.LoadAVLib("LibAV"));
    const TInputOptions input = InputOptionsFor(plan.Jobs()[size_t(i)].Record);
    EXPECT_EQ(alone.AddTask(input.FileName, &input), -1);
    EXPECT_EQ(plan.Jobs()[size_t(i)].Error, alone.LastErrMsg());
  }
}

// A job's end from its tasks' ends: a two-pass size job ends with its second pass, or
// with a first pass that failed; a file over its size is removed and the job handed back
// with a smaller budget, until its last try fails saying how large the file came out.
TEST_F(BatchPlanner, JobEndsFollowPassesAndSizes) {
  std::ofstream(dir / "profile.ini", std::ios::app) << "[formatInfo3000]\nFileExt=mp4\nFormat=mp4\n";
  store.SettingsFile().WriteStrings("formatInfo3000", {{"paraVideoEncoder", "libx264"},
                                                       {"paraAudioEncoder", "aac"},
                                                       {"paraVideoSize", "as source"},
                                                       {"paraFrameRate", "as source"},
                                                       {"paraSampleRate", "as source"},
                                                       {"paraChannel", "2"},
                                                       {"paraRateControl", "Size"},
                                                       {"paraMaxSize", "100 KB"}});
  const std::string source = test::Fixture("h264_aac.mp4").string();
  auto plan = [&](std::vector<TBatchJob> jobs) {
    TOutputNamer namer(settings, (dir / "out").string());
    return PlanBatch(converter, store, 3000, std::move(jobs), namer, [](const std::string&) { return true; });
  };
  auto write = [](const std::string& file, size_t bytes) { std::ofstream(file) << std::string(bytes, 'x'); };

  TBatchPlan first = plan({Job(4, source)});
  ASSERT_EQ(first.TaskCount(), 2) << first.Jobs()[0].Error;
  const TPlannedJob& job = first.Jobs()[0];
  EXPECT_EQ(job.MaxBytes, 100000);
  EXPECT_EQ(job.FirstPassTask, 0);
  TJobEnds ends;
  EXPECT_FALSE(ends.TaskEnded(first, 0, true, false, "")) << "a finished first pass ends nothing";
  write(job.OutputFile, 150000);
  auto end = ends.TaskEnded(first, 1, true, false, "");
  ASSERT_TRUE(end && end->Retry);
  EXPECT_FALSE(fs::exists(job.OutputFile)) << "no file over its size is left";
  EXPECT_EQ(end->Retry->ListIndex, 4);
  EXPECT_EQ(end->Retry->SizeTry, 2);
  EXPECT_NEAR(end->Retry->SizeBudgetScale, 100000.0 / 150000 * 0.97, 1e-9);
  EXPECT_NE(end->RetryText.find("0.15 MB"), std::string::npos) << end->RetryText;

  // The new try plans with the smaller budget; a file within the size finishes it.
  TBatchPlan second = plan({*end->Retry});
  ASSERT_EQ(second.TaskCount(), 2);
  EXPECT_LT(second.Jobs()[0].VideoKbit, job.VideoKbit);
  write(second.Jobs()[0].OutputFile, 99000);
  end = TJobEnds().TaskEnded(second, 1, true, false, "");
  ASSERT_TRUE(end);
  EXPECT_EQ(end->State, TJobState::Finished);
  EXPECT_TRUE(fs::exists(second.Jobs()[0].OutputFile));
  fs::remove(second.Jobs()[0].OutputFile);

  // The last try over its size fails.
  TBatchJob last = Job(4, source);
  last.SizeTry = TJobEnds::kSizeTries;
  TBatchPlan third = plan({last});
  write(third.Jobs()[0].OutputFile, 100001);
  end = TJobEnds().TaskEnded(third, 1, true, false, "");
  ASSERT_TRUE(end);
  EXPECT_FALSE(end->Retry);
  EXPECT_EQ(end->State, TJobState::Failed);
  EXPECT_NE(end->Error.find("larger than 0.10 MB"), std::string::npos) << end->Error;
  EXPECT_FALSE(fs::exists(third.Jobs()[0].OutputFile));

  // A failed first pass ends the job; its second pass then ends nothing.
  TJobEnds failing;
  end = failing.TaskEnded(third, 0, false, true, "disk on fire");
  ASSERT_TRUE(end);
  EXPECT_EQ(end->State, TJobState::Failed);
  EXPECT_EQ(end->Error, "disk on fire");
  EXPECT_FALSE(failing.TaskEnded(third, 1, false, false, ""));
  // A stopped one too.
  end = TJobEnds().TaskEnded(third, 0, false, false, "");
  ASSERT_TRUE(end);
  EXPECT_EQ(end->State, TJobState::Stopped);
}

TEST_F(BatchPlanner, ThreadedTwoPlannedJobsPaintAndReportAtOnce) {
  TBatchPlan plan = Plan({Job(0, test::Fixture("mpeg4_aac.mp4").string(), 150),
                          Job(1, test::Fixture("xvid_mp3.avi").string(), 300)});
  ASSERT_EQ(plan.TaskCount(), 2);
  std::atomic<int> painted[2] = {0, 0};
  std::atomic<int> progressed{0};
  std::mutex doneLock;
  std::condition_variable doneChanged;
  int finished = 0;
  bool final = false;
  converter.SetOnCustomHook([&](TCustomConverter*, PHookInfo hook) {
    const TPlannedJob* job = plan.JobOfTask(hook->TaskIndex);
    if (!job || !hook->Bitmap) return;
    PaintJobWatermarks(*hook->Bitmap, job->Record, hook->PTS);
    ++painted[hook->TaskIndex];
  });
  converter.SetOnProgress([&](TCustomConverter*, PProgressInfo) { ++progressed; });
  converter.SetOnTerminate([&](TCustomConverter*, const TTerminateInfo& info) {
    std::lock_guard lock(doneLock);
    if (info.TaskIndex < 0) final = true;
    else if (info.Finished && !info.Exception) ++finished;
    doneChanged.notify_all();
  });
  converter.StartTask(2);
  {
    std::unique_lock lock(doneLock);
    ASSERT_TRUE(doneChanged.wait_for(lock, std::chrono::minutes(3), [&] { return final; }))
        << "the batch did not end in time";
  }
  converter.Stop(true);
  EXPECT_EQ(finished, 2);
  EXPECT_GT(painted[0].load(), 0);
  EXPECT_GT(painted[1].load(), 0);
  EXPECT_GT(progressed.load(), 0);
  for (int task = 0; task < 2; ++task) EXPECT_GT(fs::file_size(plan.JobOfTask(task)->OutputFile), 1000u);
  converter.ClearTasks();
}
