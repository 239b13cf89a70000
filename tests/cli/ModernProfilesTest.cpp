// Every modern profile converts a small fixture through vemaro-cli into a file that
// ffprobe confirms: container, codecs, codec tag, frame size (bounded, never enlarged,
// the shape kept), pixel format, channels, frame rate cap and, for MP4/MOV/M4A, the
// index ahead of the media data. Plus the rate-control choices, and FFV1's losslessness.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

#include "support/TestSupport.h"

namespace fs = std::filesystem;
using namespace vemaro;

namespace {

// One row per conversion: the profile code, fixture, --set items, the expected extension and what
// ffprobe must report. Every field after video has a default, so a row can stop as soon as the
// remaining fields go unchecked. Rows are aggregate-initialised in field order, so a check near
// the end needs every field before it written out.
struct TCase {
  const char* name;
  // Passed to -p. Several rows share a code, for example 3000, 3002 and 3015, and differ only in
  // fixture or --set items.
  int code;
  const char* source;
  std::vector<std::string> set;  // --set KEY=VALUE items
  const char* ext;
  const char* format;      // ffprobe's format_name
  const char* video;       // codec_name, "" for no video stream
  // Compared as exact decimal strings against ffprobe's width and height, and only when video is
  // not empty.
  int width = 0, height = 0;
  const char* pixFmt = "";
  const char* audio = "";  // codec_name, "" for no audio stream
  int channels = 0;        // 0: not checked
  const char* tag = "";    // codec_tag_string of the video, "" not checked
  // The test accepts avg_frame_rate from maxFps - 1 up to maxFps + 0.01. For Gif's 15.01 that is
  // 14.01 to 15.02.
  double maxFps = 0;       // 0: not checked
  const char* transfer = "";  // color_transfer, "" not checked
};

const char* kMp4 = "mov,mp4,m4a,3gp,3g2,mj2";
// WebM and Matroska report the same name here, so only the extension check tells the .webm rows
// from the .mkv row.
const char* kMkv = "matroska,webm";

const std::vector<TCase> kCases = {
    // Web and sharing: the source's own size, or bounded, never enlarged.
    {"WebH264SourceSize", 3000, "h264_aac.mp4", {}, "mp4", kMp4, "h264", 640, 360, "yuv420p", "aac", 2, "avc1", 30},
    {"WebH264Bound2160NoUpscale", 3001, "h264_aac.mp4", {}, "mp4", kMp4, "h264", 640, 360, "yuv420p", "aac", 2},
    {"WebH264Bound1080", 3002, "wide_720p.mp4", {}, "mp4", kMp4, "h264", 1280, 720, "yuv420p", "aac", 2},
    {"WebH264Bound720TenBit", 3003, "h264_10bit.mkv", {}, "mp4", kMp4, "h264", 426, 240, "yuv420p", "aac", 2},
    {"WebH264Bound480", 3004, "wide_720p.mp4", {}, "mp4", kMp4, "h264", 852, 480, "yuv420p", "aac", 2},
    {"WebH264HdrToneMapped", 3000, "hdr10.mkv", {}, "mp4", kMp4, "h264", 320, 180, "yuv420p", "", 0, "", 0, "bt709"},
    {"WebH265OddSize", 3005, "odd_177x99.mkv", {}, "mp4", kMp4, "hevc", 176, 98, "yuv420p", "aac", 2, "hvc1"},
    {"WebH265PortraitRotated", 3006, "portrait_rotated.mp4", {}, "mp4", kMp4, "hevc", 360, 640, "yuv420p", "aac", 2, "hvc1"},
    {"WebH265Bound1080", 3007, "h264_aac.mp4", {}, "mp4", kMp4, "hevc", 640, 360, "yuv420p", "aac", 2, "hvc1"},
    {"WebH265Bound720", 3008, "wide_720p.mp4", {}, "mp4", kMp4, "hevc", 1280, 720, "yuv420p", "aac", 2, "hvc1"},
    {"WebH265Bound480", 3009, "wide_720p.mp4", {}, "mp4", kMp4, "hevc", 852, 480, "yuv420p", "aac", 2, "hvc1"},
    {"WebVp9SourceSize", 3010, "h264_aac.mp4", {}, "webm", kMkv, "vp9", 640, 360, "yuv420p", "opus", 2},
    {"WebVp9Bound2160", 3011, "h264_10bit.mkv", {}, "webm", kMkv, "vp9", 426, 240, "yuv420p", "opus", 2},
    {"WebVp9Bound1080Portrait", 3012, "portrait_rotated.mp4", {}, "webm", kMkv, "vp9", 360, 640, "yuv420p", "opus", 2},
    {"WebVp9Bound720", 3013, "h264_aac.mp4", {}, "webm", kMkv, "vp9", 640, 360, "yuv420p", "opus", 2},
    {"WebVp9Bound480", 3014, "wide_720p.mp4", {}, "webm", kMkv, "vp9", 852, 480, "yuv420p", "opus", 2},
    {"WebAv1SourceSize", 3015, "h264_aac.mp4", {}, "webm", kMkv, "av1", 640, 360, "yuv420p", "opus", 2},
    {"WebAv1Bound2160", 3016, "odd_177x99.mkv", {}, "webm", kMkv, "av1", 176, 98, "yuv420p", "opus", 2},
    {"WebAv1Bound1080", 3017, "portrait_rotated.mp4", {}, "webm", kMkv, "av1", 360, 640, "yuv420p", "opus", 2},
    {"WebAv1Bound720", 3018, "h264_aac.mp4", {}, "webm", kMkv, "av1", 640, 360, "yuv420p", "opus", 2},
    {"WebAv1Bound480", 3019, "wide_720p.mp4", {}, "webm", kMkv, "av1", 852, 480, "yuv420p", "opus", 2},
    // Phones and tablets.
    {"IPhone", 3100, "portrait_rotated.mp4", {}, "mp4", kMp4, "hevc", 360, 640, "yuv420p", "aac", 2, "hvc1"},
    {"Android", 3101, "wide_720p.mp4", {}, "mp4", kMp4, "h264", 1280, 720, "yuv420p", "aac", 2},
    // Social: a fixed frame from any source, filled with a blurred picture or bars.
    {"VerticalBlurred", 3200, "h264_aac.mp4", {}, "mp4", kMp4, "h264", 1080, 1920, "yuv420p", "aac", 2},
    {"SquareBars", 3201, "portrait_rotated.mp4", {"paraFit=Bars", "paraVideoSize=720x720"}, "mp4", kMp4, "h264", 720,
     720, "yuv420p", "aac", 2},
    // TV: 5.1 and 50 frames kept; HDR10 kept by the H.265 profile.
    {"TvH264Surround", 3300, "surround_50fps.mkv", {}, "mp4", kMp4, "h264", 320, 180, "yuv420p", "aac", 6, "", 50},
    {"TvH265HdrKept", 3301, "hdr10.mkv", {}, "mp4", kMp4, "hevc", 320, 180, "yuv420p10le", "", 0, "hvc1", 0,
     "smpte2084"},
    {"TvH265Sdr", 3301, "h264_aac.mp4", {}, "mp4", kMp4, "hevc", 640, 360, "yuv420p", "aac", 2, "hvc1"},
    // Editing and archive.
    {"ProRes", 3400, "h264_aac.mp4", {}, "mov", kMp4, "prores", 640, 360, "yuv422p10le", "pcm_s16le", 2},
    {"Ffv1OddSize", 3401, "odd_177x99.mkv", {}, "mkv", kMkv, "ffv1", 177, 99, "yuv420p", "flac", 2},
    {"Proxy", 3402, "wide_720p.mp4", {}, "mov", kMp4, "h264", 1280, 720, "yuv420p", "pcm_s16le", 2},
    // Animated pictures: bounded, at most 15 frames a second for GIF.
    {"Gif", 3500, "h264_aac.mp4", {}, "gif", "gif", "gif", 480, 270, "", "", 0, "", 15.01},
    {"WebP", 3501, "wide_720p.mp4", {}, "webp", "webp_pipe", "", 0, 0, "", ""},
    // Audio only.
    {"Opus", 3600, "h264_aac.mp4", {}, "opus", "ogg", "", 0, 0, "", "opus", 2},
    {"AacM4a", 3601, "surround_50fps.mkv", {}, "m4a", kMp4, "", 0, 0, "", "aac", 2},
    {"Flac", 3602, "surround_50fps.mkv", {}, "flac", "flac", "", 0, 0, "", "flac", 6},
    {"AlacM4a", 3603, "audio_only.wav", {}, "m4a", kMp4, "", 0, 0, "", "alac", 1},
    {"Mp3Vbr", 3604, "audio_only.ogg", {}, "mp3", "mp3", "", 0, 0, "", "mp3", 2},
    {"Wav24", 3605, "h264_aac.mp4", {}, "wav", "wav", "", 0, 0, "", "pcm_s24le", 2},
    // Rate control: two passes at an average bit rate; quality and speed choices.
    {"H264TwoPasses", 3002, "h264_aac.mp4", {"paraRateControl=Bitrate", "paraVideoBitRate=300", "paraPasses=2"}, "mp4",
     kMp4, "h264", 640, 360, "yuv420p", "aac", 2},
    {"H265TwoPasses", 3007, "h264_aac.mp4", {"paraRateControl=Bitrate", "paraVideoBitRate=300", "paraPasses=2"}, "mp4",
     kMp4, "hevc", 640, 360, "yuv420p", "aac", 2, "hvc1"},
    {"Vp9TwoPassesFaster", 3010, "h264_aac.mp4",
     {"paraRateControl=Bitrate", "paraVideoBitRate=300", "paraPasses=2", "paraSpeed=Faster"}, "webm", kMkv, "vp9",
     640, 360, "yuv420p", "opus", 2},
    {"Av1BitrateSmaller", 3015, "h264_aac.mp4", {"paraRateControl=Bitrate", "paraVideoBitRate=300", "paraSpeed=Smaller"},
     "webm", kMkv, "av1", 640, 360, "yuv420p", "opus", 2},
};

// Runs ffprobe with -of default=nw=1, which prints bare key=value lines with no section wrappers.
// Each line is split at its first '=', so a value that holds '=' stays whole, and emplace keeps
// the first value of a repeated key. With an empty streams argument no stream is selected. A
// missing stream or a failed ffprobe gives an empty map, which the test reads as no such stream.
std::map<std::string, std::string> ProbeEntries(const fs::path& file, const std::string& streams,
                                                const std::string& entries) {
  std::vector<std::string> argv = {"ffprobe", "-v", "error"};
  // "v:0" or "a:0" limits the output to the first video or audio stream.
  if (!streams.empty()) argv.insert(argv.end(), {"-select_streams", streams});
  argv.insert(argv.end(), {"-show_entries", entries, "-of", "default=nw=1", file.string()});
  auto r = test::RunCommand(argv);
  std::map<std::string, std::string> out;
  std::istringstream in(r.out);
  std::string line;
  while (std::getline(in, line))
    if (size_t eq = line.find('='); eq != std::string::npos) out.emplace(line.substr(0, eq), line.substr(eq + 1));
  return out;
}

// The file's top-level boxes in order (MP4, MOV, M4A).
std::vector<std::string> TopLevelBoxes(const fs::path& file) {
  // Each box begins with a 32-bit big-endian size and a 4-character type. A size of 1 means a
  // 64-bit size follows, so the header is 16 bytes. The body is skipped by seeking size minus the
  // header. For example, 00 00 00 20 'f' 't' 'y' 'p' records "ftyp" and seeks 24 bytes ahead. The
  // loop ends when a header read fails at end of file.
  std::ifstream in(file, std::ios::binary);
  std::vector<std::string> boxes;
  unsigned char head[16];
  while (in.read(reinterpret_cast<char*>(head), 8)) {
    uint64_t size = (uint64_t(head[0]) << 24) | (head[1] << 16) | (head[2] << 8) | head[3];
    boxes.emplace_back(reinterpret_cast<char*>(head + 4), 4);
    uint64_t header = 8;
    if (size == 1 && in.read(reinterpret_cast<char*>(head + 8), 8)) {
      size = 0;
      for (int i = 8; i < 16; ++i) size = (size << 8) | head[i];
      header = 16;
    }
    // A size of 0 (a box running to end of file) or any size below its own header ends the walk.
    // That box's type is still recorded.
    if (size < header) break;
    in.seekg(std::streamoff(size - header), std::ios::cur);
  }
  return boxes;
}

// Reads ffprobe's "num/den" rates: "30000/1001" gives about 29.97, a plain number goes through
// atof, and a zero denominator such as "0/0" gives 0.
double Rate(const std::string& fraction) {
  const size_t slash = fraction.find('/');
  if (slash == std::string::npos) return std::atof(fraction.c_str());
  const double den = std::atof(fraction.c_str() + slash + 1);
  return den > 0 ? std::atof(fraction.substr(0, slash).c_str()) / den : 0;
}

// Converts the source with the profile; the output's path, or empty after a failure.
fs::path Convert(int code, const fs::path& source, const std::vector<std::string>& set, const fs::path& tmp,
                 test::CommandResult* result = nullptr) {
  // A fresh config folder keeps settings saved by earlier runs out of this one. A fresh output
  // folder means the single file in it is this run's output.
  const fs::path config = test::ScratchDir("cfg");
  const fs::path out = test::ScratchDir("out");
  // env sets TMPDIR only for the child, so the caller can check afterwards what it left in tmp.
  // --length 1 converts one second.
  std::vector<std::string> argv = {"env", "TMPDIR=" + tmp.string(), (test::BinDir() / "vemaro-cli").string(),
                                   "convert", "--config-dir", config.string(), "-p", std::to_string(code), "-o",
                                   out.string(), "--length", "1", "--progress", "none"};
  for (const auto& s : set) argv.insert(argv.end(), {"--set", s});
  argv.push_back(source.string());
  auto r = test::RunCommand(argv);
  if (result) *result = r;
  // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value.
  // The caller's ASSERT on an empty path stops the test instead.
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  // Returns the first entry found. Directory order is unspecified, so this relies on the run
  // writing exactly one file.
  for (auto& e : fs::directory_iterator(out)) return e.path();
  return {};
}

class ModernProfile : public ::testing::TestWithParam<TCase> {};

TEST_P(ModernProfile, ConvertsToWhatItPromises) {
  const TCase& c = GetParam();
  const fs::path tmp = test::ScratchDir("tmp");
  // Convert already records a non-zero exit. The ASSERT on the next line stops the case when no
  // file was written.
  const fs::path output = Convert(c.code, test::Fixture(c.source), c.set, tmp);
  ASSERT_FALSE(output.empty());
  EXPECT_EQ(output.extension().string(), std::string(".") + c.ext);
  // Pass logs written under TMPDIR must have been removed when the run ended.
  EXPECT_TRUE(fs::is_empty(tmp)) << "the pass logs and nothing else are left behind";
  EXPECT_EQ(ProbeEntries(output, "", "format=format_name")["format_name"], c.format);

  auto video = ProbeEntries(output, "v:0",
                            "stream=codec_name,codec_tag_string,width,height,pix_fmt,avg_frame_rate,color_transfer");
  // *c.video tests the first character, so "" means no video stream is expected.
  if (*c.video) {
    EXPECT_EQ(video["codec_name"], c.video);
    EXPECT_EQ(video["width"], std::to_string(c.width));
    EXPECT_EQ(video["height"], std::to_string(c.height));
    if (*c.pixFmt) {
      EXPECT_EQ(video["pix_fmt"], c.pixFmt);
    }
    if (*c.tag) {
      EXPECT_EQ(video["codec_tag_string"], c.tag);
    }
    if (*c.transfer) {
      EXPECT_EQ(video["color_transfer"], c.transfer);
    }
    if (c.maxFps > 0) {
      EXPECT_LE(Rate(video["avg_frame_rate"]), c.maxFps + 0.01);
      EXPECT_GE(Rate(video["avg_frame_rate"]), c.maxFps - 1);
    }
    // Square pixels: the shape is the frame's.
    auto sar = ProbeEntries(output, "v:0", "stream=sample_aspect_ratio")["sample_aspect_ratio"];
    // Together with the exact width and height, a 1:1, N/A or absent sample aspect ratio means the
    // displayed shape equals the frame size, e.g. 360x640 for the rotated portrait fixture.
    EXPECT_TRUE(sar == "1:1" || sar == "N/A" || sar.empty()) << sar;
  } else if (std::string(c.format) != "webp_pipe") {
    EXPECT_TRUE(video.empty()) << "no video stream";
  }
  // For WebP and GIF rows audio is "", so the output must carry no audio stream at all.
  auto audio = ProbeEntries(output, "a:0", "stream=codec_name,channels");
  if (*c.audio) {
    EXPECT_EQ(audio["codec_name"], c.audio);
    if (c.channels) {
      EXPECT_EQ(audio["channels"], std::to_string(c.channels));
    }
  } else {
    EXPECT_TRUE(audio.empty()) << "no audio stream";
  }
  if (std::string(c.format) == kMp4) {
    auto boxes = TopLevelBoxes(output);
    auto moov = std::find(boxes.begin(), boxes.end(), "moov"), mdat = std::find(boxes.begin(), boxes.end(), "mdat");
    ASSERT_NE(moov, boxes.end());
    EXPECT_LT(moov, mdat) << "index before media data";
  }
  if (std::string(c.format) == "webp_pipe") {
    // FFmpeg reads no animated WebP: its chunks say what it is.
    std::ifstream in(output, std::ios::binary);
    const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A RIFF WebP has "RIFF" at bytes 0-3, a size at 4-7, "WEBP" at 8-11 and the first chunk's
    // fourcc at 12-15, so substr(8, 8) checks "WEBP" and the extended "VP8X" header at once.
    EXPECT_EQ(data.substr(0, 4), "RIFF");
    EXPECT_EQ(data.substr(8, 8), "WEBPVP8X");
    EXPECT_NE(data.find("ANIM"), std::string::npos);
    const size_t first = data.find("ANMF");
    ASSERT_NE(first, std::string::npos);
    // The second search starts past the first ANMF, so it finds a second frame chunk, not the same
    // one.
    EXPECT_NE(data.find("ANMF", first + 4), std::string::npos) << "more than one picture";
  }
  if (std::string(c.name) == "Proxy") {
    // nk=1 prints only values, one pict_type per decoded frame, so output made only of 'I' and
    // newlines means every frame is a key frame.
    auto r = test::RunCommand({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "frame=pict_type",
                               "-of", "default=nw=1:nk=1", output.string()});
    EXPECT_FALSE(r.out.empty());
    EXPECT_EQ(r.out.find_first_not_of("I\n"), std::string::npos) << "every picture is a key picture: " << r.out;
  }
}

// Uses each row's name as the test name, e.g. ModernProfile.ConvertsToWhatItPromises/Table/Gif.
INSTANTIATE_TEST_SUITE_P(Table, ModernProfile, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<TCase>& info) { return std::string(info.param.name); });

// FFV1 keeps every picture bit for bit: its decoded frames hash like the source's.
TEST(ModernProfiles, Ffv1IsLossless) {
  // The three fixtures cover an ordinary source, an odd 177x99 size and a 10-bit source.
  for (const char* name : {"h264_aac.mp4", "odd_177x99.mkv", "h264_10bit.mkv"}) {
    SCOPED_TRACE(name);
    const fs::path source = test::Fixture(name);
    const fs::path output = Convert(3401, source, {}, test::ScratchDir("tmp"));
    ASSERT_FALSE(output.empty());
    // framemd5 prints '#' header lines, then one comma-separated line per frame ending in its
    // hash. Only the text after the last comma is kept. -t 1 and 0:v:0 match the one second and
    // the single video stream that Convert produces.
    auto hashes = [](const fs::path& file) {
      auto r = test::RunCommand({"ffmpeg", "-nostdin", "-v", "error", "-i", file.string(), "-t", "1", "-map", "0:v:0",
                                 "-f", "framemd5", "-"});
      std::vector<std::string> out;
      std::istringstream in(r.out);
      std::string line;
      while (std::getline(in, line))
        if (!line.empty() && line[0] != '#') out.push_back(line.substr(line.rfind(',') + 1));
      return out;
    };
    // Comparing whole vectors checks the frame count and every frame's hash in order. framemd5
    // hashes decoded pixels in their own format, so a change of pixel format would also differ.
    const auto ours = hashes(output), theirs = hashes(source);
    ASSERT_FALSE(ours.empty());
    EXPECT_EQ(ours, theirs);
  }
}

// Values no conversion can use are refused with the key and value in the message.
TEST(ModernProfiles, RefusesUnusableRateControlChoices) {
  // Each pair is a profile code and one --set item that must be refused. The same keys succeed
  // elsewhere: two passes for 3002, 3007 and 3010 in kCases, and a WxH video size in SquareBars.
  for (auto [code, set] : std::vector<std::pair<int, std::string>>{{3000, "paraRateControl=Constant"},
                                                                    {3015, "paraPasses=2"},
                                                                    {3000, "paraQuality=abc"},
                                                                    {3000, "paraSpeed=Fastest"},
                                                                    {3002, "paraVideoSize=1920"}}) {
    SCOPED_TRACE(set);
    const fs::path out = test::ScratchDir("out");
    std::vector<std::string> argv = {(test::BinDir() / "vemaro-cli").string(), "convert", "--config-dir",
                                     test::ScratchDir("cfg").string(), "-p", std::to_string(code), "-o", out.string(),
                                     "--progress", "none", "--set", set};
    // The passes item is paired with bitrate control, as in the two-pass rows of kCases, so only
    // the passes value differs from those runs.
    if (set == "paraPasses=2") argv.insert(argv.end(), {"--set", "paraRateControl=Bitrate"});
    argv.push_back(test::Fixture("h264_aac.mp4").string());
    auto r = test::RunCommand(argv);
    // Exit status 1, the offending KEY=VALUE quoted back, and nothing in the output folder.
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE((r.out + r.err).find(set), std::string::npos) << r.out << r.err;
    EXPECT_TRUE(fs::is_empty(out));
  }
}

}  // namespace
