// What a conversion does beyond the container: set-up errors, stream mapping, stop,
// frame hook, stream copy, frame-rate synchronisation, sizes, trimming, volume,
// damaged inputs, two-pass files and the progress contract.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "engine/TranscodeProbe.h"
#include "engine/TranscodeTestKit.h"
#include "engine/core/MediaException.h"

using namespace vemaro;
using namespace vemaro::test;
namespace fs = std::filesystem;

namespace {

// Turns the output path into the string ConvertFile takes and passes everything else through.
// inputLines default to none, so only tests that trim the source with ss= pass any.
TConvertRun Convert(TCustomTranscoder& t, const std::string& source, const fs::path& out,
                    const std::vector<std::string>& lines, const std::vector<std::string>& inputLines = {}) {
  return ConvertFile(t, source, out.string(), lines, inputLines);
}

// Mean of the luma plane of the first frame of a video file.
double FirstFrameLuma(const fs::path& file) {
  // Asks ffmpeg for one video frame as raw grey pixels, so each output byte is one luma sample. A
  // 320x240 frame gives 76800 bytes.
  CommandResult r = RunCommand({"ffmpeg", "-nostdin", "-v", "error", "-i", file.string(), "-frames:v", "1", "-f",
                                "rawvideo", "-pix_fmt", "gray", "-"});
  // -1 means ffmpeg wrote nothing, for example when the file has no video. A real mean lies
  // between 0 and 255, so a check against a positive threshold fails on it.
  if (r.out.empty()) return -1;
  double sum = 0;
  // Bytes are read as unsigned char so values above 127 count as positive. The sum is a double, so
  // a large frame cannot overflow it.
  for (unsigned char c : r.out) sum += c;
  return sum / double(r.out.size());
}

}  // namespace

TEST(TranscodeSetUp, OpenErrorsCarryTheFileNameAndTheText) {
  LoadMediaLayer();
  auto dir = ScratchDir("err");
  TCustomTranscoder t;
  // Every test here that opens files by hand calls Reset before the first OpenInput.
  t.Reset();
  std::string missing = (dir / "x.mp4").string();
  EXPECT_FALSE(t.OpenInput(missing));
  // A missing input makes OpenInput return false, not throw. The text is the path, a colon and the
  // system's message.
  EXPECT_EQ(t.ErrorText(), missing + ": No such file or directory");

  // A valid input is opened first, so the OpenOutput calls below fail only on the output name or
  // place.
  ASSERT_TRUE(t.OpenInput(Fixture("mpeg4_aac.mp4").string()));
  std::string unknown = (dir / "out.xyz").string();
  // OpenOutput returns -1 on failure. On success it returns a positive number: 1 and then 2 for
  // two outputs in OneInputIntoTwoOutputs.
  EXPECT_EQ(t.OpenOutput(unknown, false), -1);
  EXPECT_EQ(t.ErrorText(), "Unable to find a suitable output format for '" + unknown + "'");

  std::string unwritable = "/proc/no-such-folder/out.mp4";
  EXPECT_EQ(t.OpenOutput(unwritable, false), -1);
  // rfind(prefix, 0) == 0 checks only that the text begins with the path and ": ". The system's
  // reason after it is left free.
  EXPECT_EQ(t.ErrorText().rfind(unwritable + ": ", 0), 0u) << t.ErrorText();

  // Unlike the missing file above, an unknown forced format makes OpenInput throw MediaException.
  // Callers must handle both kinds of failure.
  t.Options().ForcedFormat = "nosuchformat";
  EXPECT_THROW(t.OpenInput(Fixture("mpeg4_aac.mp4").string()), MediaException);
}

TEST(TranscodeSetUp, StartWithoutOutputOrInputTerminatesWithTheError) {
  LoadMediaLayer();
  TTranscodeLog log;
  TCustomTranscoder noOutput;
  noOutput.Reset();
  ASSERT_TRUE(noOutput.OpenInput(Fixture("mpeg4_aac.mp4").string()));
  int terminated = 0;
  // The handler counts its calls, so the check below proves Run terminates exactly once when no
  // output was opened.
  noOutput.SetTerminateHandler([&] { terminated++; });
  noOutput.Run();
  EXPECT_EQ(terminated, 1);
  EXPECT_EQ(noOutput.Result(), TTranscodeResult::Failed);
  EXPECT_EQ(noOutput.ExceptionText(), "At least one output file must be specified");
  // TTranscodeLog collects log lines while it is alive. The same message must reach the log as
  // well as ExceptionText.
  EXPECT_TRUE(log.Has("At least one output file must be specified"));

  auto dir = ScratchDir("noin");
  TCustomTranscoder noInput;
  noInput.Reset();
  // The output is opened, and so created, before Run finds there is no input. This is why the test
  // then checks the file was removed.
  ASSERT_GT(noInput.OpenOutput((dir / "o.mp4").string(), false), 0);
  noInput.Run();
  EXPECT_EQ(noInput.ExceptionText(), "At least one input file must be specified");
  EXPECT_FALSE(fs::exists(dir / "o.mp4"));  // nothing written: removed
  noInput.Run();                             // a terminated transcoder does not run again
  // The second Run leaves the result as Failed; it does not start a new run.
  EXPECT_EQ(noInput.Result(), TTranscodeResult::Failed);
}

TEST(TranscodeSetUp, AudioOnlyInputGetsNoVideoStream) {
  auto dir = ScratchDir("ao");
  TCustomTranscoder t;
  // The mp3 has no video, so vcodec=mpeg4 adds no video stream and does not fail the run.
  auto run = Convert(t, Fixture("audio_only.mp3").string(), dir / "o.mp4", {"vcodec=mpeg4"});
  ASSERT_EQ(run.result, TTranscodeResult::Finished) << run.error;
  TProbed p = ProbeMedia(dir / "o.mp4");
  EXPECT_EQ(p.Count("video"), 0);
  EXPECT_EQ(p.Count("audio"), 1);
}

TEST(TranscodeMapping, LogsOneLinePerOutputStream) {
  TTranscodeLog log;
  auto dir = ScratchDir("map");
  TCustomTranscoder t;
  // No options are given, so the .avi gets the transcoder's default codecs. The mapping log is
  // still written.
  auto run = Convert(t, Fixture("mpeg4_aac.mp4").string(), dir / "o.avi", {});
  ASSERT_EQ(run.result, TTranscodeResult::Finished) << run.error;
  auto lines = log.All();
  // The block is found by its header, so log lines written before it do not matter.
  auto at = std::find(lines.begin(), lines.end(), "Stream mapping:");
  ASSERT_NE(at, lines.end());
  // The header and at least two stream lines must follow before at[1] and at[2] are read.
  ASSERT_GE(lines.end() - at, 3);
  // Streams are written as file.stream: input 0 stream 0 goes to output 0 stream 0.
  EXPECT_EQ(at[1], "  Stream #0.0 -> #0.0 (Video)");
  EXPECT_EQ(at[2], "  Stream #0.1 -> #0.1 (Audio)");
}

TEST(TranscodeMapping, EncoderThatCannotOpenFailsBeforeTheHeaderAndLeavesNoFile) {
  auto dir = ScratchDir("enc");
  TCustomTranscoder t;
  // H.263 has no 320x240 picture format.
  auto run = Convert(t, Fixture("mpeg4_aac.mp4").string(), dir / "o.3gp", {"vcodec=h263", "s=320x240"});
  // The encoder cannot open at this size, so the run fails with the fixed text below and names the
  // output stream.
  EXPECT_EQ(run.result, TTranscodeResult::Failed);
  EXPECT_EQ(run.error,
            "Error while opening encoder for output stream #0.0 (Video) - maybe incorrect parameters such as bit_rate, "
            "rate, width or height. Please check error log message to find out more detail information.");
  // The failure comes before the header is written, and no output file is left.
  EXPECT_FALSE(fs::exists(dir / "o.3gp"));
}

TEST(TranscodeStop, StopRequestEndsEarlyWithAValidFile) {
  auto dir = ScratchDir("stop");
  TCustomTranscoder t;
  // OpenForTranscode opens the input and output and applies the lines, but does not run. This lets
  // the hook be set before Run.
  auto setUp = OpenForTranscode(t, Fixture("h264_aac.mp4").string(), (dir / "o.mp4").string(), {"vcodec=mpeg4"});
  ASSERT_TRUE(setUp.outputOpened) << setUp.error;
  t.SetFrameHook([&](AVFrame*, int64_t, int frameNumber) {
    // The stop is asked for from inside the hook on frame 10. Run then ends with Stopped rather
    // than Finished.
    if (frameNumber == 10) t.RequestStop();
    return true;
  });
  t.Run();
  EXPECT_EQ(t.Result(), TTranscodeResult::Stopped);
  TProbed p = ProbeMedia(dir / "o.mp4", true);
  ASSERT_TRUE(p.ok);
  int frames = p.First("video")->Int("nb_read_frames");
  // The window of 5 to 29 frames lets the stop land a few frames either side of 10. It still
  // proves the run ended well before the source's 60 frames.
  EXPECT_GE(frames, 5);
  EXPECT_LT(frames, 30);
}

TEST(TranscodeHook, PaintedFramesAreEncodedAndTheCounterCounts) {
  auto dir = ScratchDir("hook");
  TCustomTranscoder t;
  // A fine quantiser keeps the painted value close to 235 after encoding, which the luma check at
  // the end relies on.
  auto setUp = OpenForTranscode(t, Fixture("mpeg4_aac.mp4").string(), (dir / "o.avi").string(), {"vcodec=mpeg4",
                                                                                                 "qscale=2"});
  ASSERT_TRUE(setUp.outputOpened) << setUp.error;
  int calls = 0;
  int lastNumber = 0;
  int width = 0;
  t.SetFrameHook([&](AVFrame* f, int64_t, int frameNumber) {
    calls++;
    lastNumber = frameNumber;
    width = f->width;
    // Returning false switches the hook off for the rest of the task. An unwritable frame
    // therefore ends the painting rather than writing into a shared buffer.
    if (av_frame_make_writable(f) < 0) return false;  // the decoder may still hold it
    // Only the luma plane is painted. Rows are stepped by linesize, which may be padded, and width
    // bytes are filled per row.
    for (int y = 0; y < f->height; y++) memset(f->data[0] + y * f->linesize[0], 235, size_t(f->width));
    return true;
  });
  t.Run();
  ASSERT_EQ(t.Result(), TTranscodeResult::Finished) << t.ExceptionText();
  // Frame numbers start at 1 and rise by one for each decoded frame. So 50 calls end on number 50.
  EXPECT_EQ(calls, 50);
  EXPECT_EQ(lastNumber, 50);
  EXPECT_EQ(width, 320);
  // Every luma sample was set to 235, so a mean above 225 allows for encoding loss while proving
  // the painted frames were encoded.
  EXPECT_GT(FirstFrameLuma(dir / "o.avi"), 225.0);
}

TEST(TranscodeHook, SwitchedOffOrThrowingHooks) {
  TTranscodeLog log;
  auto dir = ScratchDir("hook2");
  {
    TCustomTranscoder t;
    ASSERT_TRUE(OpenForTranscode(t, Fixture("mpeg4_aac.mp4").string(), (dir / "a.avi").string(), {}).outputOpened);
    int calls = 0;
    t.SetFrameHook([&](AVFrame*, int64_t, int) {
      calls++;
      return false;  // off for the rest of the task
    });
    t.Run();
    // One call proves that the single false return disabled the hook for all later frames.
    EXPECT_EQ(calls, 1);
  }
  {
    TCustomTranscoder t;
    ASSERT_TRUE(OpenForTranscode(t, Fixture("mpeg4_aac.mp4").string(), (dir / "b.avi").string(), {}).outputOpened);
    int calls = 0;
    t.SetFrameHook([&](AVFrame*, int64_t, int) -> bool {
      calls++;
      throw std::runtime_error("boom");
    });
    t.Run();
    // An exception from the hook does not fail the run. It is logged with the prefix below, and
    // the hook is called again.
    EXPECT_EQ(t.Result(), TTranscodeResult::Finished);
    EXPECT_EQ(calls, 50);  // called again after each exception
    EXPECT_TRUE(log.Has("Error occurs OnCustomHook: boom"));
  }
}

TEST(TranscodeCopy, RemuxesWithoutDecodingAndRefusesWhatNeedsFrames) {
  auto dir = ScratchDir("copy");
  TCustomTranscoder t;
  auto run = Convert(t, Fixture("h264_aac.mp4").string(), dir / "o.mkv", {"vcodec=copy", "acodec=copy"});
  ASSERT_EQ(run.result, TTranscodeResult::Finished) << run.error;
  TProbed p = ProbeMedia(dir / "o.mkv", true);
  EXPECT_EQ(p.First("video")->Get("codec_name"), "h264");
  EXPECT_EQ(p.First("video")->Int("nb_read_frames"), 60);
  EXPECT_EQ(p.First("audio")->Get("codec_name"), "aac");
  // A count of 0 shows that copied packets never reach the video decoder.
  EXPECT_EQ(t.DecodedVideoFrames(), 0);

  TCustomTranscoder hooked;
  ASSERT_TRUE(OpenForTranscode(hooked, Fixture("h264_aac.mp4").string(), (dir / "h.mkv").string(), {"vcodec=copy"})
                  .outputOpened);
  hooked.SetFrameHook([](AVFrame*, int64_t, int) { return true; });
  hooked.Run();
  // Copy with a frame hook is refused when Run starts, and the output file is not left behind.
  EXPECT_EQ(hooked.ExceptionText(), "-vcodec copy and CustomHook are incompatible (frames are not decoded)");
  EXPECT_FALSE(fs::exists(dir / "h.mkv"));

  // Overriding PreviewsWanted to return true is enough to trigger the PostHooks refusal; no hook
  // is set.
  struct TPreviewing : TCustomTranscoder {
    bool PreviewsWanted() const override { return true; }
  } previewed;
  ASSERT_TRUE(OpenForTranscode(previewed, Fixture("h264_aac.mp4").string(), (dir / "p.mkv").string(), {"vcodec=copy"})
                  .outputOpened);
  previewed.Run();
  EXPECT_EQ(previewed.ExceptionText(), "-vcodec copy and PostHooks are incompatible (frames are not decoded)");

  // An observer alone (nothing to preview) does not hinder a copy.
  TCustomTranscoder observed;
  ASSERT_TRUE(OpenForTranscode(observed, Fixture("h264_aac.mp4").string(), (dir / "q.mkv").string(), {"vcodec=copy"})
                  .outputOpened);
  // An observer of encoded frames does not need decoding, so with copy the run still finishes.
  observed.SetEncodedFrameObserver([](const AVFrame*, int64_t, int) {});
  observed.Run();
  EXPECT_EQ(observed.Result(), TTranscodeResult::Finished) << observed.ExceptionText();

  TCustomTranscoder louder;
  auto vol = Convert(louder, Fixture("h264_aac.mp4").string(), dir / "v.mkv", {"acodec=copy", "vol=512"});
  // vol needs decoded audio, so an audio copy with vol fails with this text.
  EXPECT_EQ(vol.error, "-acodec copy and -vol are incompatible (frames are not decoded)");
}

TEST(TranscodeVsync, ConstantRateDuplicatesWhereTheSourceSkips) {
  auto dir = ScratchDir("vsync");
  TTranscodeLog log;
  TCustomTranscoder cfr;
  auto run = Convert(cfr, Fixture("vfr_skips.mkv").string(), dir / "cfr.avi", {"vcodec=mpeg4", "vsync=1"});
  ASSERT_EQ(run.result, TTranscodeResult::Finished) << run.error;
  TProbed p = ProbeMedia(dir / "cfr.avi", true);
  // About 50 frames: the 40 frames the source really holds (see vsync=0 below) plus about 10
  // duplicates that fill its gaps.
  EXPECT_NEAR(p.First("video")->Int("nb_read_frames"), 50, 1);
  std::smatch m;
  std::string status = cfr.LastStatusLine();
  // The status line ends with the dup and drop counters, and the regex captures both numbers.
  ASSERT_TRUE(std::regex_search(status, m, std::regex(" dup=(\\d+) drop=(\\d+)$"))) << status;
  // About 10 duplicates, which is 50 output frames minus 40 source frames.
  EXPECT_NEAR(std::stoi(m[1]), 10, 1);
  EXPECT_EQ(std::stoi(m[2]), 0);

  TCustomTranscoder passthrough;
  run = Convert(passthrough, Fixture("vfr_skips.mkv").string(), dir / "vfr.mkv", {"vcodec=mpeg4", "vsync=0"});
  ASSERT_EQ(run.result, TTranscodeResult::Finished) << run.error;
  TProbed vfr = ProbeMedia(dir / "vfr.mkv", true);
  EXPECT_EQ(vfr.First("video")->Int("nb_read_frames"), 40);
  // With vsync=0 no frames are added, and the status line has no dup/drop counters at all.
  EXPECT_EQ(passthrough.LastStatusLine().find("dup="), std::string::npos);
}

TEST(TranscodeSizes, CropPadAndUserChainsGiveTheExpectedSize) {
  // The expected sizes assume the 320x240 fixture. Cropping 20 rows top and bottom gives 320x200.
  // Cropping 40 columns each side leaves 240x240, which s=120x120 then scales.
  struct TCase {
    std::vector<std::string> lines;
    int width, height;
  } cases[] = {
      {{"croptop=20", "cropbottom=20"}, 320, 200},
      {{"cropleft=40", "cropright=40", "s=120x120"}, 120, 120},
      {{"vf=crop=160:120:0:0"}, 160, 120},
      {{"s=320x240", "vf=scale=320:180,pad=320:240:0:30"}, 320, 240},
      // The chain sees the picture at the frame size: a letterbox pads it.
      {{"s=320x180", "vf=pad=320:240:0:30"}, 320, 240},
      {{"cropleft=40", "cropright=40", "s=160x120", "vf=pad=160:160:0:20"}, 160, 160},
      {{"s=200x150", "vf=hflip"}, 200, 150},
  };
  auto dir = ScratchDir("size");
  int n = 0;
  for (const auto& c : cases) {
    auto out = dir / ("o" + std::to_string(n++) + ".mp4");
    TCustomTranscoder t;
    std::vector<std::string> lines = c.lines;
    // vcodec=mpeg4 is added to every case. lines[0] names the case in failure messages.
    lines.push_back("vcodec=mpeg4");
    auto run = Convert(t, Fixture("mpeg4_aac.mp4").string(), out, lines);
    ASSERT_EQ(run.result, TTranscodeResult::Finished) << run.error << " " << lines[0];
    TProbed p = ProbeMedia(out);
    const TProbedStream* v = p.First("video");
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->Int("width"), c.width) << lines[0];
    EXPECT_EQ(v->Int("height"), c.height) << lines[0];
  }
}

TEST(TranscodeTrim, RecordingAndStartTimeGiveTheDuration) {
  auto dir = ScratchDir("trim");
  TCustomTranscoder rec;
  auto run = Convert(rec, Fixture("h264_aac.mp4").string(), dir / "t.mp4", {"vcodec=mpeg4", "t=1"});
  ASSERT_EQ(run.result, TTranscodeResult::Finished) << run.error;
  TProbed p = ProbeMedia(dir / "t.mp4", true);
  // The fixture holds 60 frames over 2 s, which is 30 per second. So t=1 keeps about 30 frames.
  EXPECT_NEAR(p.First("video")->Int("nb_read_frames"), 30, 1);
  EXPECT_NEAR(p.duration, 1.0, 0.1);

  TCustomTranscoder start;
  // ss=1.2 is an input line, so it applies to the source rather than the output.
  run = Convert(start, Fixture("h264_aac.mp4").string(), dir / "s.mp4", {"vcodec=mpeg4"}, {"ss=1.2"});
  ASSERT_EQ(run.result, TTranscodeResult::Finished) << run.error;
  p = ProbeMedia(dir / "s.mp4", true);
  // Starting at 1.2 s skips 36 of the 60 frames, leaving 24 frames and 0.8 s.
  EXPECT_NEAR(p.First("video")->Int("nb_read_frames"), 24, 1);
  EXPECT_NEAR(p.duration, 0.8, 0.1);
  // The expected length is what follows the start time, so progress can reach 100 %.
  EXPECT_NEAR(double(start.TotalDuration()) / 1e6, 0.8, 0.05);
}

TEST(TranscodeVolume, VolChangesLoudness) {
  auto dir = ScratchDir("vol");
  TCustomTranscoder same, quieter;
  // The unchanged copy is the loudness reference for the vol=64 file.
  ASSERT_EQ(Convert(same, Fixture("audio_only.wav").string(), dir / "a.wav", {}).result, TTranscodeResult::Finished);
  ASSERT_EQ(Convert(quieter, Fixture("audio_only.wav").string(), dir / "b.wav", {"vol=64"}).result,
            TTranscodeResult::Finished);
  // A quarter of the amplitude is 12 dB less.
  EXPECT_NEAR(MeanVolume(dir / "a.wav") - MeanVolume(dir / "b.wav"), 12.0, 0.5);
}

TEST(TranscodeDamaged, DamagedInputsConvertAsFarAsTheyCanBeRead) {
  auto dir = ScratchDir("dmg");
  {
    TCustomTranscoder t;
    auto run = Convert(t, Fixture("truncated.ts").string(), dir / "ts.mp4", {"vcodec=mpeg4"});
    ASSERT_EQ(run.result, TTranscodeResult::Finished) << run.error;
    TProbed p = ProbeMedia(dir / "ts.mp4");
    ASSERT_TRUE(p.ok);
    // Only the readable part of the truncated stream is converted. The bounds accept any partial
    // but non-empty length.
    EXPECT_GT(p.duration, 0.3);
    EXPECT_LT(p.duration, 1.8);
  }
  // Bytes flipped in the middle of a file.
  fs::path flipped = dir / "flipped.ts";
  fs::copy_file(Fixture("h264_aac.ts"), flipped);
  {
    std::fstream f(flipped, std::ios::in | std::ios::out | std::ios::binary);
    f.seekg(0, std::ios::end);
    auto size = int64_t(f.tellg());
    // Every 7th byte in a 4000-byte window one third into the file is overwritten. The new value
    // comes from the position, so the same damage is made on every run.
    for (int64_t at = size / 3; at < size / 3 + 4000; at += 7) {
      f.seekp(at);
      f.put(char(at * 31));
    }
  }
  {
    TCustomTranscoder t;
    auto run = Convert(t, flipped.string(), dir / "flipped.mp4", {"vcodec=mpeg4"});
    ASSERT_EQ(run.result, TTranscodeResult::Finished) << run.error;
    EXPECT_TRUE(ProbeMedia(dir / "flipped.mp4").ok);
  }
  for (const char* name : {"truncated.mp4", "random.avi", "empty.mp4"}) {
    TCustomTranscoder t;
    auto run = Convert(t, Fixture(name).string(), dir / "x.mp4", {});
    // These inputs may convert or fail. A failure must carry a message and must not leave an empty
    // output file.
    if (run.result != TTranscodeResult::Finished) {
      EXPECT_FALSE(run.error.empty()) << name;
      EXPECT_FALSE(fs::exists(dir / "x.mp4") && fs::file_size(dir / "x.mp4") == 0) << name;
    }
    std::error_code ec;
    // The error_code overload means a missing file, after a failed run, does not throw. Each input
    // then starts without an old x.mp4.
    fs::remove(dir / "x.mp4", ec);
  }
}

TEST(TranscodeTwoPass, PassOneWritesTheLogThatPassTwoReads) {
  auto dir = ScratchDir("pass");
  std::string prefix = (dir / "stats").string();
  TCustomTranscoder first;
  auto run = Convert(first, Fixture("mpeg4_aac.mp4").string(), dir / "p1.avi",
                     {"vcodec=mpeg4", "b=300000", "pass=1", "passlogfile=" + prefix, "an=1"});
  ASSERT_EQ(run.result, TTranscodeResult::Finished) << run.error;
  // Pass 1 must leave a non-empty log named from the prefix plus "-0.log", which pass 2 then
  // reads.
  ASSERT_TRUE(fs::exists(prefix + "-0.log"));
  EXPECT_GT(fs::file_size(prefix + "-0.log"), 0u);
  TCustomTranscoder second;
  run = Convert(second, Fixture("mpeg4_aac.mp4").string(), dir / "p2.avi",
                {"vcodec=mpeg4", "b=300000", "pass=2", "passlogfile=" + prefix, "an=1"});
  ASSERT_EQ(run.result, TTranscodeResult::Finished) << run.error;
  TCustomTranscoder missing;
  // Pass 2 with a prefix that has no log fails, and the message names the file it looked for.
  run = Convert(missing, Fixture("mpeg4_aac.mp4").string(), dir / "p3.avi",
                {"vcodec=mpeg4", "pass=2", "passlogfile=" + (dir / "none").string()});
  EXPECT_EQ(run.error, "Cannot read file: Error reading log file \"" + (dir / "none").string() +
                           "-0.log\" for pass-2 encoding");
}

TEST(TranscodeProgress, ReportContract) {
  auto dir = ScratchDir("prog");
  {
    TCustomTranscoder t;
    ASSERT_TRUE(OpenForTranscode(t, Fixture("audio_only.wav").string(), (dir / "a.mp3").string(), {}).outputOpened);
    std::vector<TProgressInfo> reports;
    // The interval of 1 means even the 2 s file gives at least three reports to compare first and
    // last.
    t.SetProgressInterval(1);  // every packet
    t.SetProgressHandler([&](const TProgressInfo& i) { reports.push_back(i); });
    t.Run();
    ASSERT_GE(reports.size(), 3u);
    EXPECT_EQ(reports.front().FrameNumber, -1);  // no video
    EXPECT_EQ(reports.front().FileIndex, 0);
    // The first report has FileIndex 0 and the last has -1, so the final report is told apart from
    // the ones made while reading.
    EXPECT_EQ(reports.back().FileIndex, -1);
    // Durations are in microseconds, so 2e6 is the 2 s of the wav.
    EXPECT_NEAR(double(reports.back().CurrentDuration) / 1e6, 2.0, 0.1);
    EXPECT_NEAR(double(reports.back().TotalDuration) / 1e6, 2.0, 0.05);
    EXPECT_GT(reports.back().CurrentSize, 0);
  }
  {
    TCustomTranscoder t;
    ASSERT_TRUE(OpenForTranscode(t, Fixture("h264_aac.mp4").string(), (dir / "v.mp4").string(), {"vcodec=mpeg4", "t=1"})
                    .outputOpened);
    std::vector<TProgressInfo> reports;
    t.SetProgressInterval(1);
    t.SetProgressHandler([&](const TProgressInfo& i) { reports.push_back(i); });
    t.Run();
    ASSERT_FALSE(reports.empty());
    for (const auto& r : reports) EXPECT_GE(r.FrameNumber, 1);  // nothing before the first frame
    EXPECT_EQ(reports.back().FrameNumber, 30);
    // With t=1, the expected total is the recording time of 1 s, not the source's 2 s.
    EXPECT_EQ(reports.back().TotalDuration, 1000000);  // the recording time
    EXPECT_GT(reports.back().Quality, 0.0f);
  }
}

TEST(TranscodeTimestamps, DiscontinuityKeepsTheTimelineContinuous) {
  auto dir = ScratchDir("jump");
  TTranscodeLog log;
  TCustomTranscoder t;
  // v=3 raises verbosity above 2, which is what gets the discontinuity message logged.
  auto run = Convert(t, Fixture("ts_jump.ts").string(), dir / "o.mp4", {"vcodec=mpeg4", "v=3"});
  ASSERT_EQ(run.result, TTranscodeResult::Finished) << run.error;
  TProbed p = ProbeMedia(dir / "o.mp4", true);
  EXPECT_NEAR(p.duration, 2.0, 0.2);  // not the 61 s of the raw time stamps
  EXPECT_NEAR(p.First("video")->Int("nb_read_frames"), 50, 2);
  EXPECT_TRUE(log.HasContaining("timestamp discontinuity ")) << "logged with a verbose level above 2";

  // A new log object is made after the first run, so only q's lines are checked for the message.
  TTranscodeLog quiet;
  TCustomTranscoder q;
  run = Convert(q, Fixture("ts_jump.ts").string(), dir / "q.mp4", {"vcodec=mpeg4"});
  ASSERT_EQ(run.result, TTranscodeResult::Finished) << run.error;
  EXPECT_FALSE(quiet.HasContaining("timestamp discontinuity "));
}

TEST(TranscodeJoin, JoinedInputsFollowOneAnother) {
  LoadMediaLayer();
  auto dir = ScratchDir("join");
  TCustomTranscoder t;
  t.Reset();
  ASSERT_TRUE(t.OpenInput(Fixture("mpeg4_aac.mp4").string()));
  ASSERT_TRUE(t.OpenInput(Fixture("h264_aac.mp4").string()));
  // Options set before OpenOutput apply to that output. r=25 over the joined 4 s gives the 100
  // frames checked below.
  t.Options().SetOption("vcodec", "mpeg4");
  t.Options().SetOption("s", "320x240");
  t.Options().SetOption("r", "25");
  // The true argument joins the opened inputs one after another into this output.
  ASSERT_GT(t.OpenOutput((dir / "o.mp4").string(), true), 0) << t.ErrorText();
  // Once an output joins inputs, a second output is refused with the text below.
  EXPECT_EQ(t.OpenOutput((dir / "p.mp4").string(), false), -1);
  EXPECT_EQ(t.ErrorText(), "Cannot join more than one output file.");
  // The total is known as soon as the output is open: the two 2 s inputs give 4 s.
  EXPECT_NEAR(double(t.TotalDuration()) / 1e6, 4.0, 0.1);
  t.Run();
  ASSERT_EQ(t.Result(), TTranscodeResult::Finished) << t.ExceptionText();
  TProbed p = ProbeMedia(dir / "o.mp4", true);
  EXPECT_NEAR(p.duration, 4.0, 0.2);
  EXPECT_NEAR(p.First("video")->Int("nb_read_frames"), 100, 2);
}

TEST(TranscodeSubtitles, TextSubtitlesAreEncodedOrCopied) {
  auto dir = ScratchDir("subs");
  for (const char* mode : {"encode", "copy"}) {
    auto out = dir / (std::string(mode) + ".mkv");
    TCustomTranscoder t;
    std::vector<std::string> lines = {"vcodec=mpeg4"};
    if (std::string(mode) == "copy") lines.push_back("scodec=copy");
    auto run = Convert(t, Fixture("subtitles.mkv").string(), out, lines);
    ASSERT_EQ(run.result, TTranscodeResult::Finished) << run.error;
    // ffmpeg exports the output's subtitle stream as SRT, so the encoded and copied cases are
    // compared by the same timings and text.
    CommandResult r = RunCommand({"ffmpeg", "-nostdin", "-v", "error", "-i", out.string(), "-map", "0:s", "-f", "srt", "-"});
    EXPECT_NE(r.out.find("00:00:00,200 --> 00:00:01,000\nHello"), std::string::npos) << mode << ": " << r.out;
    EXPECT_NE(r.out.find("00:00:01,100 --> 00:00:01,800\nWorld"), std::string::npos) << mode << ": " << r.out;
  }
}

TEST(TranscodeStatistics, VideoStatisticsFileGetsALinePerFrame) {
  auto dir = ScratchDir("vstats");
  auto stats = dir / "vstats.log";
  TCustomTranscoder t;
  // t=1 of the 25 fps fixture, whose 50 frames span 2 s, encodes 25 frames.
  auto run = Convert(t, Fixture("mpeg4_aac.mp4").string(), dir / "o.avi", {"vstats_file=" + stats.string(), "t=1"});
  ASSERT_EQ(run.result, TTranscodeResult::Finished) << run.error;
  std::ifstream in(stats);
  std::string line;
  int lines = 0;
  while (std::getline(in, line)) {
    EXPECT_TRUE(std::regex_match(line, std::regex("frame= +\\d+ q= *[0-9.]+ f_size= +\\d+ s_size= +\\d+kB time= [0-9.]+ "
                                                  "br= +[0-9.]+kbits/s avg_br= +[0-9.]+kbits/s type= [IP]")))
        << line;
    lines++;
  }
  EXPECT_EQ(lines, 25);
}

TEST(TranscodeOutputs, OneInputIntoTwoOutputs) {
  LoadMediaLayer();
  auto dir = ScratchDir("two");
  TCustomTranscoder t;
  t.Reset();
  ASSERT_TRUE(t.OpenInput(Fixture("h264_aac.mp4").string()));
  TOutputOptions first;
  first.VideoCodec = "mpeg4";
  first.FrameSize = "320x240";
  // The record sets the options for the next OpenOutput only. The second record below sets no
  // video codec for b.mp3.
  t.Options().ApplyOutputRecord(first);
  ASSERT_EQ(t.OpenOutput((dir / "a.mp4").string(), false), 1) << t.ErrorText();
  TOutputOptions second;
  second.AudioSampleRate = 22050;
  t.Options().ApplyOutputRecord(second);
  // The return counts open outputs, so the second output gets 2.
  ASSERT_EQ(t.OpenOutput((dir / "b.mp3").string(), false), 2) << t.ErrorText();
  t.Run();
  ASSERT_EQ(t.Result(), TTranscodeResult::Finished) << t.ExceptionText();
  TProbed a = ProbeMedia(dir / "a.mp4");
  EXPECT_EQ(a.First("video")->Int("width"), 320);
  EXPECT_EQ(a.Count("audio"), 1);
  TProbed b = ProbeMedia(dir / "b.mp3");
  EXPECT_EQ(b.Count("video"), 0);
  EXPECT_EQ(b.First("audio")->Int("sample_rate"), 22050);
  // Both outputs are fed from one reading of the 2 s input, and the mp3 still gets its full
  // length.
  EXPECT_NEAR(b.duration, 2.0, 0.15);
}

TEST(TranscodeLimits, FrameAndFileSizeLimitsAndStatusExtras) {
  auto dir = ScratchDir("limits");
  TCustomTranscoder frames;
  auto run = Convert(frames, Fixture("h264_aac.mp4").string(), dir / "f.avi", {"vframes=10", "an=1", "psnr=1",
                                                                                "qphist=1"});
  ASSERT_EQ(run.result, TTranscodeResult::Finished) << run.error;
  TProbed p = ProbeMedia(dir / "f.avi", true);
  EXPECT_EQ(p.First("video")->Int("nb_read_frames"), 10);
  std::string status = frames.LastStatusLine();
  // The frame count is padded to width four. qphist adds L and 32 hex digits, and psnr adds
  // per-plane values and an overall value.
  EXPECT_TRUE(std::regex_search(status, std::regex("^frame=   10 fps= *\\d+ q=[0-9.]+ L[0-9A-F]{32}PSNR=Y:[0-9.]+ "
                                                   "U:[0-9.]+ V:[0-9.]+ \\*:[0-9.]+ size=")))
      << status;

  TCustomTranscoder sized;
  run = Convert(sized, Fixture("h264_aac.mp4").string(), dir / "s.mpg", {"fs=100000", "b=2000000"});
  ASSERT_EQ(run.result, TTranscodeResult::Finished) << run.error;
  // The 100000-byte limit ends the 2 Mbit/s output early. The 200000 bound allows the file to pass
  // the limit somewhat before it stops.
  EXPECT_LT(fs::file_size(dir / "s.mpg"), 200000u);
  TProbed s = ProbeMedia(dir / "s.mpg");
  EXPECT_TRUE(s.ok);
  // Ending early cuts the 2 s source to under 1.5 s.
  EXPECT_LT(s.duration, 1.5);
}
