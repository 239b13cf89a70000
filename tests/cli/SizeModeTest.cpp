// vemaro-cli convert --max-size on small generated sources: noise (hard to compress), a
// slowly panned still picture (easy), an ordinary clip, a trimmed job and small sizes.
// No file is ever larger than its size; easy and ordinary ones fill at least 90 % of it;
// the JSON end object says size and max_size; a size too small is refused beforehand
// with the smallest size that works, and that size does work.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "support/TestSupport.h"

namespace fs = std::filesystem;
using namespace vemaro;

namespace {

struct TCase {
  const char* name;
  int code;
  const char* source;
  const char* size;               // --max-size
  int64_t bytes;                  // the same in bytes
  std::vector<std::string> args;  // further arguments
  double minFill = 0;             // least part of the size the file fills; 0: not checked
  int height = 0;                 // the picture's height, 0: not checked
};

const std::vector<TCase> kCases = {
    {"OrdinaryH264", 3000, "h264_aac.mp4", "300KB", 300000, {}, 0.90},
    {"EasyStillPictureH264", 3000, "still_pan.mp4", "200 KB", 200000, {}, 0.90},
    {"HardNoiseH264", 3000, "noise.mp4", "150KB", 150000, {}},
    {"TrimmedLengthCounts", 3000, "h264_aac.mp4", "100KB", 100000, {"--start", "0.5", "--length", "1"}, 0.90},
    {"SmallSizeNoise", 3000, "noise.mp4", "40KB", 40000, {}},
    // 60 KB for a second of 720p: the picture steps down to 360 lines.
    {"SmallSizeStepsDown", 3002, "wide_720p.mp4", "60KB", 60000, {}, 0.80, 360},
    {"MebibytesH265", 3005, "h264_aac.mp4", "0.25MiB", 262144, {}, 0.90},
    {"OrdinaryVp9", 3010, "h264_aac.mp4", "300KB", 300000, {}, 0.90},
    {"OrdinaryAv1", 3015, "h264_aac.mp4", "300KB", 300000, {}, 0.85},
    {"SoundOnlyOpus", 3600, "h264_aac.mp4", "20KB", 20000, {}, 0.80},
    {"SoundOnlyMp3", 3604, "noise.mp4", "30KB", 30000, {}, 0.80},
};

struct TRun {
  test::CommandResult result;
  nlohmann::json end;  // the job's last JSON object
  fs::path output;     // empty when nothing was written
};

TRun Convert(int code, const std::string& source, const std::vector<std::string>& more) {
  const fs::path out = test::ScratchDir("out");
  std::vector<std::string> argv = {"env", "TMPDIR=" + test::ScratchDir("tmp").string(),
                                   (test::BinDir() / "vemaro-cli").string(), "convert", "--config-dir",
                                   test::ScratchDir("cfg").string(), "-p", std::to_string(code), "-o", out.string(),
                                   "--progress", "json"};
  argv.insert(argv.end(), more.begin(), more.end());
  argv.push_back(test::Fixture(source).string());
  TRun run;
  run.result = test::RunCommand(argv);
  std::istringstream lines(run.result.out);
  for (std::string line; std::getline(lines, line);)
    if (!line.empty()) run.end = nlohmann::json::parse(line);
  for (auto& e : fs::directory_iterator(out)) run.output = e.path();
  return run;
}

double Seconds(const fs::path& file) {
  auto r = test::RunCommand({"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "default=nw=1:nk=1",
                             file.string()});
  return std::atof(r.out.c_str());
}

// Test names say the case; the case's fields are not printed.
void PrintTo(const TCase& c, std::ostream* os) { *os << c.name; }

class SizeMode : public ::testing::TestWithParam<TCase> {};

TEST_P(SizeMode, NeverOverItsSizeAndFillsIt) {
  const TCase& c = GetParam();
  std::vector<std::string> args = {"--max-size", c.size};
  args.insert(args.end(), c.args.begin(), c.args.end());
  const TRun run = Convert(c.code, c.source, args);
  ASSERT_EQ(run.result.exitCode, 0) << run.result.out << run.result.err;
  ASSERT_FALSE(run.output.empty());
  const auto bytes = int64_t(fs::file_size(run.output));
  EXPECT_LE(bytes, c.bytes);
  if (c.minFill > 0) {
    EXPECT_GE(double(bytes), c.minFill * double(c.bytes)) << "fills " << double(bytes) / double(c.bytes);
  }
  EXPECT_EQ(run.end["state"], "finished");
  EXPECT_EQ(run.end["size"], bytes);
  EXPECT_EQ(run.end["max_size"], c.bytes);
  if (c.height > 0) {
    auto r = test::RunCommand({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                               "stream=height,avg_frame_rate", "-of", "default=nw=1:nk=1", run.output.string()});
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')), std::to_string(c.height));
    // Said in the result line and the end object.
    EXPECT_NE(run.result.err.find("picture reduced from 1280x720"), std::string::npos) << run.result.err;
    EXPECT_NE(run.end.value("note", ""), "");
  }
  if (!c.args.empty()) {
    EXPECT_NEAR(Seconds(run.output), 1.0, 0.15);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, SizeMode, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<TCase>& info) { return std::string(info.param.name); });

// A size nothing fits into is refused before encoding, naming the smallest size that
// works; converting at that size then gives a file within it.
TEST(SizeModeRefusal, NamesTheSmallestSizeThatWorks) {
  const TRun refused = Convert(3000, "h264_aac.mp4", {"--max-size", "5KB"});
  EXPECT_EQ(refused.result.exitCode, 1);
  EXPECT_TRUE(refused.output.empty());
  const std::string error = refused.end.value("error", "");
  const std::string mark = "the smallest size that can work is ";
  const size_t at = error.find(mark);
  ASSERT_NE(at, std::string::npos) << error;
  const std::string smallest = error.substr(at + mark.size(), error.rfind('.') - at - mark.size());
  const TRun run = Convert(3000, "h264_aac.mp4", {"--max-size", smallest});
  ASSERT_EQ(run.result.exitCode, 0) << smallest << run.result.err;
  EXPECT_LE(double(fs::file_size(run.output)), std::atof(smallest.c_str()) * 1e6);
}

// Sizes without a unit, and encoders that cannot aim at a size, are refused.
TEST(SizeModeRefusal, UnusableSizesAndEncoders) {
  auto bad = test::RunCommand({(test::BinDir() / "vemaro-cli").string(), "convert", "--max-size", "10",
                               test::Fixture("h264_aac.mp4").string()});
  EXPECT_EQ(bad.exitCode, 2) << bad.err;
  EXPECT_NE(bad.err.find("--max-size"), std::string::npos) << bad.err;
  for (int code : {3602 /* FLAC */, 3401 /* FFV1 */}) {
    const TRun run = Convert(code, "h264_aac.mp4", {"--max-size", "1MB"});
    EXPECT_EQ(run.result.exitCode, 1);
    EXPECT_NE(run.end.value("error", "").find("cannot aim at a file size"), std::string::npos) << run.result.out;
  }
}

// --estimate converts nothing and says the size: from samples in the quality mode (near
// the file a conversion then writes), from the plan in the size mode.
TEST(SizeEstimate, EachModeSaysItsSizeAndNothingIsWritten) {
  const TRun real = Convert(3000, "scenes_12s.mp4", {});
  ASSERT_FALSE(real.output.empty()) << real.result.err;
  const double realBytes = double(fs::file_size(real.output));
  struct TEstimateCase {
    std::vector<std::string> args;
    bool sampled;
    double low, high;  // the estimate's bounds
  };
  const TEstimateCase cases[] = {
      {{}, true, 0.6 * realBytes, 1.6 * realBytes},
      {{"--max-size", "300KB"}, false, 0.9 * 300000, 300000},
  };
  for (const TEstimateCase& c : cases) {
    std::vector<std::string> args = {"--estimate"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const TRun run = Convert(3000, "scenes_12s.mp4", args);
    SCOPED_TRACE(run.result.out + run.result.err);
    EXPECT_EQ(run.result.exitCode, 0);
    EXPECT_TRUE(run.output.empty());
    EXPECT_EQ(run.end.value("sampled", !c.sampled), c.sampled);
    const double bytes = run.end.value("estimate", -1.0);
    EXPECT_GE(bytes, c.low);
    EXPECT_LE(bytes, c.high);
  }
  // Without JSON: the file and its size, marked when it comes from samples.
  const auto text = test::RunCommand({(test::BinDir() / "vemaro-cli").string(), "convert", "--config-dir",
                                      test::ScratchDir("cfg").string(), "-p", "3000", "--estimate",
                                      test::Fixture("scenes_12s.mp4").string()});
  EXPECT_EQ(text.exitCode, 0) << text.err;
  EXPECT_NE(text.out.find("scenes_12s.mp4: ~"), std::string::npos) << text.out;
}

}  // namespace
