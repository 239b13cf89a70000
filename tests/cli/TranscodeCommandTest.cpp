// vemaro-cli transcode as a user runs it: exit codes, messages, Ctrl-C.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fcntl.h>
#include <thread>

#include "engine/TranscodeProbe.h"
#include "support/TestSupport.h"

using namespace vemaro::test;
namespace fs = std::filesystem;

namespace {

std::string Cli() { return (BinDir() / "vemaro-cli").string(); }

}  // namespace

TEST(TranscodeCommand, ConvertsWithOptionLinesAndPrintsTheEngineLog) {
  auto dir = ScratchDir("cli");
  auto out = dir / "o.m4v";
  CommandResult r = RunCommand({Cli(), "transcode", Fixture("h264_aac.mp4").string(), out.string(), "f=ipod",
                                "vcodec=mpeg4", "s=320x240", "b=768000", "vf=scale=320:180,pad=320:240:0:30",
                                "acodec=aac", "ab=128000", "ar=44100"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("Stream mapping:"), std::string::npos);
  EXPECT_NE(r.err.find("frame=   60"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("muxing overhead"), std::string::npos);
  TProbed p = ProbeMedia(out);
  ASSERT_TRUE(p.ok);
  EXPECT_EQ(p.First("video")->Get("codec_name"), "mpeg4");
  EXPECT_EQ(p.First("video")->Int("width"), 320);
  EXPECT_EQ(p.First("video")->Int("height"), 240);
  EXPECT_EQ(p.First("audio")->Int("sample_rate"), 44100);
}

TEST(TranscodeCommand, InputOptionLinesApplyToTheInput) {
  auto dir = ScratchDir("cli");
  auto out = dir / "o.mp4";
  CommandResult r =
      RunCommand({Cli(), "transcode", "-i", "vn=1", Fixture("mpeg4_aac.mp4").string(), out.string(), "t=1"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  TProbed p = ProbeMedia(out);
  EXPECT_EQ(p.Count("video"), 0);
  EXPECT_NEAR(p.duration, 1.0, 0.1);
}

TEST(TranscodeCommand, FailuresExitOneWithTheText) {
  auto dir = ScratchDir("cli");
  struct TCase {
    std::vector<std::string> args;
    std::string text;
  } cases[] = {
      {{Fixture("mpeg4_aac.mp4").string(), (dir / "a.mp4").string(), "qscale=0"},
       "qscale must be > 0.0 and <= 255"},
      {{Fixture("mpeg4_aac.mp4").string(), (dir / "b.mp4").string(), "s=huge"}, "Incorrect frame size"},
      {{Fixture("mpeg4_aac.mp4").string(), (dir / "c.mp4").string(), "threads=many"},
       "Invalid value \"many\" for option \"threads\""},
      {{(dir / "out.mp4").string()}, "At least one input file must be specified"},
      {{(dir / "x.mp4").string(), (dir / "d.mp4").string()}, (dir / "x.mp4").string() + ": No such file or directory"},
      {{Fixture("mpeg4_aac.mp4").string(), "/proc/nowhere/e.mp4"}, "/proc/nowhere/e.mp4: "},
  };
  for (const auto& c : cases) {
    std::vector<std::string> argv = {Cli(), "transcode"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    CommandResult r = RunCommand(argv);
    EXPECT_EQ(r.exitCode, 1) << c.text;
    EXPECT_NE(r.err.find(c.text), std::string::npos) << r.err;
  }
  EXPECT_EQ(RunCommand({Cli(), "transcode"}).exitCode, 2);
}

TEST(TranscodeCommand, InterruptStopsAndFinishesTheOutput) {
  auto dir = ScratchDir("cli");
  auto out = dir / "o.mp4";
  std::vector<std::string> argv = {Cli(), "transcode", "-i", "re=1", Fixture("h264_aac.mp4").string(), out.string(),
                                   "vcodec=mpeg4"};
  pid_t pid = fork();
  if (pid == 0) {
    int devnull = open("/dev/null", O_WRONLY);
    dup2(devnull, 1);
    dup2(devnull, 2);
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  ASSERT_GT(pid, 0);
  // Read at the source's own rate, the conversion takes about two seconds.
  for (int i = 0; i < 100 && (!fs::exists(out) || fs::file_size(out) == 0); i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  kill(pid, SIGINT);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 130);
  TProbed p = ProbeMedia(out, true);
  ASSERT_TRUE(p.ok);
  EXPECT_LT(p.duration, 1.9);
  EXPECT_GT(p.First("video")->Int("nb_read_frames"), 0);
}
