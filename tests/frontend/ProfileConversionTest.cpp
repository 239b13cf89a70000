// Whole conversions through `vemaro-cli convert` with the delivered profile file, checked
// with ffprobe: the display aspect of disc and DV outputs, DV from sources whose audio
// does not line up with the video, and settings sections that lack keys or hold values
// no conversion can use.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>

#include "profiles/ProfileStore.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;
using namespace vemaro;

namespace {

std::string ProfileFile() { return (test::BinDir() / "vemaroaviformat.ini").string(); }

struct TConversion {
  test::CommandResult run;
  fs::path output;  // the file the run names for the source
};

// Converts `source` with profile `code`; `settings` is the text of the settings file
// (empty: no settings file at all).
TConversion Convert(int code, const fs::path& source, const std::string& settings, const char* length = "0.6") {
  const fs::path config = test::ScratchDir("cfg");
  if (!settings.empty()) std::ofstream(config / "vemaroaviconverter.ini") << settings;
  const fs::path dir = test::ScratchDir("out");
  std::vector<std::string> argv = {(test::BinDir() / "vemaro-cli").string(), "convert", "--config-dir", config.string(),
                                   "-p", std::to_string(code), "-o", dir.string(), "--progress", "none"};
  if (length) argv.insert(argv.end(), {"--length", length});
  argv.push_back(source.string());
  TProfileStore store((config / "vemaroaviconverter.ini").string(), ProfileFile());
  return {test::RunCommand(argv), dir / (source.stem().string() + "_(new)." + store.FileExt(code))};
}

// ffprobe's entries of the first stream of a type: key -> value.
std::map<std::string, std::string> StreamFacts(const fs::path& file, const char* type, const char* entries) {
  auto r = test::RunCommand({"ffprobe", "-v", "error", "-select_streams", type, "-show_entries",
                             std::string("stream=") + entries, "-of", "default=nw=1", file.string()});
  std::map<std::string, std::string> facts;
  size_t at = 0;
  while (at < r.out.size()) {
    size_t end = r.out.find('\n', at);
    if (end == std::string::npos) end = r.out.size();
    const std::string line = r.out.substr(at, end - at);
    if (auto eq = line.find('='); eq != std::string::npos && !facts.count(line.substr(0, eq)))
      facts[line.substr(0, eq)] = line.substr(eq + 1);
    at = end + 1;
  }
  return facts;
}

// The display aspect of the first video stream: sample aspect × width / height.
double DisplayAspect(const fs::path& file) {
  auto v = StreamFacts(file, "v:0", "width,height,sample_aspect_ratio");
  const std::string sar = v["sample_aspect_ratio"];
  double pixel = 1.0;
  if (auto colon = sar.find(':'); colon != std::string::npos && sar != "0:1")
    pixel = std::stod(sar.substr(0, colon)) / std::stod(sar.substr(colon + 1));
  const double h = v.count("height") ? std::stod(v["height"]) : 0;
  return h > 0 ? pixel * std::stod(v["width"]) / h : 0;
}

bool HasStream(const fs::path& file, const char* type) { return !StreamFacts(file, type, "codec_type").empty(); }

// Rows of the picture that are not black bars in the middle frame, by ffmpeg's cropdetect.
int PictureRows(const fs::path& file) {
  auto r = test::RunCommand({"ffmpeg", "-nostdin", "-hide_banner", "-i", file.string(), "-vf",
                             "cropdetect=limit=24:round=2:reset=0", "-frames:v", "10", "-f", "null", "-"});
  const size_t at = r.err.rfind("crop=");
  if (at == std::string::npos) return -1;
  const size_t colon = r.err.find(':', at);
  return std::stoi(r.err.substr(colon + 1));
}

}  // namespace

// Every DVD, SVCD, VCD and DV profile, on a 16:9 and a 4:3 source, letterboxed (the
// delivered zoom) and full screen: the output is flagged 4:3 or 16:9 as its picture is.
TEST(ProfileConversion, DiscAndDvOutputsCarryTheirPicturesAspect) {
  const fs::path wide = test::Fixture("h264_aac.mp4");     // 640x360
  const fs::path square = test::Fixture("mpeg4_aac.mp4");  // 320x240
  constexpr double k43 = 4.0 / 3.0, k169 = 16.0 / 9.0;
  for (int code : {2200, 2201, 2300, 2301, 2400, 2401, 2708, 2709, 2710}) {
    for (const char* zoom : {"lbox", "full"}) {
      for (const fs::path& source : {wide, square}) {
        const bool wideSource = source == wide;
        SCOPED_TRACE(std::to_string(code) + " " + zoom + " " + source.filename().string());
        const std::string settings =
            std::string(zoom) == "lbox" ? "" : "[formatInfo" + std::to_string(code) + "]\nparaZoom=full\n";
        TConversion c = Convert(code, source, settings);
        ASSERT_EQ(c.run.exitCode, 0) << c.run.out << c.run.err;
        ASSERT_TRUE(HasStream(c.output, "a")) << c.output;
        const double expected = wideSource && std::string(zoom) == "full" ? k169 : k43;
        // MPEG-1 stores the pixel shape from a table of its own: allow its rounding.
        const double tolerance = code == 2400 || code == 2401 ? 0.05 : 0.002;
        EXPECT_NEAR(DisplayAspect(c.output), expected, tolerance);
        if (wideSource && std::string(zoom) == "lbox" && code == 2201) {
          // Bars for a 4:3 display: the picture takes three quarters of the 576 rows.
          EXPECT_NEAR(PictureRows(c.output), 432, 4);
        }
      }
    }
  }
}

// The DV profiles take sources whose audio starts before or after the video, ends early
// or runs on: the audio is padded with silence or cut to cover the video exactly.
TEST(ProfileConversion, DvFromAudioThatDoesNotLineUpWithTheVideo) {
  const fs::path dir = test::ScratchDir("dvsrc");
  auto make = [&](const std::string& name, std::vector<std::string> args) {
    std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y"};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back((dir / name).string());
    auto r = test::RunCommand(argv);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return dir / name;
  };
  const std::string video = "testsrc2=size=320x240:rate=25:duration=2";
  auto tone = [](const char* seconds) { return std::string("sine=sample_rate=48000:duration=") + seconds; };
  struct Source {
    fs::path file;
    double videoEnd;  // seconds: the output's video runs from 0 to the source video's end
  };
  const Source sources[] = {
      // VP9 and Opus in WebM: the Opus stream starts 7 ms before the video.
      {make("opus.webm", {"-f", "lavfi", "-i", video, "-f", "lavfi", "-i", tone("2"), "-c:v", "libvpx-vp9",
                          "-deadline", "realtime", "-cpu-used", "8", "-b:v", "200k", "-c:a", "libopus"}),
       2.0},
      // Audio that starts half a second late.
      {make("late.mkv", {"-f", "lavfi", "-i", video, "-itsoffset", "0.5", "-f", "lavfi", "-i", tone("1.5"),
                         "-c:v", "mpeg4", "-c:a", "aac"}),
       2.0},
      // Audio that starts 0.32 s before the video (whose first picture then stands for that time).
      {make("early.mkv", {"-f", "lavfi", "-i", video, "-itsoffset", "-0.3", "-f", "lavfi", "-i", tone("2.3"),
                          "-c:v", "mpeg4", "-c:a", "aac"}),
       2.32},
      // Audio that ends after one second, and audio that runs a second beyond the video.
      {make("short.mkv", {"-f", "lavfi", "-i", video, "-f", "lavfi", "-i", tone("1"), "-c:v", "mpeg4", "-c:a", "aac"}),
       2.0},
      {make("long.mkv", {"-f", "lavfi", "-i", video, "-f", "lavfi", "-i", tone("3"), "-c:v", "mpeg4", "-c:a", "aac"}),
       2.0},
  };
  for (int code : {2708, 2709}) {
    for (const Source& source : sources) {
      SCOPED_TRACE(std::to_string(code) + " " + source.file.filename().string());
      TConversion c = Convert(code, source.file, "", nullptr);
      ASSERT_EQ(c.run.exitCode, 0) << c.run.out << c.run.err;
      ASSERT_TRUE(HasStream(c.output, "v") && HasStream(c.output, "a"));
      // Every frame of the video is there (a DV frame lacking audio would be lost), each
      // carrying its audio.
      auto frames = test::RunCommand({"ffprobe", "-v", "error", "-count_packets", "-select_streams", "v:0",
                                      "-show_entries", "stream=nb_read_packets", "-of", "csv=p=0",
                                      c.output.string()});
      EXPECT_NEAR(std::stoi(frames.out), source.videoEnd * (code == 2709 ? 25 : 30000 / 1001.0), 2) << frames.out;
      auto audio = StreamFacts(c.output, "a:0", "sample_rate,channels");
      EXPECT_EQ(audio["sample_rate"], "48000");
      EXPECT_EQ(audio["channels"], "2");
    }
  }
}

// A settings section that lacks keys reads the profile's delivered choice for each of
// them; present values keep their meaning; values no conversion can use are refused
// before anything is written, naming the key and the value.
TEST(ProfileConversion, SettingsSectionsWithMissingOrHostileKeys) {
  const fs::path source = test::Fixture("h264_aac.mp4");
  constexpr int kIpod = 0;
  TProfileStore delivered((test::ScratchDir("none") / "none.ini").string(), ProfileFile());
  const auto choices = delivered.DeliveredChoices(kIpod);
  auto sectionWith = [](int code, const std::vector<std::pair<std::string, std::string>>& keys) {
    std::string text = "[formatInfo" + std::to_string(code) + "]\n";
    for (auto& [k, v] : keys) text += k + "=" + v + "\n";
    return text;
  };
  struct Case {
    std::string name;
    std::string settings;
    bool video;  // the output has a video stream
    std::string refused;  // non-empty: the run fails with this text and writes nothing
  };
  std::vector<Case> cases = {
      {"no section", "", true, ""},
      {"one key", sectionWith(kIpod, {{"paraVideoSize", "640x480"}}), true, ""},
      {"empty encoder", sectionWith(kIpod, {{"paraVideoEncoder", ""}}), false, ""},
      {"audio profile, one key", sectionWith(2800, {{"paraSampleRate", "22050"}}), false, ""},
      {"size 0x0", sectionWith(kIpod, {{"paraVideoSize", "0x0"}}), false, "paraVideoSize=0x0"},
      {"negative size", sectionWith(kIpod, {{"paraVideoSize", "-320x240"}}), false, "paraVideoSize=-320x240"},
      {"huge size", sectionWith(kIpod, {{"paraVideoSize", "99999x99999"}}), false, "paraVideoSize=99999x99999"},
      {"size no number", sectionWith(kIpod, {{"paraVideoSize", "abcx240"}}), true, ""},
      {"negative bit rate", sectionWith(kIpod, {{"paraVideoBitRate", "-500"}}), true, ""},
      {"bit rate no number", sectionWith(kIpod, {{"paraVideoBitRate", "fast"}}), true, ""},
      {"zero frame rate", sectionWith(kIpod, {{"paraFrameRate", "0"}}), true, ""},
      {"negative frame rate", sectionWith(kIpod, {{"paraFrameRate", "-25"}}), true, ""},
      {"odd sample rate", sectionWith(kIpod, {{"paraSampleRate", "44000"}}), true, ""},
      {"negative sample rate", sectionWith(kIpod, {{"paraSampleRate", "-1"}}), true, ""},
      {"channels no number", sectionWith(kIpod, {{"paraChannel", "many"}}), true, ""},
      {"negative channels", sectionWith(kIpod, {{"paraChannel", "-2"}}), true, ""},
      {"99 channels", sectionWith(kIpod, {{"paraChannel", "99"}}), false, "paraChannel=99"},
      {"huge sample rate", sectionWith(kIpod, {{"paraSampleRate", "99999999"}}), true, ""},
      {"volume no number", sectionWith(kIpod, {{"paraVolume", "loud"}}), true, ""},
  };
  // Every key of the delivered choices missing in turn.
  for (const auto& [missing, unused] : choices) {
    std::vector<std::pair<std::string, std::string>> keys;
    for (const auto& [k, v] : choices)
      if (k != missing) keys.emplace_back(k, v);
    cases.push_back({"without " + missing, sectionWith(kIpod, keys), true, ""});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool audioProfile = c.settings.find("[formatInfo2800]") != std::string::npos;
    TConversion run = Convert(audioProfile ? 2800 : kIpod, audioProfile ? test::Fixture("audio_only.mp3") : source,
                              c.settings);
    if (!c.refused.empty()) {
      EXPECT_NE(run.run.exitCode, 0);
      EXPECT_NE((run.run.out + run.run.err).find(c.refused), std::string::npos) << run.run.out << run.run.err;
      EXPECT_FALSE(fs::exists(run.output));
      continue;
    }
    ASSERT_EQ(run.run.exitCode, 0) << run.run.out << run.run.err;
    EXPECT_EQ(HasStream(run.output, "v"), c.video);
    EXPECT_TRUE(HasStream(run.output, "a"));
  }
}
