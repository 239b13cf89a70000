// vemaro-cli probe against ffprobe as the independent oracle.
// GCC 12 reports a false "may be used uninitialized" inside std::regex's own state
// copies when optimising with the sanitizers; the regexes here are fine.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <sstream>

namespace fs = std::filesystem;
using namespace vemaro::test;

namespace {

std::string Cli() { return (BinDir() / "vemaro-cli").string(); }

// ffprobe's facts as "format.duration" -> "2.021333", "streams.stream.0.width" -> "640".
std::map<std::string, std::string> FFprobeFacts(const fs::path& file, bool* ok) {
  // -of flat prints keys such as streams.stream.0.width=640, with string values in double quotes.
  // Lines under programs. are skipped, so only the format and streams sections are kept. *ok is
  // set from ffprobe's exit status.
  CommandResult r = RunCommand({"ffprobe", "-v", "error", "-show_entries",
                                "format=duration,nb_streams:stream=index,codec_name,codec_type,width,height,"
                                "sample_rate,channels,channel_layout",
                                "-of", "flat", file.string()});
  *ok = r.exitCode == 0;
  std::map<std::string, std::string> facts;
  std::istringstream in(r.out);
  std::string line;
  while (std::getline(in, line)) {
    size_t eq = line.find('=');
    if (eq == std::string::npos || line.rfind("programs.", 0) == 0) continue;
    std::string value = line.substr(eq + 1);
    // Strips the surrounding quotes, e.g. "aac" (quoted) becomes aac.
    if (value.size() >= 2 && value.front() == '"') value = value.substr(1, value.size() - 2);
    facts[line.substr(0, eq)] = value;
  }
  return facts;
}

// "2.021333" seconds -> "00:00:02.021" (milliseconds cut, not rounded).
std::string MillisecondText(const std::string& seconds) {
  // For "3725.5": whole is 3725, frac becomes "500", and the result is "01:02:05.500". With no
  // dot, substr(0, npos) takes the whole string and frac is "000". %.2lld pads each field to two
  // digits.
  size_t dot = seconds.find('.');
  long long whole = std::stoll(seconds.substr(0, dot));
  std::string frac = dot == std::string::npos ? "" : seconds.substr(dot + 1);
  frac = (frac + "000").substr(0, 3);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2lld:%.2lld:%.2lld.%s", whole / 3600, whole / 60 % 60, whole % 60, frac.c_str());
  return buf;
}

// The stream lines of a description by stream index.
std::map<int, std::string> StreamLines(const std::string& text) {
  std::map<int, std::string> lines;
  std::istringstream in(text);
  std::string line;
  // Compiled once. Matches lines that start with "Stream #N"; a later line with the same index
  // replaces an earlier one.
  static const std::regex head(R"(^Stream #(\d+))");
  std::smatch m;
  while (std::getline(in, line))
    if (std::regex_search(line, m, head)) lines[std::stoi(m[1])] = line;
  return lines;
}

// Returns capture group 1 of the first match, or "" when nothing matches, so every pattern must
// hold a group.
std::string Match(const std::string& text, const char* pattern) {
  std::smatch m;
  std::regex re(pattern);
  return std::regex_search(text, m, re) ? m[1].str() : "";
}

// These fixtures are left out of the agreement test and checked in
// ErrorsGoToStderrWithANonZeroStatus.
const char* const kBrokenFixtures[] = {"empty.mp4", "random.avi", "truncated.mp4"};

}  // namespace

// Every readable fixture: duration to the millisecond, stream count, codec, frame
// size, sample rate and channels as ffprobe reads them.
TEST(ProbeCommand, AgreesWithFFprobeAcrossTheFixtures) {
  int compared = 0;
  // Directory order is unspecified, so each fixture is checked on its own. Hidden files and
  // non-regular entries are skipped.
  for (const auto& entry : fs::directory_iterator(FixtureDir())) {
    const fs::path file = entry.path();
    const std::string name = file.filename().string();
    if (!entry.is_regular_file() || name[0] == '.') continue;
    if (std::find(std::begin(kBrokenFixtures), std::end(kBrokenFixtures), name) != std::end(kBrokenFixtures)) continue;
    SCOPED_TRACE(name);
    bool ffOk = false;
    auto facts = FFprobeFacts(file, &ffOk);
    CommandResult r = RunCommand({Cli(), "probe", file.string()});
    // vemaro-cli must succeed exactly when ffprobe does. A fixture ffprobe rejects needs exit
    // status 1 and is not compared further.
    ASSERT_EQ(r.exitCode, ffOk ? 0 : 1) << r.err;
    if (!ffOk) continue;
    ++compared;
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("File Name: " + file.string() + "\n"), std::string::npos);

    // Duration is compared only when ffprobe reports one that is not N/A.
    if (facts.count("format.duration") && facts["format.duration"] != "N/A") {
      EXPECT_NE(r.out.find("\nDuration: " + MillisecondText(facts["format.duration"]) + "\n"), std::string::npos)
          << r.out;
    }
    auto streams = StreamLines(r.out);
    // Compared as text with nb_streams. A missing key reads as "" and fails.
    ASSERT_EQ(std::to_string(streams.size()), facts["format.nb_streams"]) << r.out;
    for (auto& [index, line] : streams) {
      const std::string key = "streams.stream." + std::to_string(index) + ".";
      const std::string type = facts[key + "codec_type"];
      SCOPED_TRACE(line);
      if (type == "video") {
        EXPECT_EQ(Match(line, R"(: Video: ([^ ,]+))"), facts[key + "codec_name"]);
        EXPECT_EQ(Match(line, R"(, (\d+x\d+))"), facts[key + "width"] + "x" + facts[key + "height"]);
      } else if (type == "audio") {
        EXPECT_EQ(Match(line, R"(: Audio: ([^ ,]+))"), facts[key + "codec_name"]);
        EXPECT_EQ(Match(line, R"(, (\d+) Hz)"), facts[key + "sample_rate"]);
        // The layout is the text between " Hz, " and the next comma.
        const std::string layout = Match(line, R"( Hz, ([^,]+),)");
        // A layout ffprobe calls "unknown" is described by its channel count.
        std::string expected = facts[key + "channel_layout"];
        if (expected.empty() || expected == "unknown") expected = facts[key + "channels"] + " channels";
        EXPECT_EQ(layout, expected);
      }
    }
  }
  // At least 12 fixtures must actually have been compared, so an empty fixture folder or skipped
  // files cannot pass unnoticed.
  EXPECT_GE(compared, 12);
}

TEST(ProbeCommand, ErrorsGoToStderrWithANonZeroStatus) {
  const fs::path dir = ScratchDir("probe");
  const struct {
    std::string file;
    std::string text;
  } cases[] = {
      {Fixture("empty.mp4").string(), "Invalid data found when processing input"},
      {Fixture("truncated.mp4").string(), "Invalid data found when processing input"},
      {(dir / "x.mp4").string(), "No such file or directory"},
      {(dir / "missing" / "x.mp4").string(), "No such file or directory"},
      {dir.string(), "Is a directory"},
  };
  for (const auto& c : cases) {
    CommandResult r = RunCommand({Cli(), "probe", c.file});
    EXPECT_EQ(r.exitCode, 1) << c.file;
    // stderr must be exactly "path: reason" plus a newline, and stdout must stay empty.
    EXPECT_EQ(r.err, c.file + ": " + c.text + "\n");
    EXPECT_EQ(r.out, "");
  }
  // Random bytes: whatever ffprobe makes of them, so do we.
  bool ffOk = false;
  // Only ffprobe's success matters here; its facts are thrown away.
  FFprobeFacts(Fixture("random.avi"), &ffOk);
  CommandResult r = RunCommand({Cli(), "probe", Fixture("random.avi").string()});
  EXPECT_EQ(r.exitCode, ffOk ? 0 : 1) << r.err;
  if (!ffOk) {
    EXPECT_EQ(r.err.rfind(Fixture("random.avi").string() + ": ", 0), 0u) << r.err;
  }

  // A relative name is reported as given.
  r = RunCommand({Cli(), "probe", "x.mp4"});
  // The file name is relative to the test's working folder and is echoed back unchanged.
  EXPECT_EQ(r.err, "x.mp4: No such file or directory\n");
}

TEST(ProbeCommand, SeveralFilesAndUsage) {
  const std::string good = Fixture("mpeg4_aac.mp4").string();
  const std::string audio = Fixture("audio_only.wav").string();
  // One missing file among three gives exit status 1, yet both readable files are still described,
  // and only the missing one reaches stderr.
  CommandResult r = RunCommand({Cli(), "probe", good, "/nonexistent.mp4", audio});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.out.find("File Name: " + good + "\n"), std::string::npos);
  EXPECT_NE(r.out.find("\n\nFile Name: " + audio + "\n"), std::string::npos);  // a blank line between files
  EXPECT_EQ(r.out.find('\r'), std::string::npos);
  EXPECT_EQ(r.err, "/nonexistent.mp4: No such file or directory\n");

  EXPECT_EQ(RunCommand({Cli(), "probe", good, audio}).exitCode, 0);
  EXPECT_EQ(RunCommand({Cli(), "probe"}).exitCode, 2);
  EXPECT_EQ(RunCommand({Cli(), "probe", "--bogus", good}).exitCode, 2);
  // "--" ends the options, so "-not-there.mp4" is read as a file name, not as an unknown option.
  EXPECT_EQ(RunCommand({Cli(), "probe", "--", "-not-there.mp4"}).err, "-not-there.mp4: No such file or directory\n");
}
