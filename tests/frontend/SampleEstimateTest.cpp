// Quality-mode estimates from samples: where the samples are taken, how close the
// estimate comes to the file the real conversion writes, and the worker that makes them
// (a newer request replaces an older one, nothing runs while held, the choices of the
// moment of the request are the ones used).
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <sstream>

#include "engine/convert/Converter.h"
#include "frontend/logic/BatchPlanner.h"
#include "frontend/logic/OutputNaming.h"
#include "frontend/logic/SampleEstimate.h"
#include "frontend/logic/SampleEstimator.h"
#include "frontend/logic/SizeEstimate.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;
using namespace vemaro;

namespace {

// Trim and span values are in microseconds, so one second is a million of them.
constexpr int64_t kSecond = 1000000;

TEST(SampleSpans, WholeShortRangesAndThreeSpreadSpansOfLongOnes) {
  struct Case {
    int64_t start, length;
    std::vector<TSampleSpan> spans;
  };
  // Ranges of up to 6 s are sampled whole, and longer ones give three 2 s spans centred at one
  // sixth, one half and five sixths of the range. For example, from 10 s for 60 s the centres are
  // 20, 40 and 60 s, so the spans start at 19, 39 and 59 s. An empty or negative length gives no
  // span.
  const Case cases[] = {
      {0, 0, {}},
      {0, -5, {}},
      {0, 1500000, {{0, 1500000}}},
      {3 * kSecond, 6 * kSecond, {{3 * kSecond, 6 * kSecond}}},
      {10 * kSecond, 60 * kSecond, {{19 * kSecond, 2 * kSecond}, {39 * kSecond, 2 * kSecond}, {59 * kSecond, 2 * kSecond}}},
      {0, 7 * kSecond, {{kSecond / 6, 2 * kSecond}, {2500000, 2 * kSecond}, {kSecond * 29 / 6, 2 * kSecond}}},
  };
  for (const Case& c : cases) EXPECT_EQ(SampleSpans(c.start, c.length), c.spans) << c.start << " " << c.length;
}

// The shipped profiles with the user's choices in a settings file of the test's own.
struct SampleEstimate : ::testing::Test {
  fs::path dir = test::ScratchDir("sample");
  std::string settingsFile = (dir / "settings.ini").string();
  std::string profileFile = (test::BinDir() / "vemaroaviformat.ini").string();
  // The store writes user choices into settingsFile, which ConvertedBytes reads back through
  // TSettings, so a choice written here reaches both the estimate and the real conversion.
  TProfileStore store{settingsFile, profileFile};

  // The samples directory must exist before an estimate writes into it, and the test checks at the
  // end that it is empty.
  void SetUp() override {
    fs::create_directories(dir / "samples");
    fs::create_directories(dir / "out");
  }
  // A trim length of 0 keeps the source to its end, so the defaults convert the whole file.
  TlvFilesRecord Job(const std::string& fixture, int64_t trimStart = 0, int64_t trimLength = 0) {
    TlvFilesRecord job = NewJobRecord(0, test::Fixture(fixture).string(), "", -1, "lbox");
    job.TrimStart = trimStart;
    job.TrimLength = trimLength;
    return job;
  }
  // The size of the file the job's real conversion writes.
  int64_t ConvertedBytes(int code, const TlvFilesRecord& job) {
    // The converter runs in the test thread with no event loop, so its events are not sent to a
    // main thread.
    TConverter converter;
    EXPECT_TRUE(converter.LoadAVLib("LibAV"));
    converter.SetTriggerEventInMainThread(false);
    const TSettings settings(settingsFile);
    TOutputNamer namer(settings, (dir / "out").string());
    const TBatchPlan plan = PlanBatch(converter, store, code, {TBatchJob{0, job}}, namer, nullptr);
    // A negative Task means the plan refused the job, and Error says why.
    EXPECT_GE(plan.Jobs()[0].Task, 0) << plan.Jobs()[0].Error;
    converter.StartTask(0);
    converter.ClearTasks();
    std::error_code ec;
    // The size is read with an error code, so a missing output gives 0 and fails the check that
    // the real size is above zero.
    const auto size = fs::file_size(plan.Jobs()[0].OutputFile, ec);
    EXPECT_FALSE(ec) << plan.Jobs()[0].OutputFile;
    return ec ? 0 : int64_t(size);
  }
};

TEST_F(SampleEstimate, ComesWithinASensibleFactorOfTheRealFile) {
  struct Case {
    const char* what;
    int code;
    TlvFilesRecord job;
  };
  const Case cases[] = {
      {"12 s of changing pictures, three samples", 3000, Job("scenes_12s.mp4")},
      {"a trim of 8 s of it, from its easy half into its hard one", 3000, Job("scenes_12s.mp4", 2 * kSecond, 8 * kSecond)},
      {"a short file, converted whole", 3000, Job("h264_aac.mp4")},
      {"noise in WebM (VP9)", 3010, Job("noise.mp4")},
      {"sound alone at a quality (MP3 VBR)", 3604, Job("audio_only.wav")},
  };
  // Both video profiles get the same speed before either the estimate or the real conversion runs,
  // so the two are compared at equal settings.
  for (int code : {3000, 3010}) store.SettingsFile().WriteString(ProfileSection(code), "paraSpeed", "Faster");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(UsesSampleEstimate(store, c.code));
    // In quality mode the bit rates give no estimate, so the samples are the only source of one.
    ASSERT_FALSE(EstimatedBytes(store, c.code, c.job)) << "the bit rates say nothing here";
    const auto estimate = SampleEstimatedBytes(store, c.code, c.job, (dir / "samples").string(), {});
    ASSERT_TRUE(estimate);
    const int64_t real = ConvertedBytes(c.code, c.job);
    ASSERT_GT(real, 0);
    // An estimate of 8 MB for a real 10 MB file gives 0.8 and passes. A factor beyond 0.6 to 1.6
    // either way fails.
    const double ratio = double(*estimate) / double(real);
    EXPECT_GT(ratio, 0.6) << *estimate << " for " << real;
    EXPECT_LT(ratio, 1.6) << *estimate << " for " << real;
    // The second argument marks the size as estimated from samples, and its text then starts with
    // '~'.
    EXPECT_EQ(EstimatedSizeText(*estimate, true).front(), '~');
  }
  EXPECT_TRUE(fs::is_empty(dir / "samples")) << "the samples are removed";
  // A source that cannot be read has no estimate.
  EXPECT_FALSE(SampleEstimatedBytes(store, 3000, NewJobRecord(0, (dir / "gone.mp4").string(), "", -1, "lbox"),
                                    (dir / "samples").string(), {}));
}

// Only the quality mode estimates from samples. AAC at a set bit rate is estimated from its rate
// instead.
TEST_F(SampleEstimate, NotForTheOtherModesNorSoundAtABitRate) {
  for (const char* mode : {"Bitrate", "Size"}) {
    store.SettingsFile().WriteString("formatInfo3000", "paraRateControl", mode);
    EXPECT_FALSE(UsesSampleEstimate(store, 3000)) << mode;
  }
  EXPECT_FALSE(UsesSampleEstimate(store, 3601)) << "AAC at its bit rate";
  EXPECT_TRUE(EstimatedBytes(store, 3601, Job("audio_only.wav", 0, 10 * kSecond)));
  EXPECT_FALSE(UsesSampleEstimate(store, 7)) << "a classic profile";
}

// Collects the worker's results.
struct Results {
  std::mutex lock;
  std::condition_variable changed;
  std::vector<TSampleResult> got;
  // The worker calls this from its own thread, so each result is added under the lock before
  // waiters are woken.
  TSampleEstimator::TDone Callback() {
    return [this](const TSampleResult& r) {
      std::lock_guard l(lock);
      got.push_back(r);
      changed.notify_all();
    };
  }
  // Waits for `count` results (a minute at most) and returns what came.
  std::vector<TSampleResult> Wait(size_t count, std::chrono::milliseconds limit = std::chrono::minutes(1)) {
    std::unique_lock l(lock);
    // The predicate guards against spurious wakeups. On timeout, whatever has arrived is returned,
    // so callers check the count.
    changed.wait_for(l, limit, [&] { return got.size() >= count; });
    return got;
  }
};

TEST_F(SampleEstimate, TheWorkerReplacesHoldsAndUsesTheChoicesOfTheRequest) {
  // Each request carries the whole text of the settings file as it stood when it was made, so
  // later writes do not change an earlier request.
  auto settingsWith = [&](const char* quality) {
    store.SettingsFile().WriteStrings("formatInfo3000", {{"paraQuality", quality}, {"paraSpeed", "Faster"}});
    std::ostringstream text;
    text << std::ifstream(settingsFile).rdbuf();
    return text.str();
  };
  const std::string fine = settingsWith("16"), coarse = settingsWith("34");
  Results results;
  TSampleEstimator worker(profileFile, results.Callback());
  const std::string source = test::Fixture("scenes_12s.mp4").string();
  auto request = [&](uint64_t stamp, const std::string& settings) {
    worker.Request({source, stamp, 3000, Job("scenes_12s.mp4"), settings});
  };

  // While held, request 2 for the same source replaces request 1, so the release yields a single
  // result, stamped 2.
  worker.Hold(true);
  request(1, coarse);
  request(2, fine);  // the settings changed before the first could run
  EXPECT_TRUE(results.Wait(1, std::chrono::milliseconds(700)).empty()) << "nothing runs while held";
  worker.Hold(false);
  auto got = results.Wait(1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].Stamp, 2u);
  ASSERT_TRUE(got[0].Bytes);

  // Quality 34 is coarser than 16, so its estimate must be under half of the first one.
  request(3, coarse);
  request(4, coarse);  // replaces 3 while it runs
  got = results.Wait(2);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1].Stamp, 4u);
  ASSERT_TRUE(got[1].Bytes);
  EXPECT_LT(*got[1].Bytes, *got[0].Bytes / 2) << "a coarser quality makes a smaller estimate";

  // A cancelled estimate says nothing; a held one runs again when the hold ends.
  request(5, fine);
  worker.Cancel(source);
  request(6, fine);
  worker.Hold(true);
  EXPECT_EQ(results.Wait(3, std::chrono::milliseconds(700)).size(), 2u);
  worker.Hold(false);
  got = results.Wait(3);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[2].Stamp, 6u);
  // After 300 ms there are still only three results, so the cancelled request 5 never reported.
  EXPECT_EQ(results.Wait(4, std::chrono::milliseconds(300)).size(), 3u) << "5 was cancelled";
}

}  // namespace
