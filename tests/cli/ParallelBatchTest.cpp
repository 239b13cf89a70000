// A batch larger than one `convert` run, driven by GNU parallel as the README shows:
// one vemaro-cli process per file, its exit status and JSON lines read by the driver.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/TestSupport.h"

namespace fs = std::filesystem;
using namespace vemaro;

// -j 2 runs two conversions at once over three files, all sharing one config folder. --halt never
// lets every job run even after one fails.
TEST(ParallelBatch, GnuParallelRunsOneConvertPerFileAndEveryOutputPlays) {
  const fs::path config = test::ScratchDir("cfg");
  const fs::path out = test::ScratchDir("out");
  const fs::path results = test::ScratchDir("results");
  const std::vector<std::string> sources = {test::Fixture("h264_aac.mp4").string(),
                                            test::Fixture("mpeg4_aac.mp4").string(),
                                            test::Fixture("vp8_vorbis.webm").string()};
  // {#} is parallel's job sequence number, starting at 1, so each job's standard output lands in
  // results/<n>/stdout. ":::" feeds the sources in order to {}.
  std::vector<std::string> argv = {"parallel", "-j", "2", "--halt", "never", "--results", results.string() + "/{#}/",
                                   (test::BinDir() / "vemaro-cli").string(), "convert", "--config-dir",
                                   config.string(), "-p", "2702", "-o", out.string(), "--progress", "json",
                                   "--set", "paraVideoSize=160x120", "--length", "1", "{}", ":::"};
  argv.insert(argv.end(), sources.begin(), sources.end());
  const auto r = test::RunCommand(argv);
  // parallel's exit status counts the jobs that failed.
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;

  for (size_t i = 0; i < sources.size(); ++i) {
    SCOPED_TRACE(sources[i]);
    // Job numbers follow the order of the ::: arguments, so sources[i] is read from folder i + 1.
    std::ifstream lines(results / std::to_string(i + 1) / "stdout");
    ASSERT_TRUE(lines.good());
    nlohmann::json last;
    std::string line;
    while (std::getline(lines, line)) last = nlohmann::json::parse(line);  // each line is one object
    ASSERT_TRUE(last.is_object());
    EXPECT_EQ(last.value("state", ""), "finished") << last.dump();
    const std::string output = last.value("output", "");
    ASSERT_TRUE(fs::exists(output));
    // width=160 comes from paraVideoSize=160x120. Both a video and an audio stream must be
    // present.
    const auto probe = test::RunCommand({"ffprobe", "-v", "error", "-show_entries", "stream=codec_type,width",
                                         "-of", "default=nw=1", output});
    EXPECT_EQ(probe.exitCode, 0) << probe.err;
    EXPECT_NE(probe.out.find("codec_type=video"), std::string::npos) << probe.out;
    EXPECT_NE(probe.out.find("width=160"), std::string::npos) << probe.out;
    EXPECT_NE(probe.out.find("codec_type=audio"), std::string::npos) << probe.out;
  }
}
