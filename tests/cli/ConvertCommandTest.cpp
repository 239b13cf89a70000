/*
 * Runs the convert subcommand end to end: each test starts the built binary as a child process,
 * with a settings folder from ScratchDir passed as --config-dir, and then inspects what it wrote
 * with ffprobe and ffmpeg. Cli gives the binary's path, Probe reads bare ffprobe values, and
 * MeanLevel measures how bright a box of the first frame is. The tests cover usage errors, batch
 * naming with JSON progress, exact output names, picture edits and watermarks, the bar,
 * interruption, letterbox and pan, odd frame sizes, silent sources and choices read from the
 * settings file.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "support/TestSupport.h"

namespace fs = std::filesystem;
using namespace vemaro;

namespace {

std::string Cli() { return (test::BinDir() / "vemaro-cli").string(); }

// With nk=1 ffprobe prints bare values, one per line, in stream and field order, e.g. "160\n120\n"
// for width and height; a failed run gives an empty string.
std::string Probe(const fs::path& file, const std::string& entries) {
  auto r = test::RunCommand({"ffprobe", "-v", "error", "-show_entries", entries, "-of", "default=nw=1:nk=1", file.string()});
  return r.exitCode == 0 ? r.out : std::string();
}

// Mean of the R, G and B bytes inside a rectangle of the first decoded frame.
double MeanLevel(const fs::path& file, int x, int y, int w, int h) {
  // ffmpeg crops the first frame to the w x h box at x,y and writes it to stdout as raw RGB, three
  // bytes per pixel, so the mean of all bytes lies in 0..255; -1 comes back when ffmpeg fails or
  // writes nothing.
  auto r = test::RunCommand({"ffmpeg", "-v", "error", "-i", file.string(), "-frames:v", "1", "-vf",
                             "crop=" + std::to_string(w) + ":" + std::to_string(h) + ":" + std::to_string(x) + ":" +
                                 std::to_string(y),
                             "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
  if (r.exitCode != 0 || r.out.empty()) return -1;
  double sum = 0;
  for (unsigned char c : r.out) sum += c;
  return sum / static_cast<double>(r.out.size());
}

}  // namespace

TEST(ConvertCommand, UsageErrors) {
  // Each case must end with exit 2 and the convert usage text on stderr: adjustments such as
  // --brightness 600 or --contrast -101, a value that is not a number, a crop of three parts,
  // values for --zoom, --text-pos, --text-color, --image-time or --set that are refused, an
  // unknown profile, zero jobs, an unknown progress mode, an option without its value, --output
  // with two sources, with -o, with a trailing slash or with --name, a --name holding a folder,
  // and --if-exists overwrite.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"--brightness", "600", "a.mp4"},
      {"--contrast", "-101", "a.mp4"},
      {"--exposure", "x", "a.mp4"},
      {"--crop", "1,2,3", "a.mp4"},
      {"--zoom", "wide", "a.mp4"},
      {"--text-pos", "1,2", "a.mp4"},
      {"--text", "t", "--text-color", "red", "a.mp4"},
      {"--image", "i.bmp", "--image-time", "5,2", "a.mp4"},
      {"--set", "paraSomething=1", "a.mp4"},
      {"-p", "9999", "a.mp4"},
      {"-j", "0", "a.mp4"},
      {"--progress", "loud", "a.mp4"},
      {"--start"},
      {"--output", "o.mp4", "a.mp4", "b.mp4"},
      {"--output", "o.mp4", "-o", "dir", "a.mp4"},
      {"--output", "dir/", "a.mp4"},
      {"--output", "o.mp4", "--name", "{stem}.mp4", "a.mp4"},
      {"--name", "sub/{stem}.mp4", "a.mp4"},
      {"--if-exists", "overwrite", "a.mp4"},
  };
  const fs::path config = test::ScratchDir("cfg");
  for (const auto& c : cases) {
    std::vector<std::string> argv = {Cli(), "convert", "--config-dir", config.string()};
    argv.insert(argv.end(), c.begin(), c.end());
    auto r = test::RunCommand(argv);
    EXPECT_EQ(r.exitCode, 2) << ::testing::PrintToString(c) << r.err;
    EXPECT_NE(r.err.find("usage: vemaro-cli convert"), std::string::npos);
  }
}

TEST(ConvertCommand, BatchNamesOverridesTrimAndFailures) {
  const fs::path config = test::ScratchDir("cfg");
  const fs::path out = test::ScratchDir("out");
  const fs::path other = test::ScratchDir("src");
  fs::copy_file(test::Fixture("mpeg4_aac.mp4"), other / "mpeg4_aac.mp4");
  // Two sources share a stem, and a third is missing with the byte 0xE9 in its name; two jobs run
  // at once with JSON progress, --set changes size and encoder for this run, and --start 0.5
  // --length 1 keeps one second.
  auto r = test::RunCommand({Cli(), "convert", "--config-dir", config.string(), "-p", "2702", "-o", out.string(),
                             "-j", "2", "--progress", "json", "--set", "paraVideoSize=160x120", "--set",
                             "paravideoencoder=mpeg4", "--start", "0.5", "--length", "1",
                             test::Fixture("mpeg4_aac.mp4").string(), (other / "mpeg4_aac.mp4").string(),
                             (other / "missing\xe9.mp4").string()});
  // A single failed job makes the run exit 1 while the other jobs still finish.
  EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
  // The second source with the same stem gets "_(new_1)" in place of "_(new)".
  const fs::path first = out / "mpeg4_aac_(new).mp4", second = out / "mpeg4_aac_(new_1).mp4";
  // With JSON progress the result lines go to stderr ...
  EXPECT_NE(r.err.find(test::Fixture("mpeg4_aac.mp4").string() + " -> " + first.string() + " finished"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find((other / "mpeg4_aac.mp4").string() + " -> " + second.string() + " finished"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find((other / "missing\xe9.mp4").string() + " -> (none) failed: "), std::string::npos) << r.err;
  // ... and stdout holds only JSON objects, one per line, numbered by the file list; the
  // last object of each job tells its end.
  std::map<int, nlohmann::json> ends;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) {
    // Parsing without exceptions turns a line that is not JSON into a discarded value, which is
    // not an object, so the assert names that line.
    nlohmann::json j = nlohmann::json::parse(line, nullptr, false);
    ASSERT_TRUE(j.is_object()) << line;
    EXPECT_EQ(j["tasks"], 3) << line;
    // Later objects of a task replace earlier ones, so ends keeps each task's last object whose
    // state is not "running"; tasks count from 1 in file-list order.
    if (j["state"] != "running") ends[j["task"].get<int>()] = j;
  }
  ASSERT_EQ(ends.size(), 3u) << r.out;
  EXPECT_EQ(ends[1]["state"], "finished");
  EXPECT_EQ(ends[1]["output"], first.string());
  EXPECT_EQ(ends[1]["percent"], 100);
  EXPECT_TRUE(ends[1]["error"].is_null());
  EXPECT_EQ(ends[2]["output"], second.string());
  EXPECT_EQ(ends[3]["state"], "failed");
  // A name that is not UTF-8 (Latin-1 here) reaches JSON with U+FFFD in its place.
  EXPECT_EQ(ends[3]["source"], (other / "missing\uFFFD.mp4").string());
  EXPECT_NE(ends[3]["error"].get<std::string>().find("No such file or directory"), std::string::npos);
  for (const auto& f : {first, second}) {
    // Both outputs must carry the 160x120 override and last about the one second kept by the cut.
    EXPECT_EQ(Probe(f, "stream=width,height"), "160\n120\n");
    double duration = std::stod(Probe(f, "format=duration"));
    EXPECT_NEAR(duration, 1.0, 0.1) << f;
  }
  // The override lasted for this run only.
  EXPECT_FALSE(fs::exists(config / "vemaroaviconverter.ini"));
}

// --output and --name give the exact name; an existing file is refused or numbered, and
// never written over.
TEST(ConvertCommand, OutputNamedExactlyNeverOverwrites) {
  const fs::path config = test::ScratchDir("cfg");
  const fs::path out = test::ScratchDir("out");
  // Every run shares profile, size, one-second length and quiet progress, so only the naming
  // options and sources differ from call to call.
  auto convert = [&](std::vector<std::string> options, const std::vector<std::string>& files) {
    std::vector<std::string> argv = {Cli(), "convert", "--config-dir", config.string(), "-p", "2702",
                                     "--set", "paraVideoSize=160x120", "--length", "1", "--progress", "none"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.insert(argv.end(), files.begin(), files.end());
    return test::RunCommand(argv);
  };
  const std::string source = test::Fixture("mpeg4_aac.mp4").string();
  // The name holds spaces, parentheses and quotes and sits in a subfolder; the run must use it
  // exactly as given.
  const fs::path exact = out / "made here" / "clip (1) 'x'.mp4";
  auto r = convert({"--output", exact.string()}, {source});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_NE(r.out.find(source + " -> " + exact.string() + " finished"), std::string::npos) << r.out;
  EXPECT_EQ(Probe(exact, "stream=width"), "160\n");
  // Time and size are kept so the refused second run can be shown to have left the file as it was.
  const auto written = fs::last_write_time(exact);
  const auto size = fs::file_size(exact);

  r = convert({"--output", exact.string()}, {source});
  EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
  EXPECT_NE(r.out.find("failed: Output file exists: " + exact.string()), std::string::npos) << r.out;
  EXPECT_EQ(fs::last_write_time(exact), written);
  EXPECT_EQ(fs::file_size(exact), size);

  // With number, the first free name takes "_1" before the extension: clip (1) 'x'_1.mp4.
  r = convert({"--output", exact.string(), "--if-exists", "number"}, {source});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_TRUE(fs::exists(out / "made here" / "clip (1) 'x'_1.mp4")) << r.out;

  // A template names every source of the batch; two sources with one stem do not share a file.
  const fs::path other = test::ScratchDir("src");
  fs::copy_file(source, other / "mpeg4_aac.mp4");
  // The template keeps each stem and the profile's extension; the copied source repeats the stem
  // mpeg4_aac, so numbering gives it mpeg4_aac_1.mp4.
  r = convert({"-o", out.string(), "--name", "{stem}.{ext}", "--if-exists", "number"},
              {source, (other / "mpeg4_aac.mp4").string(), test::Fixture("h264_aac.mp4").string()});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  for (const char* name : {"mpeg4_aac.mp4", "mpeg4_aac_1.mp4", "h264_aac.mp4"})
    EXPECT_EQ(Probe(out / name, "stream=width"), "160\n") << name;
}

TEST(ConvertCommand, HookPaintsAdjustmentsAndWatermarks) {
  const fs::path config = test::ScratchDir("cfg");
  const fs::path out = test::ScratchDir("out");
  const fs::path bmp = out / "white.bmp";
  // ffmpeg's lavfi colour source writes one white 40x40 frame as a 24-bit BMP for the image
  // watermark.
  ASSERT_EQ(test::RunCommand({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "color=white:size=40x40", "-frames:v", "1",
                              "-pix_fmt", "bgr24", bmp.string()})
                .exitCode,
            0);
  // Converts the fixture at its own size with the given edits into dir and returns the output
  // path; each call has its own folder, so all outputs share one file name.
  auto convert = [&](const fs::path& dir, std::vector<std::string> extra) {
    std::vector<std::string> argv = {Cli(),      "convert", "--config-dir", config.string(), "-p", "2702",
                                     "-o",       dir.string(), "--set", "paraVideoSize=as source", "--set",
                                     "paraVideoBitRate=3000", "--length", "0.5", "--progress", "none"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.push_back(test::Fixture("mpeg4_aac.mp4").string());
    auto r = test::RunCommand(argv);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    return dir / "mpeg4_aac_(new).mp4";
  };
  fs::path plain = convert(out / "plain", {});
  fs::path dark = convert(out / "dark", {"--brightness", "100"});
  fs::path marked = convert(out / "marked", {"--image", bmp.string(), "--image-pos", "10,10", "--image-alpha", "255",
                                             "--text", "VEMARO", "--text-pos", "100,150", "--text-font",
                                             "DejaVu Sans,30", "--text-color", "#FF0000", "--text-alpha", "255"});
  // Both means cover a 320x240 box from the corner; the crop needs a frame at least that large, or
  // MeanLevel gives -1, which the assert on plainMean catches for the plain output.
  double plainMean = MeanLevel(plain, 0, 0, 320, 240);
  double darkMean = MeanLevel(dark, 0, 0, 320, 240);
  ASSERT_GT(plainMean, 0);
  // The test expects --brightness 100 to bring the mean under 60 % of the plain picture's.
  EXPECT_LT(darkMean, plainMean * 0.6) << plainMean << " " << darkMean;
  // The image sits at 10,10 and covers pixels 10..49; the sampled box 14..45 stays 4 pixels inside
  // it, and at alpha 255 it must read as near white.
  EXPECT_GT(MeanLevel(marked, 14, 14, 32, 32), 230);  // the white image
  // The same box in the plain output must be darker, so the white above comes from the watermark.
  EXPECT_LT(MeanLevel(plain, 14, 14, 32, 32), 200);
  // Red text: the red channel rises above the others somewhere in the text's box.
  auto r = test::RunCommand({"ffmpeg", "-v", "error", "-i", marked.string(), "-frames:v", "1", "-vf",
                             "crop=150:40:100:150", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
  // Counts pixels in the 150x40 box at the text position 100,150 whose red is above 180 while
  // green and blue stay below 90; more than 50 must be found.
  int reddish = 0;
  for (size_t i = 0; i + 2 < r.out.size(); i += 3) {
    auto red = static_cast<unsigned char>(r.out[i]), green = static_cast<unsigned char>(r.out[i + 1]),
         blue = static_cast<unsigned char>(r.out[i + 2]);
    if (red > 180 && green < 90 && blue < 90) ++reddish;
  }
  EXPECT_GT(reddish, 50);
}

// The bar shows the job's number of the file list and ends at 100 % when the job
// finished; Qt, started for the text, adds no notes of its own.
TEST(ConvertCommand, BarEndsAtFullAndQtStaysQuiet) {
  const fs::path config = test::ScratchDir("cfg");
  const fs::path out = test::ScratchDir("out");
  ::unsetenv("XDG_RUNTIME_DIR");
  // The unsetenv above changes this test process's environment, so it also holds for every test
  // that runs after this one.
  auto r = test::RunCommand({Cli(), "convert", "--config-dir", config.string(), "-p", "2702", "-o", out.string(),
                             "--length", "0.5", "--progress", "bar", "--text", "Hi", "--text-pos", "-5,10",
                             test::Fixture("mpeg4_aac.mp4").string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find(" finished"), std::string::npos) << r.out;
  // The final redraw starts with a carriage return and shows 30 '#' marks and 100%.
  EXPECT_NE(r.err.find("\r[1/1] [##############################] 100% "), std::string::npos) << r.err;
  // Nothing but bar lines on stderr.
  std::string rest = r.err;
  // Each carriage return becomes a newline so every redraw is read as its own line; each non-empty
  // line must then start with the bar's "[1/1] [".
  for (char& c : rest)
    if (c == '\r') c = '\n';
  std::istringstream lines(rest);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty()) {
      EXPECT_EQ(line.rfind("[1/1] [", 0), 0u) << line;
    }
  }
}

TEST(ConvertCommand, InterruptStopsTheBatchCleanly) {
  const fs::path config = test::ScratchDir("cfg");
  const fs::path out = test::ScratchDir("out");
  const fs::path source = out / "long.mkv";
  // A 60-second source keeps the conversion running long enough for the signal to arrive in the
  // middle of it.
  ASSERT_EQ(test::RunCommand({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc2=size=640x360:rate=25:duration=60",
                              "-f", "lavfi", "-i", "sine=sample_rate=44100:duration=60", "-c:v", "mpeg4", "-q:v", "10",
                              "-c:a", "aac", "-shortest", source.string()})
                .exitCode,
            0);
  int outPipe[2];
  ASSERT_EQ(::pipe(outPipe), 0);
  // The child sends its stdout into the pipe and execs the CLI with the same source listed twice,
  // so the batch holds a second job.
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(outPipe[1], STDOUT_FILENO);
    ::close(outPipe[0]);
    std::string cli = Cli();
    std::vector<std::string> args = {cli, "convert", "--config-dir", config.string(), "-p", "205", "-o",
                                     (out / "o").string(), "--progress", "none", source.string(), source.string()};
    std::vector<char*> argv;
    // data() gives writable char pointers into the strings, which stay alive in the child until
    // execv replaces it.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(cli.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(outPipe[1]);
  // Interrupt once the first output has grown.
  const fs::path first = out / "o" / "long_(new).mp4";
  // Polls every 50 ms for at most 200 rounds, about 10 s, until the first output passes 20000
  // bytes; SIGINT is sent either way.
  for (int i = 0; i < 200; ++i) {
    std::error_code ec;
    if (fs::exists(first, ec) && fs::file_size(first, ec) > 20000) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ::kill(pid, SIGINT);
  std::string text;
  char buf[4096];
  // Reads the child's stdout until EOF, which comes when the child exits, because the parent
  // already closed its own copy of the write end.
  for (ssize_t n; (n = ::read(outPipe[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
  ::close(outPipe[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  // 130 is 128 plus SIGINT's number 2, the usual exit status of a run ended by an interrupt.
  EXPECT_EQ(WEXITSTATUS(status), 130) << text;
  EXPECT_NE(text.find(" -> " + first.string() + " stopped"), std::string::npos) << text;
  // The second job, for the same source, is reported stopped under its numbered name.
  EXPECT_NE(text.find("long_(new_1).mp4 stopped"), std::string::npos) << text;
  // The stopped output is a valid, shorter file.
  std::string duration = Probe(first, "format=duration");
  // The stopped output must still be readable and shorter than the 60 s source, but not empty.
  ASSERT_FALSE(duration.empty());
  EXPECT_LT(std::stod(duration), 59.0);
  EXPECT_GT(std::stod(duration), 0.0);
}

TEST(ConvertCommand, LetterboxAndPanGiveTheProfileSize) {
  const fs::path config = test::ScratchDir("cfg");
  const fs::path out = test::ScratchDir("out");
  struct Case {
    std::vector<std::string> extra;
    bool bars;
    bool squarePixels;  // the cut picture's own proportions are rounded, so only uncut ones are exact
  } cases[] = {{{"--zoom", "lbox"}, true, true}, {{"--zoom", "lbox", "--crop", "10,20,10,20"}, true, false},
               {{"--zoom", "pan"}, false, true}};
  int n = 0;
  for (const auto& c : cases) {
    const fs::path dir = out / std::to_string(n++);
    std::vector<std::string> argv = {Cli(), "convert", "--config-dir", config.string(), "-p", "0", "-o", dir.string(),
                                     "--length", "0.5", "--progress", "none"};
    argv.insert(argv.end(), c.extra.begin(), c.extra.end());
    argv.push_back(test::Fixture("h264_aac.mp4").string());  // 640x360
    auto r = test::RunCommand(argv);
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    const fs::path f = dir / "h264_aac_(new).mp4";
    // Every case must come out at 320x240, whatever the zoom mode and crop.
    EXPECT_EQ(Probe(f, "stream=width,height"), "320\n240\n") << ::testing::PrintToString(c.extra);
    // Square pixels: the 4:3 frame is shown as 4:3, the picture inside undistorted.
    if (c.squarePixels) {
      EXPECT_EQ(Probe(f, "stream=sample_aspect_ratio"), "1:1\n") << ::testing::PrintToString(c.extra);
    }
    // Letterbox: black borders of 30 rows above and below the picture.
    double top = MeanLevel(f, 0, 2, 320, 24), middle = MeanLevel(f, 0, 60, 320, 120);
    if (c.bars) {
      EXPECT_LT(top, 20) << ::testing::PrintToString(c.extra);
    } else {
      // Without bars the top rows must show picture, with a mean above 40.
      EXPECT_GT(top, 40);
    }
    EXPECT_GT(middle, 60);
  }
}

// A source of odd size at its own size, through an MPEG-4 and an H.264 profile: both
// need even sizes, and both outputs play.
TEST(ConvertCommand, OddSizedSourcesConvertAtTheNearestEvenSize) {
  const fs::path config = test::ScratchDir("cfg");
  const fs::path out = test::ScratchDir("out");
  for (const char* code : {"0", "2703"}) {
    SCOPED_TRACE(code);
    const fs::path dir = out / code;
    auto r = test::RunCommand({Cli(), "convert", "--config-dir", config.string(), "-p", code, "-o", dir.string(),
                               "--set", "paraVideoSize=as source", "--progress", "none",
                               test::Fixture("odd_size.mkv").string()});  // 177x99
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    // Exactly one file must be written, so the first entry is the output to check.
    ASSERT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
    const fs::path f = fs::directory_iterator(dir)->path();
    // Each odd side loses one pixel: 177x99 becomes 176x98.
    EXPECT_EQ(Probe(f, "stream=width,height"), "176\n98\n");
    auto frames = test::RunCommand({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v",
                                    "-show_entries", "stream=nb_read_frames", "-of", "default=nw=1:nk=1", f.string()});
    // Two seconds of pictures, at the profile's own frame rate.
    EXPECT_GE(std::atoi(frames.out.c_str()), 48) << frames.out;
  }
}

// The PSP's container needs a sound track: a source without sound gets a silent one
// as long as its pictures, and a source with sound keeps its own.
TEST(ConvertCommand, SilentSourcesGetASilentTrackForThePsp) {
  const fs::path config = test::ScratchDir("cfg");
  const fs::path out = test::ScratchDir("out");
  auto r = test::RunCommand({Cli(), "convert", "--config-dir", config.string(), "-p", "404", "-o", out.string(),
                             "--progress", "none", test::Fixture("video_only.mp4").string()});  // 2 s, no sound
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  const fs::path f = out / "video_only_(new).mp4";
  EXPECT_EQ(Probe(f, "stream=codec_type"), "video\naudio\n");
  const double video = std::atof(Probe(f, "stream=duration").c_str());
  const double whole = std::atof(Probe(f, "format=duration").c_str());
  EXPECT_NEAR(whole, video, 0.1) << "the silence ends with the pictures";
  EXPECT_NEAR(whole, 2.0, 0.2);
  // volumedetect reports on stderr at info level; +12 skips the 12 characters of "max_volume: " to
  // reach the peak in dB.
  auto level = test::RunCommand({"ffmpeg", "-v", "info", "-i", f.string(), "-vn", "-af", "volumedetect", "-f", "null", "-"});
  const size_t at = level.err.find("max_volume: ");
  ASSERT_NE(at, std::string::npos) << level.err;
  EXPECT_LT(std::atof(level.err.c_str() + at + 12), -60.0) << "silence";
}

TEST(ConvertCommand, ProfileFolderAndChoicesFromTheSettingsFile) {
  const fs::path config = test::ScratchDir("cfg");
  const fs::path out = test::ScratchDir("out") / "deep" / "folder";
  // formatcode=2800 picks the profile without -p; the file holds both "outputdir" and "OutPutDir",
  // and the output must land in the OutPutDir folder two levels below the scratch folder. The
  // [formatInfo2800] section asks for libmp3lame at 22050 Hz, mono, which ffprobe must then
  // report.
  std::ofstream(config / "vemaroaviconverter.ini")
      << "[Settings]\nformatcode=2800\noutputdir=unused\nOutPutDir=" << out.string() << "\n"
      << "[formatInfo2800]\nparaAudioEncoder=libmp3lame\nparaSampleRate=22050\nparaAudioBitRate=64\n"
      << "paraChannel=1\nparaVolume=256\n";
  auto r = test::RunCommand({Cli(), "convert", "--config-dir", config.string(), "--progress", "none",
                             test::Fixture("audio_only.wav").string()});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  // The name keeps the fixture's stem, adds "_(new)" and takes the profile's .mp3 extension.
  const fs::path f = out / "audio_only_(new).mp3";
  ASSERT_TRUE(fs::exists(f)) << r.out;
  EXPECT_EQ(Probe(f, "stream=codec_name,sample_rate,channels"), "mp3\n22050\n1\n");
}
