// Conversions into every container the product writes, checked with ffprobe.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/TranscodeProbe.h"
#include "engine/TranscodeTestKit.h"

using namespace vemaro;
using namespace vemaro::test;

namespace {

// One conversion to check: the source fixture, the output file name, the option lines for the
// output record, and what ffprobe must then report. An empty videoCodec marks an audio-only case,
// in which width, height and fps are not read.
struct TFormatCase {
  const char* name;
  const char* source;
  const char* output;
  // These are "key=value" lines, joined into the output record's ExtOptions text by
  // OpenForTranscode.
  std::vector<std::string> options;
  const char* format;  // part of ffprobe's format_name
  const char* videoCodec;
  // Compared exactly with the width and height ffprobe reports for the single video stream.
  int width, height;
  // The frame count is divided by this value; it is 0 only in audio-only cases, where that code
  // does not run.
  double fps;  // expected output frame rate
  const char* audioCodec;
  // Compared exactly with the sample_rate and channels of the first audio stream.
  int sampleRate, channels;
};

// Lets gtest print a case by its name in failure messages instead of as raw bytes.
std::ostream& operator<<(std::ostream& os, const TFormatCase& c) { return os << c.name; }

class TranscodeFormats : public ::testing::TestWithParam<TFormatCase> {};

// Opens and runs one conversion, then probes the output with frame counting and checks the
// container name, the presence and properties of the video stream, and the audio stream.
TEST_P(TranscodeFormats, WritesTheContainerAndCodecs) {
  const TFormatCase& c = GetParam();
  auto dir = ScratchDir("fmt");
  auto out = dir / c.output;
  TCustomTranscoder t;
  auto setUp = OpenForTranscode(t, Fixture(c.source).string(), out.string(), c.options);
  // The ASSERT ends the test here, so Run is never called on a transcoder whose output did not
  // open.
  ASSERT_TRUE(setUp.outputOpened) << setUp.error;
  t.Run();
  ASSERT_EQ(t.Result(), TTranscodeResult::Finished) << t.ExceptionText();

  // true adds -count_frames, so nb_read_frames is available for the duration check below.
  TProbed p = ProbeMedia(out, true);
  ASSERT_TRUE(p.ok) << out;
  // This is a substring match, because ffprobe can report a comma-separated list of demuxer names,
  // such as one that includes "mp4" for MP4 files.
  EXPECT_NE(p.formatName.find(c.format), std::string::npos) << p.formatName;
  // Every expectation below assumes that each source fixture lasts two seconds.
  const double sourceSeconds = 2.0;
  // This tests whether the string is non-empty; audio-only cases pass "".
  if (*c.videoCodec) {
    ASSERT_EQ(p.Count("video"), 1);
    // The count was asserted to be 1 just above, so v is not null.
    const TProbedStream* v = p.First("video");
    EXPECT_EQ(v->Get("codec_name"), c.videoCodec);
    EXPECT_EQ(v->Int("width"), c.width);
    EXPECT_EQ(v->Int("height"), c.height);
    // Duration within a frame of the source's: frames written / output rate (a rate
    // conversion may round its last duplicate either way).
    double frames = v->Int("nb_read_frames");
    // At 30 fps, 60 frames give 2.0 s, and the tolerance of 1.5/30 = 0.05 s accepts 59 to 61
    // frames. At 30000/1001 fps, the range of about 58.4 to 61.4 frames again accepts 59 to 61.
    EXPECT_NEAR(frames / c.fps, sourceSeconds, 1.5 / c.fps) << frames << " frames";
  } else {
    // An audio-only output must carry no video, even when the source has some, as in
    // mp3_from_video.
    EXPECT_EQ(p.Count("video"), 0);
  }
  // Every case, including the video ones, expects exactly one audio stream.
  ASSERT_EQ(p.Count("audio"), 1);
  const TProbedStream* a = p.First("audio");
  EXPECT_EQ(a->Get("codec_name"), c.audioCodec);
  EXPECT_EQ(a->Int("sample_rate"), c.sampleRate);
  EXPECT_EQ(a->Int("channels"), c.channels);
  // Audio: the source's length plus at most an encoder's priming and padding.
  EXPECT_NEAR(p.duration, sourceSeconds, 0.15);
}

// The option lines of the first case, kept apart from the table; ab and ar set the audio bit rate
// and sample rate.
const std::vector<std::string> kMp4Mpeg4 = {"vcodec=mpeg4", "s=320x240", "b=768000", "acodec=aac",
                                            "ab=128000", "ar=44100"};

// Each TFormatCase becomes its own test, named by its name field through the lambda. The names
// must therefore be unique and made only of letters, digits and underscores, as gtest requires.
INSTANTIATE_TEST_SUITE_P(
    Containers, TranscodeFormats,
    ::testing::Values(
        TFormatCase{"mp4_mpeg4_aac", "h264_aac.mp4", "o.mp4", kMp4Mpeg4, "mp4", "mpeg4", 320, 240, 30, "aac", 44100, 2},
        TFormatCase{"mp4_h264_aac_25_to_30fps", "mpeg4_aac.mp4", "o.mp4",
                    {"vcodec=libx264", "vpre=ultrafast", "r=30", "s=480x360", "acodec=aac", "ar=48000"}, "mp4", "h264",
                    480, 360, 30, "aac", 48000, 2},
        TFormatCase{"ipod_letterbox", "h264_aac.mp4", "o.m4v",
                    {"f=ipod", "vcodec=mpeg4", "s=320x240", "vf=scale=320:180,pad=320:240:0:30", "acodec=aac",
                     "ar=44100"},
                    "mp4", "mpeg4", 320, 240, 30, "aac", 44100, 2},
        TFormatCase{"psp", "h264_aac.mp4", "o.mp4", {"f=psp", "vcodec=mpeg4", "s=320x240", "acodec=aac", "ar=24000"},
                    "mp4", "mpeg4", 320, 240, 30, "aac", 24000, 2},
        TFormatCase{"avi_xvid_mp3_from_10bit", "h264_10bit.mkv", "o.avi",
                    {"vcodec=libxvid", "s=320x240", "acodec=libmp3lame", "ar=44100"}, "avi", "mpeg4", 320, 240,
                    30000.0 / 1001, "mp3", 44100, 2},
        TFormatCase{"dvd_pal", "h264_aac.mp4", "o.mpg", {"target=pal-dvd"}, "mpeg", "mpeg2video", 720, 576, 25, "ac3",
                    48000, 2},
        TFormatCase{"dvd_ntsc", "mpeg4_aac.mp4", "o.mpg", {"target=ntsc-dvd"}, "mpeg", "mpeg2video", 720, 480,
                    30000.0 / 1001, "ac3", 48000, 2},
        TFormatCase{"svcd_pal", "h264_aac.mp4", "o.mpg", {"target=pal-svcd"}, "mpeg", "mpeg2video", 480, 576, 25, "mp2",
                    44100, 2},
        TFormatCase{"svcd_ntsc", "xvid_mp3.avi", "o.mpg", {"target=ntsc-svcd"}, "mpeg", "mpeg2video", 480, 480,
                    30000.0 / 1001, "mp2", 44100, 2},
        TFormatCase{"vcd_pal", "h264_aac.mp4", "o.mpg", {"target=pal-vcd"}, "mpeg", "mpeg1video", 352, 288, 25, "mp2",
                    44100, 2},
        TFormatCase{"vcd_ntsc", "mpeg4_aac.mp4", "o.mpg", {"target=ntsc-vcd"}, "mpeg", "mpeg1video", 352, 240,
                    30000.0 / 1001, "mp2", 44100, 2},
        TFormatCase{"flv", "xvid_mp3.avi", "o.flv", {"s=320x240", "ar=22050"}, "flv", "flv1", 320, 240, 25, "mp3", 22050,
                    1},
        TFormatCase{"wmv", "h264_aac.mp4", "o.wmv", {"vcodec=wmv2", "acodec=wmav2", "s=320x240", "ar=44100"}, "asf",
                    "wmv2", 320, 240, 30, "wmav2", 44100, 2},
        TFormatCase{"3gp_h263", "h264_aac.mp4", "o.3gp",
                    {"vcodec=h263", "s=176x144", "r=15", "acodec=aac", "ar=8000", "ac=1"}, "3gp", "h263", 176, 144, 15,
                    "aac", 8000, 1},
        TFormatCase{"mov", "vp8_vorbis.webm", "o.mov", {"vcodec=libx264", "vpre=ultrafast", "acodec=aac"}, "mov", "h264",
                    320, 180, 24, "aac", 48000, 2},
        TFormatCase{"mkv", "mpeg2_mp2.mpg", "o.mkv", {"vcodec=libx264", "vpre=ultrafast", "s=360x288"}, "matroska", "h264", 360, 288, 25,
                    "vorbis", 48000, 2},
        TFormatCase{"mpegts_from_odd_size", "odd_size.mkv", "o.ts", {"s=176x96"}, "mpegts", "mpeg2video", 176, 96, 25,
                    "mp2", 44100, 1},
        TFormatCase{"dv_pal", "h264_aac.mp4", "o.dv", {"target=pal-dv"}, "dv", "dvvideo", 720, 576, 25, "pcm_s16le",
                    48000, 2},
        // DV at NTSC size needs the 4:1:1 format of its profile, not the source's 4:2:0.
        TFormatCase{"dv_ntsc_size_without_target", "h264_aac.mp4", "o.dv",
                    {"vcodec=dvvideo", "s=720x480", "r=30000/1001", "acodec=pcm_s16le", "ar=48000"}, "dv", "dvvideo",
                    720, 480, 30000.0 / 1001, "pcm_s16le", 48000, 2},
        // Motion JPEG from a limited-range source is written full-range.
        TFormatCase{"avi_mjpeg_from_yuv420p", "h264_aac.mp4", "o.avi",
                    {"vcodec=mjpeg", "s=320x240", "acodec=pcm_s16le"}, "avi", "mjpeg", 320, 240, 30, "pcm_s16le",
                    48000, 2},
        TFormatCase{"mp3_from_video", "h264_aac.mp4", "o.mp3", {"ab=128000"}, "mp3", "", 0, 0, 0, "mp3", 48000, 2},
        TFormatCase{"aac_adts", "audio_only.ogg", "o.aac", {}, "aac", "", 0, 0, 0, "aac", 48000, 2},
        TFormatCase{"ac3_upsampled_stereo", "audio_only.wav", "o.ac3", {"ar=48000", "ac=2"}, "ac3", "", 0, 0, 0, "ac3",
                    48000, 2},
        TFormatCase{"flac", "audio_only.mp3", "o.flac", {}, "flac", "", 0, 0, 0, "flac", 44100, 2},
        TFormatCase{"wav", "h264_aac.mp4", "o.wav", {"vn=1", "ar=22050", "ac=1"}, "wav", "", 0, 0, 0, "pcm_s16le",
                    22050, 1},
        TFormatCase{"ogg", "audio_only.mp3", "o.ogg", {}, "ogg", "", 0, 0, 0, "vorbis", 44100, 2},
        TFormatCase{"wma", "audio_only.mp3", "o.wma", {"acodec=wmav2"}, "asf", "", 0, 0, 0, "wmav2", 44100, 2}),
    [](const ::testing::TestParamInfo<TFormatCase>& info) { return std::string(info.param.name); });

}  // namespace
