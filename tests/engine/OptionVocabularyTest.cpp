/*
 * Tests the option vocabulary of TOptionState::SetOption one name at a time. It checks the exact
 * MediaException text each malformed value produces and the fields and codec contexts that good
 * values land in. It also checks the log lines some options write, how crops shrink the frame
 * size, and that unknown names and empty values are passed over. Log lines are captured with
 * CapturedLog, which must exist before the SetOption calls whose output is checked.
 */
#include <gtest/gtest.h>

#include "engine/options/OptionState.h"
#include "engine/core/MediaException.h"
#include "engine/OptionTestLog.h"

extern "C" {
#include <libavutil/opt.h>
}

using namespace vemaro;
using vemaro::test::CapturedLog;

namespace {

// Runs SetOption and returns the MediaException message, or "(no error)" when the option is
// accepted; any other exception type is not caught.
std::string ErrorOf(TOptionState& s, const std::string& name, const std::string& value) {
  try {
    s.SetOption(name, value);
  } catch (const MediaException& e) {
    return e.what();
  }
  return "(no error)";
}

}  // namespace

TEST(OptionVocabulary, BadValuesGiveTheirMessages) {
  struct Case {
    const char* name;
    const char* value;
    const char* message;
  };
  // Each case pairs a malformed value with the exact text it must throw. The vhook case fails
  // because no host was registered with SetHost.
  const Case cases[] = {
      {"threads", "many", "Invalid value \"many\" for option \"threads\""},
      {"qscale", "0", "qscale must be > 0.0 and <= 255"},
      {"qscale", "255.5", "qscale must be > 0.0 and <= 255"},
      {"pass", "3", "pass number can be only 1 or 2"},
      {"vtag", "abc", "video tag parameter must be 4 chars"},
      {"atag", "abcde", "audio tag parameter must be 4 chars"},
      {"stag", "", "subtitle tag parameter must be 4 chars"},
      {"aspect", "4:0", "Incorrect aspect ratio specification."},
      {"aspect", "wide", "Incorrect aspect ratio specification."},
      {"aspect", "-4:3", "Incorrect aspect ratio specification."},
      {"r", "fast", "Incorrect frame rate"},
      {"r", "-25", "Incorrect frame rate"},
      {"s", "big", "Incorrect frame size"},
      {"pix_fmt", "nosuch", "Unknown pixel format requested: nosuch"},
      {"padtop", "10", "Please use vfilters=pad"},
      {"padcolor", "000000", "Please use vfilters=pad"},
      {"metadata", "title", "Missing ="},
      {"streamid", "3", "Invalid value \"3\" for option \"streamid\", required syntax is \"index:value\""},
      {"absf", "nosuch_bsf", "Unknown bitstream filter nosuch_bsf"},
      {"intra_matrix", "1,2,3", "Syntax error in matrix \"1,2,3\" at coeff 2"},
      {"t", "abc", "Invalid duration specification for t: abc"},
      {"ss", "1:xx", "Invalid duration specification for ss: 1:xx"},
      {"timestamp", "yesterday", "Invalid date specification for timestamp: yesterday"},
      {"itsscale", "20:1.5", "stream index over MAX_STREAMS(20)"},
      {"v", "x", "'x' is not a valid integer value"},
      {"adrift_threshold", "1,5", "'1,5' is not a valid floating point value"},
      {"b", "lots", "Invalid value \"lots\" for option \"b\""},
      {"vhook", "/nonexistent.so", "Failed to add video hook function: no transcoder to add it to"},
  };
  // A fresh state per case keeps earlier options, such as a frame size, from changing which check
  // fires; the name and value are printed with any mismatch.
  for (const Case& c : cases) {
    TOptionState s;
    EXPECT_EQ(ErrorOf(s, c.name, c.value), c.message) << c.name << "=" << c.value;
  }
}

TEST(OptionVocabulary, ValuesReachTheirFields) {
  TOptionState s;
  s.SetOption("vn", "1");
  EXPECT_TRUE(s.VideoDisable);
  // vn takes 0 or 1, so it can turn video back on.
  s.SetOption("vn", "0");
  EXPECT_FALSE(s.VideoDisable);
  s.SetOption("copyts", "");  // takes no argument
  EXPECT_TRUE(s.CopyTs);

  // ntsc names the exact rational 30000/1001 rather than a rounded decimal.
  s.SetOption("r", "ntsc");
  EXPECT_EQ(s.FrameRate.num, 30000);
  EXPECT_EQ(s.FrameRate.den, 1001);
  s.SetOption("r", "film");
  EXPECT_EQ(av_q2d(s.FrameRate), 24.0);
  s.SetOption("s", "vga");
  EXPECT_EQ(s.FrameWidth, 640);
  EXPECT_EQ(s.FrameHeight, 480);
  // aspect accepts both a w:h ratio and a plain number.
  s.SetOption("aspect", "16:9");
  EXPECT_DOUBLE_EQ(s.FrameAspectRatio, 16.0 / 9.0);
  s.SetOption("aspect", "2.35");
  EXPECT_DOUBLE_EQ(s.FrameAspectRatio, 2.35);

  // The first map has a sync part: stream 1, synced to file 1 stream 0.
  s.SetOption("map", "0.1:1.0");
  s.SetOption("map", "1:2");
  ASSERT_EQ(s.StreamMaps.size(), 2u);
  EXPECT_EQ(s.StreamMaps[0].Stream, 1);
  EXPECT_EQ(s.StreamMaps[0].SyncFile, 1);
  EXPECT_EQ(s.StreamMaps[0].SyncStream, 0);
  EXPECT_EQ(s.StreamMaps[1].File, 1);
  EXPECT_EQ(s.StreamMaps[1].SyncStream, 2);  // no sync part: the mapped stream itself
  s.SetOption("map_meta_data", "1:0");
  EXPECT_EQ(s.MetadataMaps.at(0).OutFile, 1);

  s.SetOption("t", "1:02:03.5");
  // 1:02:03.5 is 3723.5 seconds, stored in microseconds as 3723500000.
  EXPECT_EQ(s.RecordingTime, 3723500000);
  s.SetOption("ss", "2.25");
  // 2.25 seconds becomes 2250000 microseconds.
  EXPECT_EQ(s.StartTime, 2250000);
  s.SetOption("timestamp", "2020-01-02 03:04:05Z");
  // The expected value is in seconds since the Unix epoch, with the Z suffix marking the time as
  // UTC.
  EXPECT_EQ(s.RecordingTimestamp, 1577934245);

  s.SetOption("vtag", "XVID");
  // A four-character tag is packed into one integer with MKTAG.
  EXPECT_EQ(s.VideoCodecTag, MKTAG('X', 'V', 'I', 'D'));
  s.SetOption("streamid", "1:301");
  EXPECT_EQ(s.StreamIds.at(1), 301);
  // Only the first = separates key from value, so the value keeps its own =.
  s.SetOption("metadata", "title=a=b");
  EXPECT_EQ(s.Metadata.at(0).second, "a=b");
  s.SetOption("vbsf", "h264_mp4toannexb");
  EXPECT_EQ(s.VideoBitstreamFilters.at(0), "h264_mp4toannexb");

  s.SetOption("ar", "0");  // ignored unless > 0
  EXPECT_EQ(s.AudioSampleRate, 44100);
  s.SetOption("ar", "22050");
  EXPECT_EQ(s.AudioSampleRate, 22050);
  // copy turns on stream copy and leaves no codec name.
  s.SetOption("vcodec", "copy");
  EXPECT_TRUE(s.VideoStreamCopy);
  EXPECT_TRUE(s.VideoCodecName.empty());
  s.SetOption("pix_fmt", "yuv422p10le");
  EXPECT_EQ(s.PixelFormat, AV_PIX_FMT_YUV422P10LE);

  std::string matrix;
  // Builds 64 comma-separated coefficients, 8 through 71, so the last stored one must be 71.
  for (int i = 0; i < 64; ++i) matrix += (i ? "," : "") + std::to_string(i + 8);
  s.SetOption("inter_matrix", matrix);
  ASSERT_EQ(s.InterMatrix.size(), 64u);
  EXPECT_EQ(s.InterMatrix[63], 71);

  // After RestoreDefaults, the options set above are back to their starting values, including an
  // unlimited recording time held as the largest int64.
  s.RestoreDefaults();
  EXPECT_FALSE(s.CopyTs);
  EXPECT_EQ(s.RecordingTime, std::numeric_limits<int64_t>::max());
  EXPECT_TRUE(s.StreamMaps.empty());
  EXPECT_EQ(s.FrameRate.den, 0);
}

TEST(OptionVocabulary, LogLinesOfTheVocabulary) {
  // Capturing starts here so every line the options below write is kept.
  CapturedLog log;
  TOptionState s;
  s.SetOption("y", "");
  s.SetOption("benchmark", "1");
  s.SetOption("timelimit", "10");
  // pgmyuv is replaced by image2, with a flag kept on the state, and an info line says so.
  s.SetOption("f", "pgmyuv");
  EXPECT_TRUE(log.Has(llInfo, "Do nothing: option - y"));
  EXPECT_TRUE(log.Has(llInfo, "Do nothing: option - benchmark"));
  EXPECT_TRUE(log.Has(llWarning,
                      "Warning: -timelimit is ignored: a CPU time limit would end the whole program, not just this "
                      "conversion"));
  EXPECT_TRUE(log.Has(llInfo, "pgmyuv format is deprecated, use image2"));
  EXPECT_EQ(s.ForcedFormat, "image2");
  EXPECT_TRUE(s.PgmYuv);
}

TEST(OptionVocabulary, LowBitrateWarnsAndIsStillSet) {
  CapturedLog log;
  TOptionState s;
  // 128 bits/s is low enough to look like kbit/s, so a warning is logged, but the value is still
  // stored as given.
  s.SetOption("ab", "128");
  const char* warning = "WARNING: The bitrate parameter is set too low. It takes bits/s as argument, not kbits/s";
  EXPECT_TRUE(log.Has(llWarning, warning));
  EXPECT_EQ(s.Generic.CodecOptions(AVMEDIA_TYPE_AUDIO)->bit_rate, 128);
  // Clearing the captured lines makes the next check see only what vb logs.
  log.lines.clear();
  // The k suffix gives 768000, which is high enough not to warn.
  s.SetOption("vb", "768k");
  EXPECT_FALSE(log.Has(llWarning, warning));
  EXPECT_EQ(s.Generic.CodecOptions(AVMEDIA_TYPE_VIDEO)->bit_rate, 768000);
  // "ab" went to the audio context only, "vb" to the video context only.
  EXPECT_EQ(s.Generic.CodecOptions(AVMEDIA_TYPE_AUDIO)->bit_rate, 128);
}

TEST(OptionVocabulary, CropNeedsTheFrameSizeAndShrinksIt) {
  TOptionState s;
  s.FrameWidth = 640;
  s.FrameHeight = 480;
  // Crops of 0 or less are ignored and leave both the crop and the frame size unchanged.
  s.SetCrop("croptop", 0);
  s.SetCrop("croptop", -1);
  EXPECT_EQ(s.CropTop, 0);
  EXPECT_EQ(s.FrameHeight, 480);
  // A crop equal to the whole height or width leaves no pixels, so it is rejected with the
  // vertical or horizontal message.
  EXPECT_EQ(ErrorOf(s, "croptop", "480"),
            "Vertical crop dimensions are outside the range of the original image.\nRemember to crop first and "
            "scale second.");
  EXPECT_EQ(ErrorOf(s, "cropright", "640"),
            "Horizontal crop dimensions are outside the range of the original image.\nRemember to crop first "
            "and scale second.");
  // Capturing starts only now, so the deprecation warning checked below comes from the valid
  // crops.
  CapturedLog log;
  // Each crop shrinks the frame at once: 480 − 40 = 440 rows and 640 − 20 = 620 columns.
  s.SetOption("croptop", "40");
  s.SetOption("cropleft", "20");
  EXPECT_EQ(s.CropTop, 40);
  EXPECT_EQ(s.FrameHeight, 440);
  EXPECT_EQ(s.FrameWidth, 620);
  EXPECT_TRUE(log.Has(llWarning, "CropXXX is deprecated in favor of the crop avfilter"));
  // The second crop is measured against what the first one left.
  EXPECT_NE(ErrorOf(s, "cropbottom", "440"), "(no error)");
}

TEST(OptionVocabulary, UnknownNamesAreIgnored) {
  TOptionState s;
  // A name that no option matches is ignored without an error.
  EXPECT_NO_THROW(s.SetOption("no_such_option_anywhere", "1"));
  EXPECT_NO_THROW(s.SetOption("g", ""));  // empty value: nothing to set
}
