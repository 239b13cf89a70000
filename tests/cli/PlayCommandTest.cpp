// vemaro-cli play: exit status, error text and the --stats line.
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <regex>

using namespace vemaro::test;

namespace {

std::string Cli() { return (BinDir() / "vemaro-cli").string(); }

// A 0.6 s range from 0.5 s must show between 6 and 39 frames, and wall_s must be at least 0.5.
TEST(PlayCommandTest, PlaysARangeAndPrintsItsFigures) {
  const CommandResult r = RunCommand({Cli(), "play", "--start", "0.5", "--length", "0.6", "--size", "160x90",
                                      "--stats", Fixture("h264_aac.mp4").string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::smatch m;
  // The stats line must end with a newline. Groups 1 and 5 are shown and wall_s.
  const std::regex line(R"(shown=(\d+) dropped=(\d+) avdiff_max_ms=([\d.]+) avdiff_mean_ms=([\d.]+) wall_s=([\d.]+)\n)");
  ASSERT_TRUE(std::regex_search(r.out, m, line)) << r.out;
  const int shown = std::stoi(m[1]);
  EXPECT_GT(shown, 5);
  EXPECT_LT(shown, 40) << "only the range plays";
  EXPECT_GE(std::stod(m[5]), 0.5);
}

TEST(PlayCommandTest, FailuresAndUsageErrorsHaveTheirExitStatus) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  const std::string empty = Fixture("empty.mp4").string();
  // Exit status 1 is for a file that cannot be played, with the error prefixed "path: ". Exit
  // status 2 is for usage errors, whose message names the bad option or prints usage.
  const Case cases[] = {
      {{"play", empty}, 1, empty + ": "},
      {{"play"}, 2, "usage:"},
      {{"play", "--size", "big", empty}, 2, "--size"},
      {{"play", "--start", "-1", empty}, 2, "--start"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv{Cli()};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const CommandResult r = RunCommand(argv);
    // c.args.back() names the case in a failure message.
    EXPECT_EQ(r.exitCode, c.status) << c.args.back();
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
  }
}

}  // namespace
