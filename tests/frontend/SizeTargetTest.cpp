// Size targets: the size texts, and the plan's sound and picture steps, its refusals
// and the smallest size it names.
#include <gtest/gtest.h>

#include <fstream>

#include "frontend/logic/ConversionOptions.h"
#include "frontend/logic/SizeEstimate.h"
#include "frontend/logic/SizeTarget.h"
#include "support/TestSupport.h"

using namespace vemaro;

namespace {

TEST(SizeText, UnitsInTensAndInTwos) {
  const std::pair<const char*, std::optional<int64_t>> cases[] = {
      {"10 MB", 10000000},  {"25MB", 25000000},       {"8 MiB", 8388608}, {"1.5 GB", 1500000000},
      {"700kb", 700000},    {" 64 KiB ", 65536},       {"2 GiB", 2147483648LL}, {"100 B", 100},
      {"10", std::nullopt}, {"MB", std::nullopt},      {"0 MB", std::nullopt}, {"-5 MB", std::nullopt},
      {"10 TB", std::nullopt}, {"5 XB", std::nullopt}, {"1.2.3 MB", std::nullopt}};
  for (const auto& [text, bytes] : cases) EXPECT_EQ(ParseSizeText(text), bytes) << text;
  EXPECT_EQ(MegabytesText(10000000), "10 MB");
  EXPECT_EQ(MegabytesText(8388608), "8.39 MB");
  EXPECT_EQ(MegabytesText(8388608, true), "8.4 MB");
}

TSizeRequest Request(int64_t bytes, double seconds, int width = 1920, int height = 1080, double fps = 60) {
  TSizeRequest r;
  r.MaxBytes = bytes;
  r.Seconds = seconds;
  r.Format = "mp4";
  r.VideoEncoder = "libx264";
  r.Width = width, r.Height = height, r.FrameRate = fps;
  r.AudioEncoder = "aac";
  r.MaxAudioKbit = 160;
  return r;
}

TEST(SizePlan, BitRatesFillTheBudgetAndTheSoundStepsDown) {
  // 25 MB for a minute of 1080p30: the picture keeps its size, the sound the profile's rate.
  const TSizePlan big = PlanSize(Request(25000000, 60, 1920, 1080, 30));
  EXPECT_EQ(big.AudioKbit, 160);
  EXPECT_EQ(big.Width, 1920);
  EXPECT_FALSE(big.Reduced);
  EXPECT_TRUE(big.Note.empty());
  const double bytes = (big.VideoKbit + big.AudioKbit) * 1000.0 / 8 * 60;
  EXPECT_LE(bytes, 25000000);
  EXPECT_GE(bytes, 0.95 * 25000000);
  // 10 MB for three minutes: less sound, and a smaller picture at 30 frames a second.
  const TSizePlan small = PlanSize(Request(10000000, 180));
  EXPECT_LT(small.AudioKbit, 160);
  EXPECT_GE(small.AudioKbit, 32);
  EXPECT_TRUE(small.Reduced);
  EXPECT_EQ(small.FrameRate, 30);
  EXPECT_LT(small.Height, 1080);
  EXPECT_NEAR(double(small.Width) / small.Height, 16.0 / 9, 0.02) << "shape kept";
  EXPECT_NE(small.Note.find("to fit 10 MB"), std::string::npos) << small.Note;
  // A vertical picture steps down on its short side.
  const TSizePlan vertical = PlanSize(Request(10000000, 180, 1080, 1920));
  EXPECT_EQ(vertical.Width, small.Height);
  EXPECT_EQ(vertical.Height, small.Width);
}

TEST(SizePlan, SoundAloneTakesTheWholeSize) {
  TSizeRequest r = Request(10000000, 600);
  r.VideoEncoder.clear();
  const TSizePlan plan = PlanSize(r);
  EXPECT_EQ(plan.VideoKbit, -1);
  EXPECT_GE(plan.AudioKbit, 120);
  EXPECT_LE(plan.AudioKbit * 1000.0 / 8 * 600, 10000000);
}

TEST(SizePlan, RefusesWhatCannotWorkAndNamesTheSmallestSize) {
  try {
    PlanSize(Request(1000000, 3600));  // 1 MB for an hour
    FAIL() << "refused";
  } catch (const TProfileChoiceError& e) {
    const std::string text = e.what();
    const std::string mark = "the smallest size that can work is ";
    ASSERT_NE(text.find(mark), std::string::npos) << text;
    std::string size = text.substr(text.find(mark) + mark.size());
    size.pop_back();  // the sentence's full stop
    const auto smallest = ParseSizeText(size);
    ASSERT_TRUE(smallest);
    EXPECT_NO_THROW(PlanSize(Request(*smallest, 3600)));
    EXPECT_THROW(PlanSize(Request(*smallest - 200000, 3600)), TProfileChoiceError);
  }
  TSizeRequest lossless = Request(10000000, 10);
  lossless.VideoEncoder = "ffv1";
  EXPECT_THROW(PlanSize(lossless), TProfileChoiceError);
  EXPECT_THROW(PlanSize(Request(10000000, 0)), TProfileChoiceError) << "unknown length";
}

// A new try after a file came out too large has a smaller budget.
TEST(SizePlan, BudgetScaleCutsTheRates) {
  TSizeRequest r = Request(25000000, 60);
  const int full = PlanSize(r).VideoKbit;
  r.BudgetScale = 0.9;
  EXPECT_LT(PlanSize(r).VideoKbit, 0.91 * full);
}

// The job list's estimate: bit rates times the trimmed length, the size mode's plan, and
// nothing for the quality mode.
TEST(SizeEstimate, FromRatesAndTheTrimmedLength) {
  const auto dir = test::ScratchDir("estimate");
  std::ofstream(dir / "profile.ini") << "[formatInfo3000]\nFormat=mp4\nFileExt=mp4\n";
  TProfileStore store((dir / "settings.ini").string(), (dir / "profile.ini").string());
  store.SettingsFile().WriteStrings("formatInfo3000", {{"paraVideoEncoder", "libx264"},
                                                       {"paraAudioEncoder", "aac"},
                                                       {"paraAudioBitRate", "128"},
                                                       {"paraVideoBitRate", "2000"},
                                                       {"paraMaxSize", "10 MB"}});
  TlvFilesRecord job = NewJobRecord(0, "clip.mp4", "", 120 * 1000000LL, "lbox");
  job.DurationSeconds = 120;
  job.TrimLength = 60 * 1000000LL;  // a minute kept
  store.SetOverride("paraRateControl", "Bitrate");
  EXPECT_EQ(EstimatedBytes(store, 3000, job), int64_t(2128) * 1000 / 8 * 60);
  TlvFilesRecord toTheEnd = job;  // from 30 s to the end: 90 s
  toTheEnd.TrimStart = 30 * 1000000LL;
  toTheEnd.TrimLength = 0;
  EXPECT_EQ(EstimatedBytes(store, 3000, toTheEnd), int64_t(2128) * 1000 / 8 * 90);
  store.SetOverride("paraRateControl", "Size");
  const auto size = EstimatedBytes(store, 3000, job);
  ASSERT_TRUE(size);
  EXPECT_LE(*size, 10000000);
  EXPECT_GE(*size, 9300000);
  EXPECT_EQ(EstimatedSizeText(*size).substr(EstimatedSizeText(*size).size() - 3), " MB");
  store.SetOverride("paraRateControl", "Quality");
  EXPECT_FALSE(EstimatedBytes(store, 3000, job));
  EXPECT_FALSE(EstimatedBytes(store, 7, job)) << "a classic profile";
  EXPECT_EQ(EstimatedSizeText(850000), "850 KB");
}

}  // namespace
