/*
 * Checks how options stored by TOptionState reach FFmpeg contexts. SetOption stores each value,
 * and Generic.ApplyToCodecContext later copies into a new encoder context only the options of that
 * context's media type, plus the private options the chosen encoder knows. ApplyToOutputFormat
 * does the same for a muxer's private options and timing fields. FindCodecByName is tested for its
 * fallback names, its log line and the exact texts of its errors. Every test allocates real
 * contexts through libavcodec and libavformat, so the encoders named must be present in the linked
 * build.
 */
#include <gtest/gtest.h>

#include <memory>

#include "engine/options/OptionCodecLookup.h"
#include "engine/options/OptionState.h"
#include "engine/core/MediaException.h"
#include "engine/OptionTestLog.h"

extern "C" {
#include <libavutil/opt.h>
}

using namespace vemaro;
using vemaro::test::CapturedLog;

namespace {

// Deleter for the unique_ptr below. avcodec_free_context takes the pointer's address so that it
// can free the context and null that pointer.
struct CodecContextFree {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextFree>;

// Looks the encoder up by name and allocates a context for it. A missing encoder records a test
// failure naming it and yields an empty pointer.
CodecContextPtr NewEncoderContext(const char* name) {
  const AVCodec* codec = avcodec_find_encoder_by_name(name);
  EXPECT_NE(codec, nullptr) << name;
  return CodecContextPtr(codec ? avcodec_alloc_context3(codec) : nullptr);
}

// Reads an encoder's private option as text from priv_data. It returns "(none)" when av_opt_get
// fails, for example when the encoder has no option of that name. The string that av_opt_get
// allocates is copied and then freed with av_free.
std::string PrivateOption(AVCodecContext* c, const char* name) {
  uint8_t* text = nullptr;
  if (av_opt_get(c->priv_data, name, 0, &text) < 0) return "(none)";
  std::string value(reinterpret_cast<char*>(text));
  av_free(text);
  return value;
}

}  // namespace

// Options set once are applied to contexts of two media types: the video context gets g, vb and
// bufsize, and the audio one gets only ab.
TEST(OptionGeneric, RememberedOptionsReachNewContextsOfTheirKind) {
  TOptionState s;
  s.SetOption("g", "48");
  s.SetOption("ab", "96000");
  s.SetOption("vb", "700000");
  s.SetOption("bufsize", "1835008");

  auto video = NewEncoderContext("mpeg4");
  s.Generic.ApplyToCodecContext(video.get(), AVMEDIA_TYPE_VIDEO, true);
  EXPECT_EQ(video->gop_size, 48);
  EXPECT_EQ(video->bit_rate, 700000);
  EXPECT_EQ(video->rc_buffer_size, 1835008);

  auto audio = NewEncoderContext("mp2");
  s.Generic.ApplyToCodecContext(audio.get(), AVMEDIA_TYPE_AUDIO, true);
  EXPECT_EQ(audio->bit_rate, 96000);
  EXPECT_NE(audio->gop_size, 48);  // "g" is a video option
}

TEST(OptionGeneric, AnOptionOfOneKindLeavesOtherEncodersDefaultsAlone) {
  TOptionState s;
  s.SetOption("ab", "128000");
  auto x264 = NewEncoderContext("libx264");
  const int64_t ownDefault = x264->bit_rate;  // 0: libx264 then chooses constant quality
  // Applying to a video context must not carry over the audio-only ab value, so bit_rate stays at
  // the encoder's own default.
  s.Generic.ApplyToCodecContext(x264.get(), AVMEDIA_TYPE_VIDEO, true);
  EXPECT_EQ(x264->bit_rate, ownDefault);
  auto aac = NewEncoderContext("aac");
  s.Generic.ApplyToCodecContext(aac.get(), AVMEDIA_TYPE_AUDIO, true);
  EXPECT_EQ(aac->bit_rate, 128000);
  // "b" is the video bit rate, whatever order the lines come in.
  s.SetOption("b", "900000");
  s.SetOption("maxrate", "1000000");
  s.Generic.ApplyToCodecContext(x264.get(), AVMEDIA_TYPE_VIDEO, true);
  EXPECT_EQ(x264->bit_rate, 900000);
  EXPECT_EQ(x264->rc_max_rate, 1000000);
  // A fresh audio context shows that neither b nor maxrate reached the audio options: its bit rate
  // is still the earlier ab value and rc_max_rate stays 0.
  auto aacAfter = NewEncoderContext("aac");
  s.Generic.ApplyToCodecContext(aacAfter.get(), AVMEDIA_TYPE_AUDIO, true);
  EXPECT_EQ(aacAfter->bit_rate, 128000);
  EXPECT_EQ(aacAfter->rc_max_rate, 0);
}

TEST(OptionGeneric, FlagsAndScalingOptions) {
  TOptionState s;
  EXPECT_EQ(s.ScalingFlags(), 4);  // bicubic
  s.SetOption("sws_flags", "lanczos");
  // sws_flags=lanczos replaces the scaling flags rather than adding to them, so the bicubic value
  // 4 is no longer part of the result.
  EXPECT_EQ(s.ScalingFlags(), 0x200);
  // The + prefixes add codec flags to the defaults instead of replacing them, and both must then
  // be set on the applied context.
  s.SetOption("flags", "+loop+global_header");
  auto video = NewEncoderContext("mpeg4");
  s.Generic.ApplyToCodecContext(video.get(), AVMEDIA_TYPE_VIDEO, true);
  EXPECT_TRUE(video->flags & AV_CODEC_FLAG_GLOBAL_HEADER);
  EXPECT_TRUE(video->flags & AV_CODEC_FLAG_LOOP_FILTER);
}

TEST(OptionGeneric, PrivateOptionsOfTheChosenEncoderWinAndAreChecked) {
  TOptionState s;
  s.SetOption("vcodec", "libx264");
  s.SetOption("profile", "baseline");  // also a common option, where "baseline" is no value
  s.SetOption("preset", "veryfast");
  s.SetOption("x264-params", "keyint=60");
  // With libx264 chosen as vcodec, its private crf option is checked as soon as it is set, so a
  // non-numeric value throws here rather than at apply time.
  EXPECT_THROW(s.SetOption("crf", "not-a-number"), MediaException);

  auto x264 = NewEncoderContext("libx264");
  s.Generic.ApplyToCodecContext(x264.get(), AVMEDIA_TYPE_VIDEO, true);
  // profile resolves to the encoder's private option, so the text baseline reaches it instead of
  // failing as a common option value.
  EXPECT_EQ(PrivateOption(x264.get(), "profile"), "baseline");
  EXPECT_EQ(PrivateOption(x264.get(), "preset"), "veryfast");
  EXPECT_EQ(PrivateOption(x264.get(), "x264-params"), "keyint=60");
  // An encoder without these options is left alone.
  auto mpeg4 = NewEncoderContext("mpeg4");
  EXPECT_NO_THROW(s.Generic.ApplyToCodecContext(mpeg4.get(), AVMEDIA_TYPE_VIDEO, true));
}

TEST(OptionGeneric, PrivateMuxerOptionsAndMuxTiming) {
  TOptionState s;
  s.SetOption("muxrate", "1411200");
  s.SetOption("movflags", "+faststart");
  // MuxPreload is in seconds: 0.44 becomes the vcd muxer's preload of 440000 microseconds.
  s.MuxPreload = 0.44f;
  AVFormatContext* vcd = nullptr;
  ASSERT_GE(avformat_alloc_output_context2(&vcd, nullptr, "vcd", nullptr), 0);
  s.ApplyToOutputFormat(vcd);
  int64_t muxrate = 0, preload = 0;
  av_opt_get_int(vcd->priv_data, "muxrate", 0, &muxrate);
  av_opt_get_int(vcd->priv_data, "preload", 0, &preload);
  EXPECT_EQ(muxrate, 1411200);
  EXPECT_EQ(preload, 440000);
  EXPECT_EQ(vcd->max_delay, 700000);
  avformat_free_context(vcd);

  AVFormatContext* mp4 = nullptr;
  ASSERT_GE(avformat_alloc_output_context2(&mp4, nullptr, "mp4", nullptr), 0);
  s.ApplyToOutputFormat(mp4);
  int64_t movflags = 0;
  av_opt_get_int(mp4->priv_data, "movflags", 0, &movflags);
  // movflags lives in the mp4 muxer's private data, and +faststart only has to leave it nonzero.
  EXPECT_NE(movflags, 0);
  avformat_free_context(mp4);
}

TEST(OptionCodecLookup, OldNamesResolveAndLookupsFailWithTheirTexts) {
  CapturedLog log;
  // An encoder name that is not available falls back to another encoder and logs the substitution
  // at info level.
  const AVCodec* aac = FindCodecByName("libfaac", AVMEDIA_TYPE_AUDIO, true, FF_COMPLIANCE_NORMAL);
  ASSERT_NE(aac, nullptr);
  EXPECT_STREQ(aac->name, "aac");
  EXPECT_TRUE(log.Has(llInfo, "Encoder 'libfaac' is not available, using 'aac'"));
  const AVCodec* vorbis = FindCodecByName("vorbis", AVMEDIA_TYPE_AUDIO, true, FF_COMPLIANCE_NORMAL);
  ASSERT_NE(vorbis, nullptr);
  EXPECT_STREQ(vorbis->name, "libvorbis");
  // An empty name yields nullptr instead of throwing.
  EXPECT_EQ(FindCodecByName("", AVMEDIA_TYPE_AUDIO, true, 0), nullptr);

  // Returns the message of the MediaException that FindCodecByName throws, or "(no error)" when
  // the lookup returns normally.
  const auto error = [](const char* name, AVMediaType type, bool encoder) -> std::string {
    try {
      FindCodecByName(name, type, encoder, FF_COMPLIANCE_NORMAL);
    } catch (const MediaException& e) {
      return e.what();
    }
    return "(no error)";
  };
  EXPECT_EQ(error("libopencore_amrnb", AVMEDIA_TYPE_AUDIO, true), "Unknown encoder 'libopencore_amrnb'");
  EXPECT_EQ(error("nosuch", AVMEDIA_TYPE_VIDEO, false), "Unknown decoder 'nosuch'");
  // A codec that exists but has another media type gives the invalid-type message, not the unknown
  // one.
  EXPECT_EQ(error("mpeg4", AVMEDIA_TYPE_AUDIO, true), "Invalid encoder type 'mpeg4'");
  EXPECT_EQ(error("opus", AVMEDIA_TYPE_AUDIO, true),
            "encoder 'opus' is experimental and might produce bad results.\r\nAdd '-strict experimental' if "
            "you want to use it.\r\nOr use the non experimental encoder 'libopus'.");
  // At experimental compliance, the same lookup that threw above succeeds.
  EXPECT_NE(FindCodecByName("opus", AVMEDIA_TYPE_AUDIO, true, FF_COMPLIANCE_EXPERIMENTAL), nullptr);
}
