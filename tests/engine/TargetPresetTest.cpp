/*
 * Tests the "target" option, which fills a TOptionState with the settings of a disc or tape
 * format, taking the norm from a pal-, ntsc- or film- prefix or, when none is given, guessing it
 * from a host's input video or an already set frame rate. InputsHost provides one input whose
 * audio stream comes before its video stream, so the guess has to find the video stream to read
 * its average frame rate. ApplyTargetRecord applies the same settings from numeric target, norm
 * and fallback codes. Further checks cover codec and pixel choices per type, snapping to 4:3 or
 * 16:9, an encoder-private option and the unknown-type error.
 */
#include <gtest/gtest.h>

#include <memory>

#include "engine/options/OptionState.h"
#include "engine/core/MediaException.h"
#include "engine/OptionTestLog.h"

extern "C" {
#include <libavutil/opt.h>
}

using namespace vemaro;
using vemaro::test::CapturedLog;

namespace {

// A transcoder stand-in with one open input holding one video stream of a given rate.
class InputsHost : public IOptionHost {
 public:
  // Only the stream types and the video's average frame rate are set; the audio stream comes first
  // so a norm guess that took the first stream would find no rate.
  explicit InputsHost(AVRational videoRate) {
    input_ = avformat_alloc_context();
    avformat_new_stream(input_, nullptr);  // an audio stream first
    input_->streams[0]->codecpar->codec_type = AVMEDIA_TYPE_AUDIO;
    AVStream* video = avformat_new_stream(input_, nullptr);
    video->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
    video->avg_frame_rate = videoRate;
  }
  // Frees the context together with the streams added to it.
  ~InputsHost() override { avformat_free_context(input_); }
  int InputFileCount() const override { return 1; }
  const AVFormatContext* InputFile(int) const override { return input_; }
  // The host calls the target option does not use do nothing here.
  void NewOutputStream(AVMediaType) override {}
  void AddVideoHook(const std::string&) override {}
  void RecordingTimeSet(int64_t) override {}

 private:
  AVFormatContext* input_ = nullptr;
};

}  // namespace

// With the norm in the name no host is needed; with no aspect given, 4:3 is assumed and logged at
// info level.
TEST(TargetPresets, ExplicitNormNeedsNoInputs) {
  CapturedLog log;
  TOptionState s;
  s.SetOption("target", "pal-vcd");
  EXPECT_EQ(s.FrameWidth, 352);
  EXPECT_EQ(s.FrameHeight, 288);
  EXPECT_EQ(s.FrameRate.num, 25);
  EXPECT_EQ(s.FrameRate.den, 1);
  EXPECT_EQ(s.VideoCodecName, "mpeg1video");
  EXPECT_EQ(s.AudioCodecName, "mp2");
  EXPECT_EQ(s.ForcedFormat, "vcd");
  EXPECT_EQ(s.Generic.CodecOptions(AVMEDIA_TYPE_VIDEO)->gop_size, 15);
  EXPECT_EQ(s.Generic.CodecOptions(AVMEDIA_TYPE_VIDEO)->rc_min_rate, 1150000);
  EXPECT_EQ(s.Generic.CodecOptions(AVMEDIA_TYPE_AUDIO)->bit_rate, 224000);
  EXPECT_FLOAT_EQ(s.MuxPreload, 0.44f);
  EXPECT_DOUBLE_EQ(s.FrameAspectRatio, 4.0 / 3.0);
  EXPECT_TRUE(log.Has(llInfo, "Assuming 4:3 for aspect ratio"));
  // rfind from position 0 matches only at the start, so no line may begin with "Assuming PAL".
  for (const auto& l : log.lines) EXPECT_NE(l.text.rfind("Assuming PAL", 0), 0u);
}

TEST(TargetPresets, AutoNormFromTheInputsVideo) {
  CapturedLog log;
  TOptionState s;
  // 30000/1001, about 29.97 frames per second, is read as NTSC: 240 lines and a GOP of 18 for VCD.
  InputsHost ntscInput({30000, 1001});
  s.SetHost(&ntscInput);
  s.SetOption("target", "vcd");
  EXPECT_EQ(s.FrameHeight, 240);
  EXPECT_EQ(s.FrameRate.num, 30000);
  EXPECT_EQ(s.Generic.CodecOptions(AVMEDIA_TYPE_VIDEO)->gop_size, 18);
  EXPECT_TRUE(log.Has(llVerbose, "Assuming NTSC for target."));

  log.lines.clear();
  TOptionState quiet;
  quiet.SetHost(&ntscInput);
  // Verbose = 0 only silences the message; NTSC is still guessed, giving 480 lines for SVCD.
  quiet.Verbose = 0;
  quiet.SetOption("target", "svcd");
  EXPECT_EQ(quiet.FrameHeight, 480);
  EXPECT_FALSE(log.Has(llVerbose, "Assuming NTSC for target."));

  // The frame-rate option, once set (an opened input sets it), decides first.
  TOptionState byRate;
  byRate.SetHost(&ntscInput);
  // A rate of 25 set first decides PAL even though the input is NTSC, so DVD gets 576 lines.
  byRate.SetOption("r", "25");
  byRate.SetOption("target", "dvd");
  EXPECT_EQ(byRate.FrameHeight, 576);
}

TEST(TargetPresets, RecordTargetNormAndFallback) {
  struct Case {
    int target, norm, fallback;
    int width, height;
    int rateNum;
  };
  // Going by the rows, target 1, 2 and 3 are VCD, SVCD and DVD; norm 1 is PAL, 2 is NTSC and any
  // other value is auto; with no host, auto uses the fallback, where 1 means PAL and any other
  // value NTSC.
  const Case cases[] = {
      {1, 1, 2, 352, 288, 25},     // vcd pal
      {2, 2, 1, 480, 480, 30000},  // svcd ntsc
      {3, 0, 1, 720, 576, 25},     // dvd auto, nothing to look at: fallback pal
      {3, 0, 2, 720, 480, 30000},  // fallback ntsc
      {3, 5, 7, 720, 480, 30000},  // other norm values mean auto, other fallbacks ntsc
  };
  for (const Case& c : cases) {
    TOptionState s;
    s.ApplyTargetRecord(c.target, c.norm, c.fallback);
    EXPECT_EQ(s.FrameWidth, c.width) << c.target << "/" << c.norm;
    EXPECT_EQ(s.FrameHeight, c.height) << c.target << "/" << c.norm;
    EXPECT_EQ(s.FrameRate.num, c.rateNum) << c.target << "/" << c.norm;
  }
}

TEST(TargetPresets, TypeSpecificSettings) {
  TOptionState dvd;
  // The single channel set first is replaced by the DVD's two channels.
  dvd.AudioChannels = 1;
  dvd.SetOption("target", "ntsc-dvd");
  EXPECT_EQ(dvd.AudioCodecName, "ac3");
  EXPECT_EQ(dvd.AudioChannels, 2);
  EXPECT_EQ(dvd.AudioSampleRate, 48000);
  EXPECT_DOUBLE_EQ(dvd.FrameAspectRatio, 16.0 / 9.0);

  TOptionState svcd;
  svcd.FrameAspectRatio = 16.0 / 9.0;  // a known aspect stays
  svcd.SetOption("target", "pal-svcd");
  EXPECT_DOUBLE_EQ(svcd.FrameAspectRatio, 16.0 / 9.0);
  // Shapes the disc standards do not know become the nearer of 4:3 and 16:9.
  for (auto [known, flagged] : {std::pair{2.35, 16.0 / 9.0}, {1.6, 16.0 / 9.0}, {1.25, 4.0 / 3.0}, {1.5, 4.0 / 3.0}}) {
    TOptionState disc;
    disc.FrameAspectRatio = known;
    disc.SetOption("target", "pal-dvd");
    EXPECT_DOUBLE_EQ(disc.FrameAspectRatio, flagged) << known;
  }
  // The scan offset reaches the MPEG-2 encoder as its own option.
  const AVCodec* mpeg2 = avcodec_find_encoder_by_name("mpeg2video");
  AVCodecContext* c = avcodec_alloc_context3(mpeg2);
  // The SVCD state's options are copied into an MPEG-2 context; the scan offset arrives in the
  // encoder's private "scan_offset" option and the maximum rate in rc_max_rate.
  svcd.Generic.ApplyToCodecContext(c, AVMEDIA_TYPE_VIDEO, true);
  int64_t scanOffset = 0;
  av_opt_get_int(c->priv_data, "scan_offset", 0, &scanOffset);
  EXPECT_EQ(scanOffset, 1);
  EXPECT_EQ(c->rc_max_rate, 2516000);
  avcodec_free_context(&c);

  TOptionState dv;
  dv.SetOption("target", "ntsc-dv");
  // DV targets set the pixel format and the dv container; film-dv50 uses 4:2:2, 24000/1001 frames
  // per second and 480 lines.
  EXPECT_EQ(dv.PixelFormat, AV_PIX_FMT_YUV411P);
  EXPECT_EQ(dv.ForcedFormat, "dv");
  TOptionState film;
  film.SetOption("target", "film-dv50");
  EXPECT_EQ(film.PixelFormat, AV_PIX_FMT_YUV422P);
  EXPECT_EQ(film.FrameRate.num, 24000);
  EXPECT_EQ(film.FrameHeight, 480);

  TOptionState bad;
  // An unknown norm and type pair throws, and an unknown type throws with the exact text checked
  // below.
  EXPECT_THROW(bad.SetOption("target", "pal-bluray"), MediaException);
  try {
    bad.SetOption("target", "laserdisc");
  } catch (const MediaException& e) {
    EXPECT_STREQ(e.what(), "Unknown target type");
  }
}
