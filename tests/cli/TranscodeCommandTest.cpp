// vemaro-cli transcode as a user runs it: exit codes, messages, Ctrl-C.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "engine/TranscodeProbe.h"
#include "support/TestSupport.h"

using namespace vemaro::test;
namespace fs = std::filesystem;

namespace {

// Every test starts the built command-line program as its own process, so the exit codes and
// stderr checked here are what a user would see.
std::string Cli() { return (BinDir() / "vemaro-cli").string(); }

std::string Bytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

// Every regular file of a folder (links followed) with its bytes.
std::map<std::string, std::string> Contents(const fs::path& dir) {
  // Entries are keyed by file name alone, so two snapshots of one folder compare as plain maps.
  // is_regular_file follows links, so link.mp4 in the safety test is listed with the bytes of
  // src.mp4.
  std::map<std::string, std::string> files;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.is_regular_file()) files[e.path().filename().string()] = Bytes(e.path());
  return files;
}

}  // namespace

// Option lines of the form name=value after the output set up the conversion; the test checks both
// the engine log on stderr and the probed result.
TEST(TranscodeCommand, ConvertsWithOptionLinesAndPrintsTheEngineLog) {
  auto dir = ScratchDir("cli");
  auto out = dir / "o.m4v";
  // s=320x240 fixes the output frame while vf scales to 320x180 and pads it at row 30, giving 30 +
  // 180 + 30 = 240 rows; the probe must report 320x240.
  CommandResult r = RunCommand({Cli(), "transcode", Fixture("h264_aac.mp4").string(), out.string(), "f=ipod",
                                "vcodec=mpeg4", "s=320x240", "b=768000", "vf=scale=320:180,pad=320:240:0:30",
                                "acodec=aac", "ab=128000", "ar=44100"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("Stream mapping:"), std::string::npos);
  // The last progress line must count 60 frames, which ties this check to the length of the
  // h264_aac.mp4 fixture.
  EXPECT_NE(r.err.find("frame=   60"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("muxing overhead"), std::string::npos);
  TProbed p = ProbeMedia(out);
  ASSERT_TRUE(p.ok);
  EXPECT_EQ(p.First("video")->Get("codec_name"), "mpeg4");
  EXPECT_EQ(p.First("video")->Int("width"), 320);
  EXPECT_EQ(p.First("video")->Int("height"), 240);
  EXPECT_EQ(p.First("audio")->Int("sample_rate"), 44100);
}

// The option line given after -i applies to reading: vn=1 drops video at the input. t=1 after the
// output cuts the result to about one second.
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

// Each case fails only after its arguments were accepted, so it must exit with 1 and print the
// given text. A bare command with no files is a usage error and exits with 2.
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
      {{(dir / "x.mp4").string(), (dir / "d.mp4").string()}, (dir / "x.mp4").string() + ": No such file or directory"},
      {{Fixture("mpeg4_aac.mp4").string(), "/proc/nowhere/e.mp4"}, "/proc/nowhere/e.mp4: "},
  };
  // The binary and the subcommand are put in front of each case's own arguments.
  for (const auto& c : cases) {
    std::vector<std::string> argv = {Cli(), "transcode"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    CommandResult r = RunCommand(argv);
    EXPECT_EQ(r.exitCode, 1) << c.text;
    EXPECT_NE(r.err.find(c.text), std::string::npos) << r.err;
  }
  EXPECT_EQ(RunCommand({Cli(), "transcode"}).exitCode, 2);
}

// No command line deletes, truncates or creates a file it must not: a forgotten output,
// an output that is the input (by name or through a link), an existing output without
// -y, option names nothing knows, and failures after the output was opened.
TEST(TranscodeCommand, NeverTouchesFilesItDidNotCreate) {
  // Exit code 2 marks argument and option errors found before any work; 1 marks failures while
  // opening or converting.
  struct TCase {
    std::vector<std::string> args;  // SRC, EXISTING, NEW, LINK, HARD stand for files of the folder
    int exitCode;
    std::string text;               // in stderr
    bool existingMayChange = false;  // -y given for it: overwriting it is what was asked
    // No case sets this, so every run must leave new.mkv absent, including the runs that fail
    // after the output was opened.
    bool newCreated = false;
  } cases[] = {
      {{"SRC"}, 2, "OUTPUT is required"},
      {{"SRC", "vcodec=mpeg4"}, 2, "option line, not a file name"},
      {{"SRC", "SRC"}, 1, "already exists"},
      {{"-y", "SRC", "SRC"}, 1, "is the same file as input"},
      {{"-y", "SRC", "./sub/../SRC"}, 1, "is the same file as input"},
      {{"-y", "SRC", "LINK"}, 1, "is the same file as input"},
      {{"-y", "SRC", "HARD"}, 1, "is the same file as input"},
      {{"SRC", "EXISTING"}, 1, "already exists"},
      {{"SRC", "NEW", "vcodc=mpeg4"}, 2, "Unrecognized option 'vcodc'"},
      {{"-y", "SRC", "EXISTING", "vcodc=mpeg4"}, 2, "Unrecognized option 'vcodc'"},
      {{"-i", "itsofset=1", "SRC", "NEW"}, 2, "Unrecognized option 'itsofset'"},
      {{"SRC", "NEW", "-y"}, 2, "options such as -y go before the files"},
      // The encoder refuses its settings (H.263 has no 300x200) after the output was opened.
      {{"SRC", "NEW", "vcodec=h263", "s=300x200"}, 1, "Error while opening encoder", false, false},
      {{"-y", "SRC", "EXISTING", "vcodec=h263", "s=300x200"}, 1, "Error while opening encoder", true, false},
      {{"-y", "SRC", "EXISTING", "t=0.2"}, 0, "", true, false},
  };
  // Each case gets a new folder with fresh copies, so nothing a case left behind can affect the
  // next one.
  for (const auto& c : cases) {
    const fs::path dir = ScratchDir("safe");
    fs::copy_file(Fixture("mpeg4_aac.mp4"), dir / "src.mp4");
    fs::copy_file(Fixture("audio_only.wav"), dir / "existing.mkv");
    // The symlink's target is relative, so it resolves inside the same folder. The hard link
    // shares src.mp4's data under another name, so comparing names alone cannot catch it.
    fs::create_symlink("src.mp4", dir / "link.mp4");
    fs::create_hard_link(dir / "src.mp4", dir / "hard.mp4");
    const std::map<std::string, std::string> names = {{"SRC", "src.mp4"},   {"EXISTING", "existing.mkv"},
                                                      {"NEW", "new.mkv"},   {"LINK", "link.mp4"},
                                                      {"HARD", "hard.mp4"}};
    std::vector<std::string> argv = {Cli(), "transcode"};
    // A placeholder is replaced only at the start of an argument or right after a '/'. For
    // example, "./sub/../SRC" becomes "<dir>/./sub/../src.mp4", while option lines stay as given.
    for (std::string a : c.args) {
      for (const auto& [key, name] : names)
        if (auto at = a.find(key); at != std::string::npos && (at == 0 || a[at - 1] == '/'))
          a = (dir / a.replace(at, key.size(), name)).string();
      argv.push_back(a);
    }
    // The snapshot is taken after all arguments are built and before the run, so any file the
    // program creates, removes or changes shows up in the comparison.
    const auto before = Contents(dir);
    const CommandResult r = RunCommand(argv);
    const std::string label = ::testing::PrintToString(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << label << "\n" << r.err;
    EXPECT_NE(r.err.find(c.text), std::string::npos) << label << "\n" << r.err;
    auto after = Contents(dir);
    EXPECT_EQ(after.count("new.mkv"), c.newCreated ? 1u : 0u) << label;
    // With -y the program may rewrite existing.mkv, and the t=0.2 case does so and exits 0. The
    // file must still exist, and its old bytes are put back into the snapshot so that only the
    // other files are compared.
    if (c.existingMayChange) {
      EXPECT_EQ(after.count("existing.mkv"), 1u) << label << ": an overwritten output stays";
      after["existing.mkv"] = before.at("existing.mkv");
    }
    // new.mkv has already been checked, so dropping it lets the map comparison cover only the
    // files that existed before.
    after.erase("new.mkv");
    EXPECT_EQ(after, before) << label;
  }
}

// -q must silence all output on success. The option names come from several tables, and two of
// them (T, VCODEC) are in upper case.
TEST(TranscodeCommand, TakesNamesOfEveryOptionTableAndRunsQuietly) {
  const fs::path dir = ScratchDir("cli");
  const fs::path out = dir / "o.mp4";
  // Vocabulary (any case), codec, format and scaling tables, a media-letter form, a
  // private option of the chosen encoder and of the muxer.
  CommandResult r = RunCommand({Cli(), "transcode", "-q", Fixture("mpeg4_aac.mp4").string(), out.string(),
                                "T=0.3", "VCODEC=libx264", "preset=ultrafast", "g=12", "sws_flags=lanczos",
                                "ab=64000", "movflags=+faststart", "fflags=+bitexact"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "");
  TProbed p = ProbeMedia(out);
  ASSERT_TRUE(p.ok);
  EXPECT_EQ(p.First("video")->Get("codec_name"), "h264");
  // A failure prints its text once, quiet or not.
  for (bool quiet : {true, false}) {
    std::vector<std::string> argv = {Cli(), "transcode"};
    if (quiet) argv.push_back("-q");
    for (const std::string& a : {(dir / "missing.mp4").string(), (dir / "x.mp4").string()}) argv.push_back(a);
    r = RunCommand(argv);
    EXPECT_EQ(r.exitCode, 1);
    const std::string text = (dir / "missing.mp4").string() + ": No such file or directory";
    const size_t first = r.err.find(text);
    ASSERT_NE(first, std::string::npos) << r.err;
    EXPECT_EQ(r.err.find(text, first + 1), std::string::npos) << r.err;
  }
}

// re=1 makes the input be read at its own playback rate, so the conversion is still running when
// SIGINT arrives.
TEST(TranscodeCommand, InterruptStopsAndFinishesTheOutput) {
  auto dir = ScratchDir("cli");
  auto out = dir / "o.mp4";
  std::vector<std::string> argv = {Cli(), "transcode", "-i", "re=1", Fixture("h264_aac.mp4").string(), out.string(),
                                   "vcodec=mpeg4"};
  pid_t pid = fork();
  if (pid == 0) {
    // The child's stdout and stderr go to /dev/null, so the encoder log does not mix into the test
    // output.
    int devnull = open("/dev/null", O_WRONLY);
    dup2(devnull, 1);
    dup2(devnull, 2);
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    execv(args[0], args.data());
    // Only reached if execv fails. The code 127 cannot be confused with the 130 expected after an
    // interrupt.
    _exit(127);
  }
  ASSERT_GT(pid, 0);
  // Read at the source's own rate, the conversion takes about two seconds.
  for (int i = 0; i < 100 && (!fs::exists(out) || fs::file_size(out) == 0); i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // The wait loop gives up after 100 × 20 ms = 2 s at most. The further 700 ms lets some frames
  // reach the file before the interrupt.
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  kill(pid, SIGINT);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  // 130 is 128 plus SIGINT's number 2. The file must still probe as valid, be shorter than the
  // full conversion, and hold at least one frame, which means the output was finished properly on
  // interrupt.
  EXPECT_EQ(WEXITSTATUS(status), 130);
  TProbed p = ProbeMedia(out, true);
  ASSERT_TRUE(p.ok);
  EXPECT_LT(p.duration, 1.9);
  EXPECT_GT(p.First("video")->Int("nb_read_frames"), 0);
}
