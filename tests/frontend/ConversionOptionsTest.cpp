#include <gtest/gtest.h>

#include <fstream>

#include "frontend/logic/ConversionOptions.h"
#include "frontend/logic/OutputNaming.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;
using namespace vemaro;

namespace {

// A profile (code 7) and the user's choices for it, both written fresh per test.
struct TBuilderFixture : ::testing::Test {
  fs::path dir = test::ScratchDir("opt");
  TProfileStore store{(dir / "settings.ini").string(), (dir / "profile.ini").string()};
  TFrameSizeAnswer frameSizeAnswer = TFrameSizeAnswer::UseDefaultSize;
  TlvFilesRecord job;
  TSourceFacts src;
  TInputOptions in;
  TOutputOptions out;

  void SetUp() override {
    src.VideoStreamCount = 1;
    src.AudioStreamCount = 1;
    src.Width = 1280;
    src.Height = 720;
    src.VideoBitRate = 2000000;
    src.AudioSampleRate = 48000;
    src.AudioBitRate = 192000;
    Profile("Format=ipod\nFileExt=mp4\nSampleRate=as source,22050,44100\nAudioBitRate=as source,64,128\n"
            "VideoBitRate=as source,300,1500\nparaVideoBitRate=700000\nparaSampleRate=32000\nparaAudioBitRate=112\n");
    Choose({{"paraVideoEncoder", "mpeg4"}, {"paraAudioEncoder", "libfaac"}, {"paraVideoSize", "320x240"},
            {"paraVideoBitRate", "768"}, {"paraFrameRate", "25"}, {"paraSampleRate", "44100"},
            {"paraAudioBitRate", "128"}, {"paraChannel", "2"}, {"paraVolume", "256"}});
  }

  void Profile(const std::string& body) { std::ofstream(dir / "profile.ini") << "[formatInfo7]\n" << body; }
  void Choose(const std::vector<std::pair<std::string, std::string>>& values) {
    store.SettingsFile().WriteStrings("formatInfo7", values);
  }
  void Build() {
    in = TInputOptions{};
    out = TOutputOptions{};
    BuildConversionOptions(store, 7, job, src, in, out, frameSizeAnswer);
  }
};

}  // namespace

TEST(NumberText, IntegerAndReal) {
  for (const char* t : {"0", "-5", "+7", "2147483647", "-2147483648"}) EXPECT_TRUE(IsIntegerText(t)) << t;
  for (const char* t : {"", " 1", "1 ", "2147483648", "1.0", "0x10", "as source", "12a"})
    EXPECT_FALSE(IsIntegerText(t)) << t;
  for (const char* t : {"96.5", "29.97", "-3", "1e3", "12"}) EXPECT_TRUE(IsNumberText(t)) << t;
  for (const char* t : {"", "abc", "1,5", "nan", "inf", "1.2.3", " 2"}) EXPECT_FALSE(IsNumberText(t)) << t;
}

using Builder = TBuilderFixture;

TEST_F(Builder, LetterboxWideSourceIntoFourByThree) {
  job.ZoomMode = "lbox";
  Build();
  EXPECT_EQ(out.VideoCodec, "mpeg4");
  EXPECT_EQ(out.FileFormat, "ipod");
  // E = 180, top and bottom border 30: the picture is scaled to 320x180 and padded.
  EXPECT_EQ(out.FrameSize, "320x180");
  EXPECT_EQ(out.AspectRatio, "320:180");
  EXPECT_EQ(out.VideoFilters, "pad=320:240:0:30");
  EXPECT_EQ(out.VideoBitrate, 768000);
  EXPECT_EQ(out.FrameRate, "25");
  EXPECT_EQ(out.AudioCodec, "libfaac");
  EXPECT_EQ(out.AudioSampleRate, 44100);
  EXPECT_EQ(out.AudioBitrate, 128000);
  EXPECT_EQ(out.AudioChannels, 2);
  EXPECT_EQ(out.AudioVolume, -1);
  EXPECT_FALSE(out.DisableAudio || out.DisableVideo);
  EXPECT_EQ(out.CropTop, 0);

  // A relatively taller source gets side borders.
  src.Width = 700;
  Build();
  // F = 700/320 = 2.1875 < G = 3: E = 2 * (trunc(700 / 3) div 2) = 232; borders 2 * ((320 - 232) div 4) = 44.
  EXPECT_EQ(out.FrameSize, "232x240");
  EXPECT_EQ(out.VideoFilters, "pad=320:240:44:0");
  EXPECT_EQ(out.AspectRatio, "232:240");
}

TEST_F(Builder, LetterboxWithCropCropsOnceInTheChain) {
  job.ZoomMode = "lbox";
  job.CropLeft = 10, job.CropTop = 20, job.CropRight = 30, job.CropBottom = 40;
  // The caller copies the job's margins into the record before the builder runs.
  in = TInputOptions{};
  out = TOutputOptions{};
  out.CropLeft = 10, out.CropTop = 20, out.CropRight = 30, out.CropBottom = 40;
  BuildConversionOptions(store, 7, job, src, in, out);
  EXPECT_EQ(out.VideoFilters, "crop=1240:660:10:20,scale=320:180,pad=320:240:0:30");
  EXPECT_EQ(out.AspectRatio, "320:180");
  EXPECT_TRUE(out.FrameSize.empty());
  EXPECT_EQ(out.CropLeft + out.CropTop + out.CropRight + out.CropBottom, 0);
}

TEST_F(Builder, PanAndScanAndFull) {
  job.ZoomMode = "pan";
  Build();
  EXPECT_EQ(out.CropLeft, 284);
  EXPECT_EQ(out.CropRight, 284);
  EXPECT_EQ(out.CropTop, 0);
  EXPECT_EQ(out.FrameSize, "320x240");
  EXPECT_EQ(out.AspectRatio, "320:240");
  EXPECT_TRUE(out.VideoFilters.empty());

  src.Width = 700;
  Build();
  EXPECT_EQ(out.CropTop, 108);
  EXPECT_EQ(out.CropBottom, 108);
  EXPECT_EQ(out.CropLeft, 0);

  job.ZoomMode = "full";
  job.CropTop = 4;
  Choose({{"paraVideoSize", "as source"}});
  src.Width = 640, src.Height = 480;
  Build();
  EXPECT_EQ(out.FrameSize, "640x480");
  EXPECT_EQ(out.AspectRatio, "640:480");
  EXPECT_EQ(out.CropTop, 4);
  EXPECT_TRUE(out.VideoFilters.empty());
}

TEST_F(Builder, H263SizesAndTheFrameSizeQuestion) {
  job.ZoomMode = "full";
  Choose({{"paraVideoEncoder", "h263"}});
  struct {
    const char* size;
    const char* expected;
  } cases[] = {{"500x400", "704x576"}, {"176x144", "176x144"}, {"200x150", "352x288"},
               {"800x600", "704x576"}, {"160x120", "160x120"}, {"100x80", "100x80"}};
  for (auto& c : cases) {
    Choose({{"paraVideoSize", c.size}});
    Build();
    EXPECT_EQ(out.FrameSize, c.expected) << c.size;
  }
  EXPECT_FALSE(NeedsFrameSizeQuestion(store, 7, src));

  // A malformed size needs the question; the builder itself asks nothing.
  Choose({{"paraVideoEncoder", "mpeg4"}, {"paraVideoSize", "640x"}});
  EXPECT_TRUE(NeedsFrameSizeQuestion(store, 7, src));
  frameSizeAnswer = TFrameSizeAnswer::KeepSourceSize;
  Build();
  EXPECT_EQ(out.FrameSize, "1280x720");
  frameSizeAnswer = TFrameSizeAnswer::UseDefaultSize;
  Build();
  EXPECT_EQ(out.FrameSize, "320x240");
  // "x" first, and an unreadable number takes the source's.
  Choose({{"paraVideoSize", "x480"}});
  EXPECT_TRUE(NeedsFrameSizeQuestion(store, 7, src));
  // No question for an audio-only output or a source without video.
  Choose({{"paraVideoEncoder", ""}});
  EXPECT_FALSE(NeedsFrameSizeQuestion(store, 7, src));
  Choose({{"paraVideoEncoder", "mpeg4"}});
  TSourceFacts noVideo = src;
  noVideo.VideoStreamCount = 0;
  EXPECT_FALSE(NeedsFrameSizeQuestion(store, 7, noVideo));
  Choose({{"paraVideoSize", "abcx480"}});
  Build();
  EXPECT_EQ(out.FrameSize, "1280x480");
}

TEST_F(Builder, AudioRatesFromChoiceSourceOrProfile) {
  job.ZoomMode = "full";
  // 48000 lies outside 22050..44100: the profile's fallback applies.
  Choose({{"paraSampleRate", "as source"}, {"paraAudioBitRate", "96.5"}});
  Build();
  EXPECT_EQ(out.AudioSampleRate, 32000);
  EXPECT_EQ(out.AudioBitrate, 96500);
  src.AudioSampleRate = 22050;
  Build();
  EXPECT_EQ(out.AudioSampleRate, 22050);
  // Audio bit rate "as source": 192 kbit/s is outside 64..128, so 112 from the profile.
  Choose({{"paraAudioBitRate", "as source"}});
  Build();
  EXPECT_EQ(out.AudioBitrate, 112000);
  src.AudioBitRate = 96000;
  Build();
  EXPECT_EQ(out.AudioBitrate, 96000);
  // Video bit rate "as source": 2000 kbit/s outside 300..1500 gives the profile's bit/s.
  Choose({{"paraVideoBitRate", "as source"}});
  Build();
  EXPECT_EQ(out.VideoBitrate, 700000);
  src.VideoBitRate = 1000000;
  Build();
  EXPECT_EQ(out.VideoBitrate, 1000000);

  EXPECT_TRUE(ProbeValueInProfileRange(store, 7, "SampleRate", 44100));
  EXPECT_FALSE(ProbeValueInProfileRange(store, 7, "SampleRate", 48000));
  EXPECT_FALSE(ProbeValueInProfileRange(store, 7, "SampleRate", -1));
  EXPECT_FALSE(ProbeValueInProfileRange(store, 7, "Channel", 1));
  Profile("SampleRate=8000,\nAudioBitRate=,64\nVideoBitRate=100,200\n");
  EXPECT_TRUE(ProbeValueInProfileRange(store, 7, "SampleRate", 8000));  // one comma: a range of one value
  EXPECT_FALSE(ProbeValueInProfileRange(store, 7, "AudioBitRate", 64000));
  EXPECT_FALSE(ProbeValueInProfileRange(store, 7, "VideoBitRate", 150000));  // single comma: 100 only
  EXPECT_TRUE(ProbeValueInProfileRange(store, 7, "VideoBitRate", 100000));
}

TEST_F(Builder, EncodersTargetsAndPresets) {
  job.ZoomMode = "full";
  Choose({{"paraVideoEncoder", "wmv3"}});
  Build();
  EXPECT_TRUE(out.VideoCodec.empty());
  Choose({{"paraVideoEncoder", "libx264"}});
  Build();
  EXPECT_EQ(out.VideoPreset, "libx264-ipod");
  EXPECT_EQ(out.FileFormat, "ipod");
  Profile("Format=PSP\n");
  Build();
  EXPECT_EQ(out.VideoPreset, "libx264-psp");
  EXPECT_EQ(out.FileFormat, "PSP");  // the value as read
  Profile("Format=ps3\n");
  Build();
  EXPECT_EQ(out.VideoPreset, "libx264-ps3");
  EXPECT_TRUE(out.FileFormat.empty());
  Profile("Format=pal-svcd\n");
  Choose({{"paraVideoEncoder", "mpeg2video"}, {"paraAudioEncoder", "libamr_nb"}, {"paraVolume", "512"},
          {"paraChannel", "0"}});
  Build();
  EXPECT_EQ(out.Target, 3);  // the encoder's target replaces the format's, the norm stays
  EXPECT_EQ(out.TargetNorm, 1);
  EXPECT_EQ(out.AudioCodec, "libopencore_amrnb");
  EXPECT_EQ(out.AudioVolume, 512);
  EXPECT_EQ(out.AudioChannels, 0);
  Choose({{"paraAudioEncoder", " "}});
  Build();
  EXPECT_TRUE(out.DisableAudio);
  // A source without video: no video, no geometry.
  src.VideoStreamCount = 0;
  Build();
  EXPECT_TRUE(out.DisableVideo);
  EXPECT_TRUE(out.FrameSize.empty());
}

TEST_F(Builder, AudioOnlyOutput) {
  Profile("Format=flac\nFileExt=flac\n");
  Choose({{"paraVideoEncoder", ""}});
  store.SettingsFile().WriteStrings("formatInfo7", {{"paraAudioEncoder", ""}});
  // An empty paraAudioEncoder is a value; remove it to see the reader's default.
  std::ofstream(dir / "settings.ini") << "[formatInfo7]\nparaVideoEncoder=\nparaChannel=1\n";
  Build();
  EXPECT_EQ(out.AudioCodec, "libfaac");
  EXPECT_EQ(out.FileFormat, "flac");
  EXPECT_EQ(in.ExtOptions, "vn=1");
  EXPECT_TRUE(out.DisableVideo);
  EXPECT_TRUE(out.DisableSubtitle);
  EXPECT_TRUE(out.FrameSize.empty());
  EXPECT_EQ(out.AudioChannels, 1);
  EXPECT_EQ(out.AudioSampleRate, 44100);
  EXPECT_EQ(out.AudioBitrate, 128000);
  EXPECT_EQ(out.AudioVolume, -1);  // no paraVolume: unchanged
}

TEST_F(Builder, PrepareConversionCallerSteps) {
  Choose({{"paraZoom", "full"}});
  job.SourceFile = "/media/in/clip.one.mkv";
  job.ZoomMode = "lbox";  // set in the crop editor; the profile's zoom wins at start
  job.TrimStart = 2000000;
  job.TrimLength = 3000000;
  job.CropLeft = 8;
  TSettings settings(store.SettingsFile().FileName());
  settings.SetOutPutDir((dir / "out").string());
  TOutputNamer namer(settings);
  auto p = PrepareConversion(store, 7, job, src, namer);
  EXPECT_EQ(job.ZoomMode, "full");
  EXPECT_EQ(p.Input.FileName, job.SourceFile);
  EXPECT_EQ(p.Input.StartTime, 2000000);
  EXPECT_EQ(p.Output.RecordingTime, 3000000);
  EXPECT_EQ(p.Output.FileName, (dir / "out" / "clip.one_(new).mp4").string());
  EXPECT_EQ(p.Output.CropLeft, 8);
  EXPECT_EQ(p.Output.FrameSize, "320x240");
  EXPECT_FALSE(p.Output.CustomHook);
  // The same stem again in the same batch is numbered on.
  job.TrimLength = 0;
  job.Brightness = 200;
  auto q = PrepareConversion(store, 7, job, src, namer);
  EXPECT_EQ(q.Output.FileName, (dir / "out" / "clip.one_(new_1).mp4").string());
  EXPECT_EQ(q.Output.RecordingTime, kNoTimeValue);
  EXPECT_TRUE(q.Output.CustomHook);
}

TEST(JobRecord, DefaultsAndHookDecision) {
  TlvFilesRecord job = NewJobRecord(2, "/a/b.avi", "/o/b_(new)_ipod.mp4", 12999999, "pan");
  EXPECT_EQ(job.DurationSeconds, 12);
  EXPECT_EQ(job.Brightness, 255);
  EXPECT_EQ(job.Saturation, 255);
  EXPECT_EQ(job.ZoomMode, "pan");
  EXPECT_EQ(NewJobRecord(0, "x", "y", -1, "lbox").DurationSeconds, 0);
  EXPECT_FALSE(JobNeedsCustomHook(job));
  job.Watermarks.push_back(TWmRec{});
  EXPECT_FALSE(JobNeedsCustomHook(job));
  TWmRec text;
  text.Text = "hello";
  job.Watermarks.push_back(text);  // an empty first item does not hide the second
  EXPECT_TRUE(JobNeedsCustomHook(job));
  job.Watermarks.clear();
  job.Exposure = -3;
  EXPECT_TRUE(JobNeedsCustomHook(job));
}

TEST(OutputNaming, NumberingSkipsExistingFilesAndNamesOfTheBatch) {
  fs::path dir = test::ScratchDir("name");
  std::ofstream(dir / "movie_(new).avi").put('x');
  std::ofstream(dir / "movie_(new_1).avi").put('x');
  EXPECT_EQ(MakeOutputFileNameIn(dir.string(), "/src/movie.mp4", ".avi"), (dir / "movie_(new_2).avi").string());
  EXPECT_EQ(MakeOutputFileNameIn(dir.string() + "/", "/src/other", ".avi"), (dir / "other_(new).avi").string());
  EXPECT_EQ(MakeOutputFileNameIn(dir.string(), "/src/.hidden", "_ipod.mp4"), (dir / ".hidden_(new)_ipod.mp4").string());
  TSettings settings((dir / "s.ini").string());
  settings.SetOutPutDir((dir / "new" / "folder").string());
  TOutputNamer namer(settings);
  EXPECT_EQ(namer.Make("/a/clip.mp4", ".mp4"), (dir / "new" / "folder" / "clip_(new).mp4").string());
  EXPECT_EQ(namer.Make("/b/clip.avi", ".mp4"), (dir / "new" / "folder" / "clip_(new_1).mp4").string());
  EXPECT_TRUE(fs::is_directory(dir / "new" / "folder"));
}

TEST_F(Builder, DiscFramesAreFlaggedFourByThreeOrSixteenByNine) {
  Choose({{"paraVideoEncoder", "mpeg2video"}, {"paraVideoSize", "720x576"}});
  struct Case {
    const char* format;
    int width, height;
    double displayAspect;  // -1: from the size
    const char* zoom;
    const char* frameSize;
    const char* aspect;
    const char* filters;
  };
  const Case cases[] = {
      // Full screen: a wide source fills an anamorphic 16:9 frame, a 4:3 source a 4:3 one.
      {"pal-dvd", 1280, 720, -1, "full", "720x576", "16:9", ""},
      {"pal-dvd", 640, 480, -1, "full", "720x576", "4:3", ""},
      // An anamorphic 16:9 source of 720x576 pixels is wide too.
      {"pal-dvd", 720, 576, 16.0 / 9.0, "full", "720x576", "16:9", ""},
      // Letterbox: a 4:3 frame whose bars are sized for 4:3 display (576 * 3/4 = 432 rows of
      // picture); the picture's pixels are the 4:3 frame's (16:15), so its aspect is 16:9.
      {"pal-dvd", 1280, 720, -1, "lbox", "720x432", "16:9", "pad=720:576:0:72"},
      {"pal-dvd", 640, 480, -1, "lbox", "720x576", "4:3", "pad=720:576:0:0"},
      {"pal-dvd", 720, 576, 16.0 / 9.0, "lbox", "720x432", "16:9", "pad=720:576:0:72"},
      // A tall source gets side bars of a 4:3 display.
      {"pal-dvd", 480, 640, -1, "lbox", "404x576", "101:135", "pad=720:576:158:0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.format) + " " + std::to_string(c.width) + "x" + std::to_string(c.height) + " " + c.zoom);
    Profile(std::string("Format=") + c.format + "\n");
    src.Width = c.width, src.Height = c.height, src.DisplayAspect = c.displayAspect;
    job.ZoomMode = c.zoom;
    Build();
    EXPECT_EQ(out.FrameSize, c.frameSize);
    EXPECT_EQ(out.AspectRatio, c.aspect);
    EXPECT_EQ(out.VideoFilters, c.filters);
  }
  // Pan and scan fills a 4:3 frame.
  src.Width = 1280, src.Height = 720, src.DisplayAspect = -1;
  job.ZoomMode = "pan";
  Build();
  EXPECT_EQ(out.AspectRatio, "4:3");
  // Frames of other sizes keep square pixels, also with a disc target (HD MPEG-2).
  Choose({{"paraVideoSize", "1280x720"}});
  job.ZoomMode = "full";
  Build();
  EXPECT_EQ(out.AspectRatio, "1280:720");
  // The NTSC DV frame through the DV container.
  Profile("Format=dv\n");
  Choose({{"paraVideoEncoder", "dvvideo"}, {"paraVideoSize", "720x480"}});
  Build();
  EXPECT_EQ(out.AspectRatio, "16:9");
  job.ZoomMode = "lbox";
  Build();
  EXPECT_EQ(out.VideoFilters, "pad=720:480:0:60");
  EXPECT_EQ(out.AspectRatio, "16:9");
  EXPECT_EQ(out.ExtOptions, "pix_fmt=yuv411p");  // the NTSC DV format, whatever the scaled picture's size
}

TEST_F(Builder, LetterboxFollowsAnAnamorphicSourcesShape) {
  job.ZoomMode = "lbox";
  src.Width = 720, src.Height = 576, src.DisplayAspect = 16.0 / 9.0;
  Build();
  EXPECT_EQ(out.FrameSize, "320x180");
  EXPECT_EQ(out.VideoFilters, "pad=320:240:0:30");
}

TEST_F(Builder, FrameSizesNoConversionCanUseAreRefusedWithKeyAndValue) {
  job.ZoomMode = "lbox";
  for (const char* size : {"0x0", "-320x240", "320x-2", "99999x99999", "320x16385"}) {
    Choose({{"paraVideoSize", size}});
    try {
      Build();
      ADD_FAILURE() << size << " was accepted";
    } catch (const TProfileChoiceError& e) {
      EXPECT_NE(std::string(e.what()).find(std::string("paraVideoSize=") + size), std::string::npos) << e.what();
    }
  }
  // Unusual sizes that still work are kept: a part that is no number takes the source's.
  Choose({{"paraVideoSize", "abcx240"}});
  Build();
  EXPECT_EQ(out.FrameSize, "428x240");
  EXPECT_EQ(out.VideoFilters, "pad=1280:240:426:0");
  EXPECT_FALSE(NeedsFrameSizeQuestion(store, 7, src));
}

TEST_F(Builder, OddSizesBecomeEvenInEveryZoomMode) {
  src.Width = 177, src.Height = 99;
  struct Case {
    const char* size;
    const char* zoom;
    const char* frameSize;
    const char* filters;
  } cases[] = {
      {"as source", "full", "176x98", ""},
      {"as source", "lbox", "176x98", "pad=176:98:0:0"},
      {"as source", "pan", "176x98", ""},
      {"321x241", "full", "320x240", ""},
      {"321x241", "lbox", "320x180", "pad=320:240:0:30"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.size) + " " + c.zoom);
    Choose({{"paraVideoSize", c.size}});
    job.ZoomMode = c.zoom;
    Build();
    EXPECT_EQ(out.FrameSize, c.frameSize);
    EXPECT_EQ(out.VideoFilters, c.filters);
  }
}

TEST_F(Builder, SilentSourcesGetASilentTrackOnlyWhereTheContainerNeedsOne) {
  struct Case {
    const char* format;
    int audioStreams;
    const char* audioEncoder;
    bool needed;
  } cases[] = {
      {"psp", 0, "aac", true},    // the PSP's container cannot be written without sound
      {"psp", 1, "aac", false},   // the source's own sound
      {"ipod", 0, "aac", false},  // a container that takes pictures alone
      {"psp", 0, "", false},      // the profile leaves sound out
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.format) + " " + std::to_string(c.audioStreams) + " '" + c.audioEncoder + "'");
    Profile(std::string("Format=") + c.format + "\nFileExt=mp4\n");
    Choose({{"paraAudioEncoder", c.audioEncoder}});
    src.AudioStreamCount = c.audioStreams;
    EXPECT_EQ(NeedsSilentSoundTrack(store, 7, src), c.needed);
  }
  const TInputOptions silence = SilentSoundInput();
  EXPECT_EQ(silence.FileFormat, "lavfi");
}
