/*
 * Tests the built-in preset table and the way TOptionState loads presets through the "vpre" and
 * "fpre" options. The first test checks the table's order and which presets share one text. The
 * second applies every preset with libx264 selected, copies the resulting options into a codec
 * context and requires the encoder to open, then reads the profile libx264 reports from the
 * captured log. The last two tests cover how a bare name gets the encoder's prefix, how a path is
 * read as a preset file, and the exact error texts, which for file presets start with the file
 * path.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <memory>

#include "engine/options/OptionState.h"
#include "engine/options/Presets.h"
#include "engine/core/MediaException.h"
#include "engine/OptionTestLog.h"
#include "support/TestSupport.h"

extern "C" {
#include <libavutil/opt.h>
}

using namespace vemaro;

namespace {

// Returns the message of a MediaException thrown by f, or "(no error)" when f returns normally;
// exceptions of any other type pass through to the test.
std::string ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const MediaException& e) {
    return e.what();
  }
  return "(no error)";
}

// Deleter for unique_ptr: avcodec_free_context takes the address of a pointer, so it is given the
// address of the parameter copy.
struct CodecContextFree {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};

}  // namespace

TEST(Presets, FortyBuiltInInTableOrderWithSharedTexts) {
  const auto& table = BuiltInPresets();
  ASSERT_EQ(table.size(), 40u);
  EXPECT_EQ(table.front().first, "libx264-baseline");
  EXPECT_EQ(table[16].first, "libx264-main");
  EXPECT_EQ(table[35].first, "libx264-veryslow_firstpass");
  EXPECT_EQ(table.back().first, "libx264-mp4");
  // Compares the preset texts themselves, so each pair below must hold exactly the same option
  // lines; an upper-case name still finds its preset, and an unknown name gives nullptr.
  const auto text = [](const char* n) { return *FindBuiltInPreset(n); };
  EXPECT_EQ(text("libx264-medium_firstpass"), text("libx264-fast_firstpass"));
  EXPECT_EQ(text("libx264-placebo_firstpass"), text("libx264-placebo"));
  EXPECT_EQ(text("libx264-slower_firstpass"), text("libx264-slow_firstpass"));
  EXPECT_EQ(text("libx264-ultrafast_firstpass"), text("libx264-ultrafast"));
  EXPECT_EQ(text("libx264-psp"), text("libx264-mp4"));
  EXPECT_NE(FindBuiltInPreset("LIBX264-PSP"), nullptr);
  EXPECT_EQ(FindBuiltInPreset("libx264-nosuch"), nullptr);
}

// Every built-in preset must be accepted by the option mechanism and by today's libx264:
// the encoder opens with the options the preset left.
TEST(Presets, EveryBuiltInPresetOpensLibx264) {
  const AVCodec* x264 = avcodec_find_encoder_by_name("libx264");
  ASSERT_NE(x264, nullptr);
  // The H.264 profile each restricted preset must give, as libx264 reports it.
  const std::map<std::string, std::string> profiles{
      {"libx264-baseline", "Constrained Baseline"}, {"libx264-ipod320", "Constrained Baseline"},
      {"libx264-ipod640", "Constrained Baseline"},  {"libx264-ipod", "Constrained Baseline"},
      {"libx264-main", "Main"},                     {"libx264-psp", "Main"},
      {"libx264-ps3", "Main"},                      {"libx264-mp4", "Main"},
      {"libx264-lossless_fast", "High 4:4:4 Predictive"}};
  // The engine logger has to be installed so the encoder's own messages, among them the profile it
  // reports on open, reach log.lines, which the profile check searches.
  vemaro::test::CapturedLog log;
  TEngineLogger::Instance().Install();
  for (const auto& [name, text] : BuiltInPresets()) {
    // Cleared for each preset so a profile line left by an earlier preset cannot satisfy this
    // preset's check.
    log.lines.clear();
    TOptionState s;
    s.SetOption("vcodec", "libx264");
    ASSERT_NO_THROW(s.SetOption("vpre", name)) << name;
    // The context gets the least the encoder needs to open: a 320x240 size, 4:2:0 pixels and a
    // 1/25 time base.
    std::unique_ptr<AVCodecContext, CodecContextFree> c(avcodec_alloc_context3(x264));
    c->width = 320;
    c->height = 240;
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    c->time_base = {1, 25};
    c->thread_count = 1;
    // Copies the options the preset left in s.Generic into the context before it is opened.
    s.Generic.ApplyToCodecContext(c.get(), AVMEDIA_TYPE_VIDEO, true);
    EXPECT_EQ(avcodec_open2(c.get(), x264, nullptr), 0) << name;
    if (auto it = profiles.find(name); it != profiles.end()) {
      bool reported = false;
      for (const auto& l : log.lines)
        reported |= l.text.find("profile " + it->second + ",") != std::string::npos;
      EXPECT_TRUE(reported) << name << " should give " << it->second;
    }
    if (name == "libx264-baseline" || name == "libx264-ipod320") {
      EXPECT_EQ(c->max_b_frames, 0) << name;
    }
    if (name == "libx264-psp") {
      // The psp preset sets these through generic codec options, so they can be read straight off
      // the context after it is opened.
      EXPECT_EQ(c->bit_rate, 1250000);
      EXPECT_EQ(c->rc_max_rate, 1500000);
      EXPECT_EQ(c->max_b_frames, 3);
      EXPECT_EQ(c->refs, 1);
    }
  }
}

// With libx264 as the video encoder, "fast" is looked up as "libx264-fast", and that preset sets
// the encoder's private "preset" option, read back below; an unknown name and a missing file both
// give the same "not found" text.
TEST(Presets, EncoderPrefixedNamesAndMissingPresets) {
  TOptionState s;
  s.SetOption("vcodec", "libx264");
  s.SetOption("vpre", "fast");  // finds "libx264-fast"
  const AVCodec* x264 = avcodec_find_encoder_by_name("libx264");
  std::unique_ptr<AVCodecContext, CodecContextFree> c(avcodec_alloc_context3(x264));
  s.Generic.ApplyToCodecContext(c.get(), AVMEDIA_TYPE_VIDEO, true);
  uint8_t* preset = nullptr;
  // av_opt_get allocates the returned string, which is why it is released with av_free afterwards.
  ASSERT_GE(av_opt_get(c->priv_data, "preset", 0, &preset), 0);
  EXPECT_STREQ(reinterpret_cast<char*>(preset), "fast");
  av_free(preset);
  EXPECT_EQ(ErrorOf([&] { s.SetOption("vpre", "nosuch"); }), "Preset \"nosuch\" not found");
  EXPECT_EQ(ErrorOf([&] { s.SetOption("fpre", "/nonexistent/x.ffpreset"); }),
            "Preset \"/nonexistent/x.ffpreset\" not found");
  // Without a video encoder there is no prefix to try.
  TOptionState plain;
  EXPECT_EQ(ErrorOf([&] { plain.SetOption("vpre", "fast"); }), "Preset \"fast\" not found");
}

// The good file has CRLF line ends, blank lines, spaces around keys and values and an upper-case
// key, and is read without error; its VCODEC line sets VideoCodecName. Each error text starts with
// the file path and quotes the offending line: a line with an empty key or with no "=" is a syntax
// error, and an unknown option or a value that does not parse also shows the key and value it was
// split into.
TEST(Presets, FilePresetsAndTheirErrors) {
  const auto dir = vemaro::test::ScratchDir("preset");
  const auto write = [&](const char* file, const char* text) {
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // SetOption reads it.
    std::ofstream(dir / file) << text;
    return (dir / file).string();
  };
  TOptionState s;
  const std::string good = write("good.ffpreset", "\r\n VCODEC = mpeg4 \r\nb=640000\r\ng=30\r\n\r\n");
  // A path given to "vpre" is read as a preset file, just as "fpre" reads one.
  s.SetOption("vpre", good);  // a path given to "vpre"
  EXPECT_EQ(s.VideoCodecName, "mpeg4");
  EXPECT_EQ(s.Generic.CodecOptions(AVMEDIA_TYPE_VIDEO)->bit_rate, 640000);
  EXPECT_EQ(s.Generic.CodecOptions(AVMEDIA_TYPE_VIDEO)->gop_size, 30);

  const std::string syntax = write("syntax.ffpreset", "g=30\n=5\n");
  EXPECT_EQ(ErrorOf([&] { s.SetOption("fpre", syntax); }), syntax + ": Invalid syntax: \"=5\"");
  const std::string novalue = write("novalue.ffpreset", "bf\n");
  EXPECT_EQ(ErrorOf([&] { s.SetOption("fpre", novalue); }), novalue + ": Invalid syntax: \"bf\"");
  const std::string unknown = write("unknown.ffpreset", "nosuchopt = 1\n");
  EXPECT_EQ(ErrorOf([&] { s.SetOption("fpre", unknown); }),
            unknown + ": Invalid option or argument: \"nosuchopt = 1\", parsed as \"nosuchopt\" = \"1\"");
  const std::string bad = write("bad.ffpreset", "g=many\n");
  EXPECT_EQ(ErrorOf([&] { s.SetOption("fpre", bad); }),
            bad + ": Invalid option or argument: \"g=many\", parsed as \"g\" = \"many\"");
}
