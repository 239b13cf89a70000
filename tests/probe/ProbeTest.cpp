/*
 * Tests for TAVProbe, which opens a media file or adopts an open libavformat context, then answers
 * stream counts, per-stream records, a file record and a multi-line info text. The fixture loads
 * the converter libraries through the shared TMediaLoader before each test and routes the probe's
 * own log lines into `logged`, so tests can count warnings and errors. Failures report through
 * both `LastErrMsg()` and the logger. Each test then checks that `CloseFile()` or a failed load
 * puts the -1 sentinels back. A last group calls the free text helpers `MediaTimeText`,
 * `MediaSizeText`, `MediaRateText` and `MetadataBlock` directly.
 */
#include "engine/probe/AVProbe.h"

#include "engine/core/EngineLogger.h"
#include "engine/core/MediaException.h"
#include "engine/core/MediaIO.h"
#include "engine/core/MediaLoader.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/pixfmt.h>
#include <libavutil/samplefmt.h>
}

#include <ctime>
#include <filesystem>
#include <fstream>
#include <vector>

namespace fs = std::filesystem;
using namespace vemaro;

namespace {
// One captured log call: its level and its message text.
struct Logged {
  TLogLevel level;
  std::string text;
};

// Loads the libraries the probe needs and collects the lines it logs.
class ProbeTest : public ::testing::Test {
 protected:
  // Loading fails the test at once, since every probe call below depends on libavformat being
  // present.
  void SetUp() override {
    ASSERT_TRUE(TMediaLoader::Instance().LoadLibraries(kConverterLibraries)) << TMediaLoader::Instance().LastError();
    auto& logger = TEngineLogger::Instance();
    logger.SetLogLevel(llWarning);
    // Only messages whose sender is this fixture's probe are kept, so lines from the loader or
    // other engine objects never change the counts the tests assert.
    logger.SetOnLog([this](const void* sender, uint32_t, TLogLevel l, const std::string& m) {
      if (sender == &probe) logged.push_back({l, m});
    });
  }
  // The callback captures `this`; clearing it before the fixture is destroyed stops the
  // process-wide logger from calling into a dead object, and the level goes back to info for later
  // tests.
  void TearDown() override {
    TEngineLogger::Instance().SetOnLog(nullptr);
    TEngineLogger::Instance().SetLogLevel(llInfo);
  }
  TAVProbe probe;
  std::vector<Logged> logged;
};
}  // namespace

// A probe that never loaded a file answers -1 for counts, sizes and indexes rather than 0.
TEST_F(ProbeTest, EmptyProbeKeepsItsPresetValues) {
  EXPECT_EQ(probe.StreamCount(), -1);
  EXPECT_EQ(probe.VideoStreamCount(), -1);
  EXPECT_EQ(probe.FileSize(), -1);
  EXPECT_EQ(probe.FirstAudioStreamIndex(), -1);
  EXPECT_EQ(probe.DefaultStreamIndex(), -1);

  // Width and CodecName are set to non-default values first, to prove a failed lookup still resets
  // the whole record to its defaults.
  TVideoStreamInfo v;
  v.Width = 99;
  v.CodecName = "x";
  EXPECT_FALSE(probe.GetVideoStreamInfo(-1, v));
  EXPECT_EQ(v.Width, -1);
  EXPECT_EQ(v.Height, -1);
  EXPECT_EQ(v.FrameRateDen, -1);
  EXPECT_EQ(v.DisplayAspectRatio, -1.0f);
  EXPECT_EQ(v.CodecName, "");
  EXPECT_EQ(probe.LastErrMsg(), "file not loaded.");
  // The not-loaded case is logged once, at warning level rather than error.
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].level, llWarning);

  TFileStreamInfo f;
  EXPECT_FALSE(probe.GetFileStreamInfo(f));
  EXPECT_EQ(f.Duration, -1);
  EXPECT_EQ(f.Year, -1);
  EXPECT_EQ(probe.GetInfoText(), "");
  EXPECT_EQ(probe.FileName(), "");
  EXPECT_FALSE(probe.IsVideoStream(0));
}

TEST_F(ProbeTest, VideoFile) {
  const fs::path file = test::Fixture("mpeg4_aac.mp4");
  ASSERT_TRUE(probe.LoadFile(file.string())) << probe.LastErrMsg();
  EXPECT_TRUE(probe.OwnsContext());
  // FileSize matches the size on disk, read through std::filesystem.
  EXPECT_EQ(probe.FileSize(), int64_t(fs::file_size(file)));
  EXPECT_EQ(probe.StreamCount(), 2);
  EXPECT_EQ(probe.ProgramCount(), 0);
  EXPECT_EQ(probe.VideoStreamCount(), 1);
  EXPECT_EQ(probe.AudioStreamCount(), 1);
  EXPECT_EQ(probe.SubtitleStreamCount(), 0);
  EXPECT_EQ(probe.FirstVideoStreamIndex(), 0);
  EXPECT_EQ(probe.FirstAudioStreamIndex(), 1);
  EXPECT_EQ(probe.FirstSubtitleStreamIndex(), -1);
  // With a video stream present, the default stream is the first video stream.
  EXPECT_EQ(probe.DefaultStreamIndex(), 0);
  EXPECT_EQ(probe.ContainerName(), "mov,mp4,m4a,3gp,3g2,mj2");
  EXPECT_EQ(probe.FileName(), file.string());

  TVideoStreamInfo v;
  // Index -1 asks for the first stream of that kind, here stream 0.
  ASSERT_TRUE(probe.GetVideoStreamInfo(-1, v));
  EXPECT_EQ(v.CodecName, "mpeg4(MPEG-4 part 2)");
  EXPECT_EQ(v.Width, 320);
  EXPECT_EQ(v.Height, 240);
  EXPECT_FLOAT_EQ(v.DisplayAspectRatio, 4.0f / 3.0f);
  EXPECT_EQ(v.PixelFormat, AV_PIX_FMT_YUV420P);
  EXPECT_EQ(v.FrameRateNum, 25);
  EXPECT_EQ(v.FrameRateDen, 1);
  EXPECT_EQ(v.StartTimeUs, 0);
  EXPECT_EQ(v.DurationUs, 2000000);
  EXPECT_EQ(v.Duration, 2 * 12800);  // in the stream's time base 1/12800
  EXPECT_EQ(v.Language, "und");
  EXPECT_GT(v.BitRate, 0);

  TAudioStreamInfo a;
  ASSERT_TRUE(probe.GetAudioStreamInfo(1, a));
  EXPECT_EQ(a.CodecName, "aac(AAC (Advanced Audio Coding))");
  EXPECT_EQ(a.SampleRate, 44100);
  EXPECT_EQ(a.Channels, 2);
  EXPECT_EQ(a.SampleFormat, AV_SAMPLE_FMT_FLTP);

  TFileStreamInfo f;
  ASSERT_TRUE(probe.GetFileStreamInfo(f));
  EXPECT_EQ(f.Duration, 2000000);
  EXPECT_EQ(f.StartTime, 0);
  EXPECT_GT(f.BitRate, 0);
  EXPECT_EQ(f.Year, 0);
  EXPECT_EQ(f.Title, "");

  // The info text joins lines with CR LF; the size is only checked up to "222." because the digits
  // after the point are not asserted.
  const std::string text = probe.GetInfoText();
  EXPECT_EQ(text.rfind("File Name: " + file.string() + "\r\nFormat Name: mov,mp4,m4a,3gp,3g2,mj2\r\n"
                       "Format Long Name: QuickTime / MOV\r\nFile Size: 222.",
                       0),
            0u)
      << text;
  EXPECT_NE(text.find("\r\nDuration: 00:00:02.000\r\nStartTime: 0.000000\r\nBit Rate: "), std::string::npos);
  EXPECT_NE(text.find("\r\nStream #0[0x1](und), 1/12800: Video: mpeg4 (Simple Profile)"), std::string::npos) << text;
  EXPECT_NE(text.find("320x240 [SAR 1:1 DAR 4:3], "), std::string::npos);
  EXPECT_NE(text.find(", 25 fps, 25 tbr, 12800 tbn, StartTime: 0.000000, Duration: 00:00:02.000\r\n  Metadata:\r\n"
                      "    handler_name    : VideoHandler\r\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\r\nStream #1[0x2](und), 1/44100: Audio: aac (LC)"), std::string::npos);
  // The last line is terminated too, so the text always ends in CR LF.
  EXPECT_EQ(text.substr(text.size() - 2), "\r\n");

  // Closing puts every sentinel back and drops the format context pointer.
  probe.CloseFile();
  EXPECT_EQ(probe.StreamCount(), -1);
  EXPECT_EQ(probe.FormatContext(), nullptr);
  EXPECT_EQ(probe.DefaultStreamIndex(), -1);
}

// An audio-only file checks how the -1 index, a stream of the wrong kind and out-of-range indexes
// are told apart.
TEST_F(ProbeTest, StreamIndexRules) {
  ASSERT_TRUE(probe.LoadFile(test::Fixture("audio_only.mp3").string()));
  EXPECT_EQ(probe.FirstVideoStreamIndex(), -1);
  EXPECT_EQ(probe.VideoStreamCount(), 0);
  EXPECT_EQ(probe.DefaultStreamIndex(), 0);  // the first audio stream
  EXPECT_EQ(probe.DefaultStartTime(), 353600);  // 0.025057 s in the stream's time base 1/14112000

  // Each entry pairs a failing call with the exact message it must leave in `LastErrMsg()`.
  const struct {
    std::function<bool()> call;
    const char* message;
  } cases[] = {
      {[&] { TVideoStreamInfo v; return probe.GetVideoStreamInfo(-1, v); }, "no video stream."},
      {[&] { TVideoStreamInfo v; return probe.GetVideoStreamInfo(0, v); }, "stream #0 is not video stream."},
      {[&] { TAudioStreamInfo a; return probe.GetAudioStreamInfo(1, a); }, "stream index #1 is invalid."},
      {[&] { return probe.IsVideoStream(-1); }, "stream index #-1 is invalid."},
      {[&] { return probe.IsAudioStream(3); }, "stream index #3 is invalid."},
  };
  // Every failure must log exactly one error-level line, unlike the not-loaded warning in the
  // first test.
  for (const auto& c : cases) {
    logged.clear();
    EXPECT_FALSE(c.call()) << c.message;
    EXPECT_EQ(probe.LastErrMsg(), c.message);
    ASSERT_EQ(logged.size(), 1u) << c.message;
    EXPECT_EQ(logged[0].level, llError);
  }
  // In contrast to the IsAudioStream(3) case, stream 0 exists and is audio.
  EXPECT_TRUE(probe.IsAudioStream(0));
  TAudioStreamInfo a;
  ASSERT_TRUE(probe.GetAudioStreamInfo(-1, a));
  EXPECT_EQ(a.CodecName.rfind("mp3", 0), 0u);
  EXPECT_EQ(a.SampleRate, 44100);
}

// A failed load must also discard the file that was open before it, not just report the error.
TEST_F(ProbeTest, LoadFailuresLeaveTheProbeEmpty) {
  const fs::path dir = test::ScratchDir("probe");
  const std::string missing = (dir / "x.mp4").string();
  const struct {
    std::string file;
    std::string force;
    std::string message;
    bool logged;
  } cases[] = {
      {missing, "", missing + ": No such file or directory", true},
      {test::Fixture("empty.mp4").string(), "", test::Fixture("empty.mp4").string() + ": Invalid data found when processing input", true},
      {test::Fixture("mpeg4_aac.mp4").string(), "nope", "Unknown input format: nope", false},
  };
  for (const auto& c : cases) {
    // Each case starts from a successfully loaded WAV, so the -1 and null checks prove the earlier
    // state was cleared.
    ASSERT_TRUE(probe.LoadFile(test::Fixture("audio_only.wav").string()));
    logged.clear();
    EXPECT_FALSE(probe.LoadFile(c.file, c.force));
    EXPECT_EQ(probe.LastErrMsg(), c.message);
    // An unknown forced format sets the message but logs nothing, while open errors log one line.
    EXPECT_EQ(logged.size(), c.logged ? 1u : 0u) << c.message;
    EXPECT_EQ(probe.StreamCount(), -1);
    EXPECT_EQ(probe.FormatContext(), nullptr);
  }
  // A forced format name is kept while the file is open and cleared by `CloseFile()`.
  ASSERT_TRUE(probe.LoadFile(test::Fixture("audio_only.wav").string(), "wav"));
  EXPECT_EQ(probe.ForceFormat(), "wav");
  probe.CloseFile();
  EXPECT_EQ(probe.ForceFormat(), "");
}

// The loader is a single process-wide instance, so unloading libavformat here affects every later
// test until it is reloaded.
TEST_F(ProbeTest, MissingLibrariesThrow) {
  TMediaLoader::Instance().UnloadLibraries(LibBit(liAVFormat));
  try {
    probe.LoadFile(test::Fixture("audio_only.wav").string());
    ADD_FAILURE() << "no exception";
  } catch (const MediaException& e) {
    EXPECT_STREQ(e.what(), "LibAVFormat not loaded.");
  }
  // Attaching a context needs libavformat just like LoadFile, even when the pointer is null.
  EXPECT_THROW(probe.AttachContext(nullptr), MediaException);
  // Reloading restores the libraries for tests that run after this one.
  EXPECT_TRUE(TMediaLoader::Instance().LoadLibraries(kConverterLibraries));
}

// An adopted context is read but never closed by the probe.
TEST_F(ProbeTest, AttachContext) {
  AVFormatContext* ctx = nullptr;
  // The context is opened and analysed outside the probe, so the test keeps ownership of it.
  ASSERT_EQ(OpenMediaInput(&ctx, test::Fixture("h264_aac.ts").string(), nullptr, nullptr), 0);
  ASSERT_GE(avformat_find_stream_info(ctx, nullptr), 0);
  ASSERT_TRUE(probe.LoadFile(test::Fixture("audio_only.wav").string()));
  // Attaching replaces the WAV the probe had opened itself and marks the context as not owned.
  probe.AttachContext(ctx);
  EXPECT_FALSE(probe.OwnsContext());
  EXPECT_EQ(probe.FormatContext(), ctx);
  EXPECT_EQ(probe.StreamCount(), 2);
  EXPECT_EQ(probe.ProgramCount(), 1);
  EXPECT_EQ(probe.DefaultStreamIndex(), 0);
  EXPECT_EQ(probe.DefaultStartTime(), ctx->streams[0]->start_time);
  const std::string text = probe.GetInfoText();
  EXPECT_NE(text.find("\r\nProgram 1 FFmpeg@Service01\r\n  Metadata:\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\r\nStream #0[0x100], 1/90000: Video: h264"), std::string::npos) << text;
  // The 1/90000 time base prints as "90k tbn", following the thousands rule tested in ProbeText.
  EXPECT_NE(text.find(", 25 fps, 25 tbr, 90k tbn, StartTime: 1."), std::string::npos) << text;
  probe.CloseFile();
  EXPECT_EQ(probe.StreamCount(), -1);
  AVPacket* pkt = av_packet_alloc();
  // Reading a packet after `CloseFile()` shows the probe left the adopted context open; the test
  // closes it itself below.
  EXPECT_GE(av_read_frame(ctx, pkt), 0);  // still open
  av_packet_free(&pkt);
  CloseMediaInput(&ctx);
}

// The name mixes Cyrillic letters, single and double quotes and a space.
TEST_F(ProbeTest, NonAsciiNamesInBothForms) {
  const fs::path dir = test::ScratchDir("probe");
  const fs::path file = dir / "Видео 'клип' \"1\".mp4";
  fs::copy_file(test::Fixture("mpeg4_aac.mp4"), file);
  // With or without the "unicode:utf8:" prefix, FileName and the info text report the plain path.
  for (const std::string& name : {file.string(), "unicode:utf8:" + file.string()}) {
    ASSERT_TRUE(probe.LoadFile(name)) << probe.LastErrMsg();
    EXPECT_EQ(probe.FileName(), file.string());
    EXPECT_EQ(probe.FileSize(), int64_t(fs::file_size(file)));
    EXPECT_EQ(probe.GetInfoText().rfind("File Name: " + file.string() + "\r\n", 0), 0u);
  }
}

// MediaTimeText takes microseconds, so 3723500000 is 3723.5 s, shown as 01:02:03.500.
TEST(ProbeText, TimesSizesRatesAndMetadata) {
  EXPECT_EQ(MediaTimeText(3723500000LL), "01:02:03.500");
  // 999 µs is below one millisecond and is cut off, not rounded, giving zero.
  EXPECT_EQ(MediaTimeText(999), "00:00:00.000");
  EXPECT_EQ(MediaTimeText(AV_NOPTS_VALUE), "N/A");
  // Bytes are shown up to 1024 inclusive; 1025 is the first value shown as KB with two decimals,
  // and the same applies at the MB step.
  EXPECT_EQ(MediaSizeText(1024), "1024 Byte");
  EXPECT_EQ(MediaSizeText(1025), "1.00 KB");
  EXPECT_EQ(MediaSizeText(1048577), "1.00 MB");
  EXPECT_EQ(MediaSizeText(3LL << 30), "3.00 GB");
  // A fractional rate keeps two decimals; a whole rate prints without any.
  EXPECT_EQ(MediaRateText(30000.0 / 1001, "fps"), ", 29.97 fps");
  EXPECT_EQ(MediaRateText(25, "fps"), ", 25 fps");
  // Whole multiples of 1000 are shortened with "k"; 12800 is not a multiple, so it prints in full.
  EXPECT_EQ(MediaRateText(90000, "tbn"), ", 90k tbn");
  EXPECT_EQ(MediaRateText(1000, "tbn"), ", 1k tbn");
  EXPECT_EQ(MediaRateText(12800, "tbn"), ", 12800 tbn");

  AVDictionary* dict = nullptr;
  // A null dictionary produces an empty block.
  EXPECT_EQ(MetadataBlock(dict, ""), "");
  av_dict_set(&dict, "language", "eng", 0);
  EXPECT_EQ(MetadataBlock(dict, "  "), "");  // a lone language tag shows no block
  av_dict_set(&dict, "TIT2", "Song", 0);
  av_dict_set(&dict, "comment", "c", 0);
  // The indent argument comes before "Metadata:" and entries get two more spaces; keys are padded
  // to 16 columns, and TIT2 is shown as title.
  EXPECT_EQ(MetadataBlock(dict, "  "),
            "  Metadata:\r\n"
            "    title           : Song\r\n"
            "    comment         : c\r\n");
  av_dict_free(&dict);
}

// Creation time, year and text tags of today's containers fill the file record.
TEST_F(ProbeTest, ContainerTagsFillTheFileRecord) {
  // The external ffmpeg tool copies the fixture and writes container tags, so this test needs
  // ffmpeg on the path.
  const fs::path out = test::ScratchDir("probe") / "tagged.mp4";
  auto r = test::RunCommand({"ffmpeg", "-nostdin", "-v", "error", "-i", test::Fixture("mpeg4_aac.mp4").string(),
                             "-c", "copy", "-metadata", "creation_time=2020-01-02T03:04:05Z", "-metadata",
                             "date=2019", "-metadata", "title=Title", "-metadata", "artist=Artist", "-metadata",
                             "album=Album", "-metadata", "track=7", out.string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  ASSERT_TRUE(probe.LoadFile(out.string()));
  TFileStreamInfo f;
  ASSERT_TRUE(probe.GetFileStreamInfo(f));
  // creation_time 2020-01-02T03:04:05Z becomes 1577934245 seconds since the Unix epoch: 1577836800
  // for 2020-01-01, plus 86400 + 10800 + 240 + 5.
  EXPECT_EQ(f.TimeStamp, 1577934245);
  EXPECT_EQ(f.Year, 2019);
  EXPECT_EQ(f.Track, 7);
  EXPECT_EQ(f.Title, "Title");
  EXPECT_EQ(f.Author, "Artist");
  EXPECT_EQ(f.Album, "Album");
  EXPECT_EQ(f.Genre, "");

  // The info text shows the stamp in local time, so the expected string is built with localtime_r
  // and strftime and matches in any time zone.
  std::time_t t = 1577934245;
  std::tm local{};
  localtime_r(&t, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
  const std::string text = probe.GetInfoText();
  EXPECT_NE(text.find(std::string("\r\nTime Stamp: ") + stamp + "\r\nMetadata:\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\r\n  title           : Title\r\n"), std::string::npos) << text;
}

TEST_F(ProbeTest, TurnedPicturesReportTheUprightSizeAndTheTurn) {
  const fs::path dir = test::ScratchDir("probe");
  const fs::path plain = dir / "plain.mp4";
  // A 100x60 clip is generated from the lavfi test source and then rewritten once per rotate
  // value, copying the stream without re-encoding.
  auto r = test::RunCommand({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                             "testsrc2=size=100x60:duration=0.3", "-c:v", "mpeg4", plain.string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  struct TCase {
    int rotate;
    int width, height, rotation;
    const char* text;
  } cases[] = {// The tag turns the picture counter-clockwise; Rotation counts clockwise.
               {0, 100, 60, 0, nullptr},
               {90, 60, 100, 270, "displaymatrix: rotation of 90.00 degrees"},
               {180, 100, 60, 180, "displaymatrix: rotation of -180.00 degrees"},
               {270, 60, 100, 90, "displaymatrix: rotation of -90.00 degrees"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rotate);
    const fs::path turned = dir / ("turned" + std::to_string(c.rotate) + ".mp4");
    r = test::RunCommand({"ffmpeg", "-nostdin", "-v", "error", "-i", plain.string(), "-c", "copy", "-metadata:s:v",
                          "rotate=" + std::to_string(c.rotate), turned.string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    ASSERT_TRUE(probe.LoadFile(turned.string())) << probe.LastErrMsg();
    TVideoStreamInfo v;
    ASSERT_TRUE(probe.GetVideoStreamInfo(-1, v));
    EXPECT_EQ(v.Width, c.width);
    EXPECT_EQ(v.Height, c.height);
    EXPECT_EQ(v.Rotation, c.rotation);
    EXPECT_EQ(v.Mirrored, 0);
    // The display aspect ratio follows the upright size, so a 90 or 270 turn gives 60/100 rather
    // than 100/60.
    EXPECT_NEAR(v.DisplayAspectRatio, float(c.width) / float(c.height), 1e-4);
    const std::string text = probe.GetInfoText();
    // A side-data line appears only for nonzero turns; an unturned clip must not mention the
    // display matrix at all.
    if (c.text)
      EXPECT_NE(text.find(std::string("  Side data:\r\n    ") + c.text + "\r\n"), std::string::npos) << text;
    else
      EXPECT_EQ(text.find("displaymatrix"), std::string::npos) << text;
  }
}
