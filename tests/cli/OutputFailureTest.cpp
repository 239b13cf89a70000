// Output storage that refuses: a full device, a file-size limit, a folder that fills
// up during a batch. The reason is said in words with the file, the partial output is
// removed, and only a full folder stops the rest of the batch.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/TestSupport.h"

namespace fs = std::filesystem;
using namespace vemaro;

namespace {

std::string Cli() { return (test::BinDir() / "vemaro-cli").string(); }

// argv with its file size limited to `bytes`: a write past it fails with EFBIG. The
// limit's signal is ignored here, and so in the child.
test::CommandResult RunWithFileSizeLimit(std::vector<std::string> argv, long bytes) {
  ::signal(SIGXFSZ, SIG_IGN);
  argv.insert(argv.begin(), {"prlimit", "--fsize=" + std::to_string(bytes), "--"});
  return test::RunCommand(argv);
}

std::vector<std::string> ConvertArgs(const fs::path& config, const fs::path& out, int jobs) {
  std::vector<std::string> argv = {Cli(), "convert", "--config-dir", config.string(), "-p", "2702",
                                   "-o", out.string(), "--set", "paraVideoBitRate=3000", "--progress", "none"};
  for (int i = 0; i < jobs; ++i) argv.push_back(test::Fixture(i % 2 ? "h264_aac.mp4" : "mpeg4_aac.mp4").string());
  return argv;
}

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

}  // namespace

TEST(OutputFailure, FullDeviceIsSaidInWordsAndNeverRemoved) {
  // -y: /dev/full exists, so this run did not create it and must not remove it.
  auto r = test::RunCommand({Cli(), "transcode", "-q", "-y", test::Fixture("mpeg4_aac.mp4").string(), "/dev/full",
                             "f=matroska", "vcodec=mpeg4"});
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_NE(r.err.find("No space left on device (/dev/full)"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("Error number"), std::string::npos) << r.err;
  EXPECT_TRUE(fs::exists("/dev/full"));
}

TEST(OutputFailure, FileSizeLimitFailsEachJobAndLeavesNothing) {
  const fs::path out = test::ScratchDir("fsize");
  const fs::path target = out / "t.mp4";
  auto r = RunWithFileSizeLimit({Cli(), "transcode", "-q", test::Fixture("mpeg4_aac.mp4").string(), target.string(),
                                 "vcodec=mpeg4", "b=3000000"},
                                64 * 1024);
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_NE(r.err.find("File too large (" + target.string() + ")"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(target));

  // A limit on each file is no full folder: every job fails on its own, none is stopped.
  const fs::path config = test::ScratchDir("cfg");
  r = RunWithFileSizeLimit(ConvertArgs(config, out, 2), 64 * 1024);
  EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
  EXPECT_EQ(Count(r.out, " failed: File too large (" + out.string() + "/"), 2u) << r.out;
  EXPECT_EQ(r.err.find("output folder is full"), std::string::npos) << r.err;
  EXPECT_TRUE(fs::is_empty(out)) << fs::begin(fs::directory_iterator(out))->path();
}

// A folder that fills up: a small tmpfs mounted in a mount namespace of its own,
// where the system lets an unprivileged test make one.
TEST(OutputFailure, FullFolderStopsTheRestOfTheBatchOnce) {
  if (test::RunCommand({"unshare", "-rm", "true"}).exitCode != 0)
    GTEST_SKIP() << "no user and mount namespaces here";
  const fs::path config = test::ScratchDir("cfg");
  const fs::path mountPoint = test::ScratchDir("full");
  // The batch runs inside the namespace; what it left in the folder is listed after it.
  const std::string script =
      "d=$1; shift; mount -t tmpfs -o size=160k tmpfs \"$d\" || exit 99; \"$@\"; rc=$?; "
      "for f in \"$d\"/*; do [ -e \"$f\" ] && echo \"left: $f\" >&2; done; exit $rc";
  std::vector<std::string> argv = {"unshare", "-rm", "sh", "-c", script, "sh", mountPoint.string()};
  for (const std::string& a : ConvertArgs(config, mountPoint, 3)) argv.push_back(a);
  auto r = test::RunCommand(argv);
  if (r.exitCode == 99) GTEST_SKIP() << "tmpfs cannot be mounted here: " << r.err;
  EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
  EXPECT_EQ(Count(r.out, " failed: No space left on device (" + mountPoint.string() + "/"), 1u) << r.out;
  EXPECT_EQ(Count(r.out, " stopped"), 2u) << r.out;
  EXPECT_EQ(Count(r.err, "The output folder is full: No space left on device ("), 1u) << r.err;
  EXPECT_EQ(r.err.find("left: "), std::string::npos) << r.err;
}
