/*
 * Runs vemaro-cli profiles as a child process and checks its output line by line, each line giving
 * code, family and name separated by tabs, then checks that an extra argument is refused.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "support/TestSupport.h"

using namespace vemaro;

TEST(ProfilesCommand, ListsEveryProfileInCatalogueOrder) {
  auto r = test::RunCommand({(test::BinDir() / "vemaro-cli").string(), "profiles"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::istringstream in(r.out);
  std::string line;
  std::vector<std::string> lines;
  while (std::getline(in, line)) lines.push_back(line);
  // Exactly 165 lines, so lines[164], checked below, is the last.
  ASSERT_EQ(lines.size(), 165u);
  EXPECT_EQ(lines[0], "0\tApple iPod\tiPod Video MPEG-4 (*.mp4)");
  EXPECT_EQ(lines[9], "100\tApple iPhone\tiPhone MPEG-4 Extra Video (*.mp4)");
  EXPECT_EQ(lines[122], "2806\tGeneral Audio Formats\tAC-3 Audio Codec (*.ac3)");
  // The modern family follows, with codes of its own.
  EXPECT_EQ(lines[123], "3000\tWeb and Sharing\tMP4 H.264/AAC - Source Size (*.mp4)");
  EXPECT_EQ(lines[147], "3202\tSocial Video\tChat attachment 10 MB H.264/AAC (*.mp4)");
  EXPECT_EQ(lines[164], "3605\tAudio Only\tWAV 24-bit PCM Audio (*.wav)");
  // A trailing argument is a usage error, exit code 2.
  auto bad = test::RunCommand({(test::BinDir() / "vemaro-cli").string(), "profiles", "extra"});
  EXPECT_EQ(bad.exitCode, 2);
}
