// Sources as phones and the web make them: pictures stored turned by a display
// matrix, HDR transfer functions, and files that hold no readable pictures or sound.
// The fixtures are made here with the ffmpeg CLI, which also serves as the oracle.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "engine/TranscodeProbe.h"
#include "engine/TranscodeTestKit.h"
#include "engine/core/DisplayOrientation.h"
#include "engine/transcode/TranscoderTexts.h"

extern "C" {
#include <libavutil/display.h>
}

using namespace vemaro;
using namespace vemaro::test;
namespace fs = std::filesystem;

namespace {

// Prepends the CLI with no stdin, error-only logging and -y, so running again in the same scratch
// directory overwrites earlier fixtures.
void MakeWithCli(std::vector<std::string> args) {
  args.insert(args.begin(), {"ffmpeg", "-nostdin", "-v", "error", "-y"});
  CommandResult r = RunCommand(args);
  ASSERT_EQ(r.exitCode, 0) << r.err;
}

// Turns the paths into strings for ConvertFile; inputLines are options for the input side, as
// "noautorotate=1" shows below.
TConvertRun Convert(TCustomTranscoder& t, const fs::path& source, const fs::path& out,
                    const std::vector<std::string>& lines, const std::vector<std::string>& inputLines = {}) {
  return ConvertFile(t, source.string(), out.string(), lines, inputLines);
}

// The luma of every frame of a file (8-bit gray, as stored; no rotation applied).
std::string GrayFrames(const fs::path& file) {
  // -noautorotate keeps each frame as stored, so two files compare pixel by pixel; gray gives one
  // byte per pixel, with all frames joined end to end.
  return RunCommand({"ffmpeg", "-nostdin", "-v", "error", "-noautorotate", "-i", file.string(), "-f", "rawvideo",
                     "-pix_fmt", "gray", "-"})
      .out;
}

double MeanAbsDifference(const std::string& a, const std::string& b) {
  // When the sizes differ or nothing was decoded, 1e9 is returned, far above any bound the tests
  // use, so the comparison fails instead of dividing by zero. Example: a = {10, 20} and b = {12,
  // 17} give (2 + 3) / 2 = 2.5.
  if (a.size() != b.size() || a.empty()) return 1e9;
  double sum = 0;
  // Each byte goes through uint8_t first so values above 127 count as 128..255 rather than as
  // negative numbers.
  for (size_t i = 0; i < a.size(); i++) sum += std::abs(int(uint8_t(a[i])) - int(uint8_t(b[i])));
  return sum / double(a.size());
}

double MeanLuma(const fs::path& file) {
  std::string gray = GrayFrames(file);
  double sum = 0;
  for (unsigned char c : gray) sum += c;
  // -1 when no frames were decoded, which fails both the reference check and the ratio check.
  return gray.empty() ? -1 : sum / double(gray.size());
}

// One field of the first video stream ("stream_side_data=rotation", "stream=color_primaries"...).
std::string VideoField(const fs::path& file, const std::string& entries) {
  std::string out = RunCommand({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", entries, "-of",
                                "default=nw=1:nk=1", file.string()})
                        .out;
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// A 100x60 picture with nothing symmetric in it, stored losslessly.
fs::path StoredPicture(const fs::path& dir) {
  fs::path stored = dir / "stored.mkv";
  // Made once for each scratch directory and reused by every later TurnedSource call.
  if (!fs::exists(stored))
    MakeWithCli({"-f", "lavfi", "-i", "testsrc2=size=100x60:rate=10:duration=0.5", "-c:v", "ffv1", "-pix_fmt",
                 "yuv420p", stored.string()});
  return stored;
}

// The stored picture in an MP4 whose display matrix turns it by `rotate` degrees, as
// phones write it (the CLI's "rotate" tag becomes the matrix).
fs::path TurnedSource(const fs::path& dir, int rotate) {
  fs::path turned = dir / ("turned" + std::to_string(rotate) + ".mp4");
  // -qp 0 makes the x264 encode lossless, so the turned MP4 carries the stored picture unchanged;
  // plain.mp4 is overwritten on each call.
  MakeWithCli({"-i", StoredPicture(dir).string(), "-c:v", "libx264", "-qp", "0", "-pix_fmt", "yuv420p", "-f", "mp4",
               (dir / "plain.mp4").string()});
  // A stream copy that only adds the rotation tag, so the pixels stay exactly as stored.
  MakeWithCli({"-i", (dir / "plain.mp4").string(), "-c", "copy", "-metadata:s:v", "rotate=" + std::to_string(rotate),
               turned.string()});
  return turned;
}

}  // namespace

// Each case builds a matrix from a clockwise angle and then the flips, and expects the rotation,
// the mirror flag and the filter chain that makes the picture upright. For example, a vertical
// flip alone reads as 180 plus a mirror and is undone by "vflip". A 30-degree matrix still counts
// as present but is not turned.
TEST(DisplayOrientation, RightAnglesAndMirrorsReadFromTheMatrix) {
  struct TCase {
    double angle;  // as av_display_rotation_set takes it (clockwise)
    bool hflip, vflip;
    int rotation;
    bool mirrored;
    const char* chain;
  } cases[] = {
      {0, false, false, 0, false, ""},
      {90, false, false, 90, false, "transpose=clock"},
      {-90, false, false, 270, false, "transpose=cclock"},
      {180, false, false, 180, false, "hflip,vflip"},
      {0, true, false, 0, true, "hflip"},
      {0, false, true, 180, true, "vflip"},
      {90, true, false, 90, true, "transpose=cclock_flip"},
      {-90, true, false, 270, true, "transpose=clock_flip"},
      {30, false, false, 0, false, ""},  // not a right angle: shown as stored
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.angle << " hflip " << c.hflip << " vflip " << c.vflip);
    int32_t matrix[9];
    av_display_rotation_set(matrix, c.angle);
    // The flips are applied to the matrix that has already been rotated, which gives the rotation
    // and mirror pairs listed above.
    av_display_matrix_flip(matrix, c.hflip, c.vflip);
    TDisplayOrientation o = DisplayOrientationOf(matrix);
    EXPECT_TRUE(o.HasMatrix);
    EXPECT_EQ(o.Rotation, c.rotation);
    EXPECT_EQ(o.Mirrored, c.mirrored);
    EXPECT_EQ(o.FilterChain, c.chain);
  }
  // Without a matrix there is nothing to read, and HasMatrix is false.
  EXPECT_FALSE(DisplayOrientationOf(nullptr).HasMatrix);
}

TEST(SourcePicture, TurnedSourcesComeOutUprightWithoutARotation) {
  LoadMediaLayer();
  auto dir = ScratchDir("turn");
  for (int rotate : {90, 180, 270}) {
    SCOPED_TRACE(rotate);
    fs::path source = TurnedSource(dir, rotate);
    fs::path ours = dir / ("ours" + std::to_string(rotate) + ".mkv");
    fs::path cli = dir / ("cli" + std::to_string(rotate) + ".mkv");
    TCustomTranscoder t;
    auto run = Convert(t, source, ours, {"vcodec=ffv1"});
    ASSERT_EQ(run.result, TTranscodeResult::Finished) << run.error;
    MakeWithCli({"-i", source.string(), "-c:v", "ffv1", "-an", cli.string()});
    TProbed p = ProbeMedia(ours);
    ASSERT_TRUE(p.ok);
    // A turn of 90 or 270 swaps the sides, so the stored 100x60 comes out as 60x100.
    const bool quarter = rotate != 180;
    EXPECT_EQ(p.First("video")->Int("width"), quarter ? 60 : 100);
    EXPECT_EQ(p.First("video")->Int("height"), quarter ? 100 : 60);
    // The output has no rotation field: the pictures themselves were turned, so a player will not
    // turn them a second time.
    EXPECT_EQ(VideoField(ours, "stream_side_data=rotation"), "");
    // The CLI rotates by default and serves as the oracle; both outputs are lossless ffv1, hence
    // the tight bound.
    EXPECT_LT(MeanAbsDifference(GrayFrames(ours), GrayFrames(cli)), 0.01);
  }
}

TEST(SourcePicture, CropScaleAndHookSeeTheUprightPicture) {
  LoadMediaLayer();
  auto dir = ScratchDir("turnc");
  fs::path source = TurnedSource(dir, 90);
  fs::path ours = dir / "ours.mkv";
  TCustomTranscoder t;
  int hookWidth = 0, hookHeight = 0;
  // The hook records the size it is given: 60x100, the upright but uncropped, unscaled picture.
  t.SetFrameHook([&](AVFrame* frame, int64_t, int) {
    hookWidth = frame->width;
    hookHeight = frame->height;
    return true;
  });
  // croptop=10 on the upright 60x100 leaves 60x90, matching the CLI's crop=60:90:0:10, which is
  // then scaled to 30x44.
  auto run = Convert(t, source, ours, {"vcodec=ffv1", "croptop=10", "s=30x44"});
  ASSERT_EQ(run.result, TTranscodeResult::Finished) << run.error;
  EXPECT_EQ(hookWidth, 60);
  EXPECT_EQ(hookHeight, 100);
  fs::path cli = dir / "cli.mkv";
  MakeWithCli({"-i", source.string(), "-vf", "crop=60:90:0:10,scale=30:44:flags=bicubic", "-c:v", "ffv1", "-an",
               cli.string()});
  EXPECT_EQ(ProbeMedia(ours).First("video")->Int("width"), 30);
  // A looser bound than in the lossless test, because both outputs have been scaled.
  EXPECT_LT(MeanAbsDifference(GrayFrames(ours), GrayFrames(cli)), 1.0);
}

TEST(SourcePicture, NoAutoRotateKeepsThePictureAsStoredWithItsMatrix) {
  LoadMediaLayer();
  auto dir = ScratchDir("noturn");
  fs::path source = TurnedSource(dir, 90);
  fs::path ours = dir / "ours.mp4";
  TCustomTranscoder t;
  // noautorotate=1 is an input option: the output stays 100x60 as stored and keeps the 90-degree
  // matrix.
  auto run = Convert(t, source, ours, {"vcodec=mpeg4"}, {"noautorotate=1"});
  ASSERT_EQ(run.result, TTranscodeResult::Finished) << run.error;
  TProbed p = ProbeMedia(ours);
  EXPECT_EQ(p.First("video")->Int("width"), 100);
  EXPECT_EQ(p.First("video")->Int("height"), 60);
  EXPECT_EQ(VideoField(ours, "stream_side_data=rotation"), "90");
  // A stream copy keeps the matrix too: its pictures are not turned.
  fs::path copied = dir / "copied.mp4";
  TCustomTranscoder c;
  // No noautorotate here, yet a stream copy still keeps the matrix.
  run = Convert(c, source, copied, {"vcodec=copy"});
  ASSERT_EQ(run.result, TTranscodeResult::Finished) << run.error;
  EXPECT_EQ(VideoField(copied, "stream_side_data=rotation"), "90");
}

TEST(SourcePicture, HdrSourcesKeepTheirBrightnessAndComeOutAsBt709) {
  LoadMediaLayer();
  auto dir = ScratchDir("hdr");
  fs::path sdr = dir / "sdr.mkv";
  MakeWithCli({"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=10:duration=0.5", "-c:v", "ffv1", "-pix_fmt",
               "yuv420p", sdr.string()});
  // The same profile is used for every run so the mean luma values can be compared.
  const std::vector<std::string> profile = {"vcodec=mpeg4", "b=768000", "s=320x240"};
  TCustomTranscoder direct;
  auto run = Convert(direct, sdr, dir / "sdr.mp4", profile);
  ASSERT_EQ(run.result, TTranscodeResult::Finished) << run.error;
  const double reference = MeanLuma(dir / "sdr.mp4");
  ASSERT_GT(reference, 50);
  struct TTransfer {
    const char* zscaleName;
    const char* tagName;
  } transfers[] = {{"smpte2084", "smpte2084"}, {"arib-std-b67", "arib-std-b67"}};
  for (const auto& tr : transfers) {
    SCOPED_TRACE(tr.tagName);
    fs::path hdr = dir / (std::string(tr.tagName) + ".mkv");
    // zscale turns the SDR picture into a 10-bit BT.2020 picture with the given transfer function
    // at a nominal 100 nits, and the output is tagged with the same transfer, primaries and matrix
    // so the converter sees an HDR source.
    MakeWithCli({"-i", sdr.string(), "-vf",
                 std::string("zscale=tin=bt709:min=bt709:pin=bt709:rin=tv:t=") + tr.zscaleName +
                     ":p=bt2020:m=bt2020nc:r=tv:npl=100,format=yuv420p10le",
                 "-c:v", "ffv1", "-color_trc", tr.tagName, "-color_primaries", "bt2020", "-colorspace", "bt2020nc",
                 hdr.string()});
    fs::path out = dir / (std::string(tr.tagName) + ".mp4");
    TCustomTranscoder t;
    run = Convert(t, hdr, out, profile);
    ASSERT_EQ(run.result, TTranscodeResult::Finished) << run.error;
    // Within 5% of the directly converted SDR file: the HDR picture was brought back to SDR
    // brightness.
    EXPECT_NEAR(MeanLuma(out) / reference, 1.0, 0.05);
    EXPECT_EQ(VideoField(out, "stream=color_primaries"), "bt709");
    EXPECT_EQ(VideoField(out, "stream=color_transfer"), "bt709");
    EXPECT_EQ(VideoField(out, "stream=pix_fmt"), "yuv420p");
  }
}

namespace {

// The top-level boxes of an MP4 as (offset, size, type).
struct TBox {
  // at is the box's offset in the file; size counts its 8-byte header too.
  size_t at, size;
  std::string type;
};
std::vector<TBox> TopLevelBoxes(const std::string& bytes) {
  std::vector<TBox> boxes;
  // Loops while a whole 8-byte header still fits.
  for (size_t at = 0; at + 8 <= bytes.size();) {
    // The size is a big-endian 32-bit number; for example, bytes 00 00 00 20 give 32.
    size_t size = (size_t(uint8_t(bytes[at])) << 24) | (size_t(uint8_t(bytes[at + 1])) << 16) |
                  (size_t(uint8_t(bytes[at + 2])) << 8) | size_t(uint8_t(bytes[at + 3]));
    // Stops at a size below 8, which includes the special values 0 and 1, or at a box that runs
    // past the end, so a truncated file yields the boxes before the bad one.
    if (size < 8 || at + size > bytes.size()) break;
    boxes.push_back({at, size, bytes.substr(at + 4, 4)});
    at += size;
  }
  return boxes;
}

std::string ReadAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteAll(const fs::path& file, const std::string& bytes) { std::ofstream(file, std::ios::binary) << bytes; }

}  // namespace

TEST(NothingConverted, SourcesWithoutReadableSamplesFailAndLeaveNoFile) {
  LoadMediaLayer();
  auto dir = ScratchDir("empty");
  // An audio-only init segment of a fragmented MP4: a header, no samples.
  fs::path fragmented = dir / "fragmented.mp4";
  // With empty_moov the samples go into fragments and the moov box holds none, so keeping only
  // ftyp and moov gives a header with no samples.
  MakeWithCli({"-f", "lavfi", "-i", "sine=duration=1", "-c:a", "aac", "-movflags", "frag_keyframe+empty_moov",
               fragmented.string()});
  std::string bytes = ReadAll(fragmented), init;
  for (const TBox& box : TopLevelBoxes(bytes))
    if (box.type == "ftyp" || box.type == "moov") init += bytes.substr(box.at, box.size);
  WriteAll(dir / "init.mp4", init);
  // An MP4 whose sample tables were emptied (every "stsz" counts no sample).
  fs::path whole = dir / "whole.mp4";
  MakeWithCli({"-f", "lavfi", "-i", "testsrc2=size=100x60:duration=1", "-f", "lavfi", "-i", "sine=duration=1",
               "-c:v", "mpeg4", "-c:a", "aac", "-shortest", whole.string()});
  bytes = ReadAll(whole);
  // Past the type come 4 bytes of version and flags, so at + 8 is the sample size and at + 12 the
  // sample count; zeroing those 8 bytes leaves each table empty.
  for (size_t at = bytes.find("stsz"); at != std::string::npos; at = bytes.find("stsz", at + 4))
    bytes.replace(at + 8, 8, std::string(8, '\0'));
  WriteAll(dir / "nosamples.mp4", bytes);

  for (const char* name : {"init.mp4", "nosamples.mp4"}) {
    SCOPED_TRACE(name);
    fs::path out = dir / (std::string("out_") + name);
    TCustomTranscoder t;
    auto run = Convert(t, dir / name, out, {"vcodec=mpeg4"});
    // Both sources fail with a message and leave no output file behind.
    EXPECT_EQ(run.result, TTranscodeResult::Failed);
    EXPECT_FALSE(run.error.empty());
    EXPECT_FALSE(fs::exists(out));
  }
  // The init segment opens fine, so its failure is the clear text.
  TCustomTranscoder t;
  // With no option lines at all, the error must still be the exact nothing-converted text.
  auto run = Convert(t, dir / "init.mp4", dir / "again.m4a", {});
  EXPECT_EQ(run.error, kNothingConvertedText);
  EXPECT_FALSE(fs::exists(dir / "again.m4a"));
}
