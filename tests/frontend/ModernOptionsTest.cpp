// The option builder for the modern profiles, on the delivered profile file: geometry
// (bounds in either orientation, never enlarged, display shape kept, fixed frames),
// frame rate cap, HDR kept or mapped, sound channels, and the rate-control lines.
#include <gtest/gtest.h>

#include "frontend/logic/ConversionOptions.h"
#include "frontend/logic/RateControl.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;
using namespace vemaro;

namespace {

struct TModernFixture : ::testing::Test {
  fs::path dir = test::ScratchDir("modern");
  TProfileStore store{(dir / "settings.ini").string(), (test::BinDir() / "vemaroaviformat.ini").string()};
  TlvFilesRecord job;
  TSourceFacts src;
  TInputOptions in;
  TOutputOptions out;

  void SetUp() override {
    src.VideoStreamCount = src.AudioStreamCount = 1;
    src.Width = 1920;
    src.Height = 1080;
    src.FrameRate = 25;
    src.AudioChannels = 2;
  }
  void Build(int code) {
    in = {};
    out = {};
    BuildConversionOptions(store, code, job, src, in, out);
  }
  bool HasLine(const std::string& line) const {
    return ("\n" + out.ExtOptions + "\n").find("\n" + line + "\n") != std::string::npos;
  }
};

TEST_F(TModernFixture, PictureIsBoundedNeverEnlargedAndKeepsItsShape) {
  struct TCase {
    int code, w, h;
    double aspect;
    const char* frameSize;  // "" when the source's own size stays
  } cases[] = {
      {3004, 1920, 1080, -1, "852x480"},     // 480p bound
      {3002, 1920, 1080, -1, ""},            // at the bound
      {3002, 1080, 1920, -1, ""},            // a vertical clip fits 1080p in its orientation
      {3003, 1080, 1920, -1, "720x1280"},    // and is bounded the same way at 720p
      {3001, 640, 360, -1, ""},              // never enlarged
      {3000, 720, 576, 16.0 / 9, "1024x576"},  // anamorphic: square pixels, shape kept
      {3000, 177, 99, -1, "176x98"},         // odd sizes lose a column and a row
      {3401, 177, 99, -1, ""},               // except for lossless FFV1
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.code) + " " + std::to_string(c.w) + "x" + std::to_string(c.h));
    src.Width = c.w;
    src.Height = c.h;
    src.DisplayAspect = c.aspect;
    Build(c.code);
    EXPECT_EQ(out.FrameSize, c.frameSize);
    EXPECT_TRUE(out.VideoFilters.empty());
    if (*c.frameSize) {
      std::string ratio = c.frameSize;
      ratio[ratio.find('x')] = ':';
      EXPECT_EQ(out.AspectRatio, ratio);
    }
  }
}

TEST_F(TModernFixture, FixedFramesAreFilledAroundThePicture) {
  Build(3200);  // 1080x1920, blurred picture by default
  EXPECT_TRUE(out.FrameSize.empty());
  EXPECT_TRUE(out.AspectRatio.empty());
  EXPECT_NE(out.VideoFilters.find("boxblur"), std::string::npos) << out.VideoFilters;
  EXPECT_NE(out.VideoFilters.find("[front];[blurred][front]overlay=0:656"), std::string::npos) << out.VideoFilters;
  store.SetOverride("paraFit", "Bars");
  Build(3201);
  EXPECT_EQ(out.VideoFilters, "scale=1080:608,setsar=1,pad=1080:1080:0:236");
}

TEST_F(TModernFixture, FrameRateCapPixelFormatFastStartAndTag) {
  src.FrameRate = 120;
  Build(3007);
  EXPECT_EQ(out.FrameRate, "60");
  EXPECT_EQ(out.FileFormat, "mp4");
  EXPECT_EQ(out.VideoCodec, "libx265");
  EXPECT_EQ(out.VideoTag, "hvc1");
  EXPECT_TRUE(HasLine("pix_fmt=yuv420p") && HasLine("movflags=+faststart")) << out.ExtOptions;
  EXPECT_TRUE(HasLine("crf=24") && HasLine("preset=fast")) << out.ExtOptions;
  src.FrameRate = 50;
  Build(3500);  // GIF: at most 15
  EXPECT_EQ(out.FrameRate, "15");
  EXPECT_TRUE(HasLine("pix_fmt=pal8"));
  EXPECT_NE(out.VideoFilters.find("palettegen"), std::string::npos);
  EXPECT_TRUE(out.DisableAudio);
}

TEST_F(TModernFixture, HdrIsKeptOnlyWhereTheProfileSaysSo) {
  src.ColorTransfer = 16;  // PQ
  src.MasteringDisplay = "G(13250,34500)B(7500,3000)R(34000,16000)WP(15635,16450)L(10000000,1)";
  src.ContentLightLevel = "1000,400";
  Build(3301);
  EXPECT_EQ(in.ExtOptions, "notonemap=1");
  EXPECT_TRUE(HasLine("pix_fmt=yuv420p10le") && HasLine("color_trc=smpte2084")) << out.ExtOptions;
  EXPECT_NE(out.ExtOptions.find(":hdr10=1"), std::string::npos);
  EXPECT_NE(out.ExtOptions.find("master-display=" + src.MasteringDisplay), std::string::npos);
  EXPECT_NE(out.ExtOptions.find("max-cll=1000,400"), std::string::npos);
  src.ColorTransfer = 18;  // HLG: tags, no HDR10 metadata
  Build(3301);
  EXPECT_TRUE(HasLine("color_trc=arib-std-b67"));
  EXPECT_EQ(out.ExtOptions.find("hdr10=1"), std::string::npos);
  Build(3007);  // a delivery profile: the engine maps it to SDR
  EXPECT_TRUE(in.ExtOptions.empty());
  EXPECT_TRUE(HasLine("pix_fmt=yuv420p"));
}

TEST_F(TModernFixture, SoundIsStereoForTheWebAndKeeps51ForTv) {
  src.AudioChannels = 8;
  Build(3000);
  EXPECT_EQ(out.AudioChannels, 2);
  EXPECT_EQ(out.AudioCodec, "aac");
  EXPECT_EQ(out.AudioBitrate, 160000);
  Build(3300);
  EXPECT_EQ(out.AudioChannels, 6);
  src.AudioChannels = 6;
  Build(3300);
  EXPECT_EQ(out.AudioChannels, -1);
  Build(3602);  // FLAC: audio only, the source's channels
  EXPECT_TRUE(out.DisableVideo);
  EXPECT_EQ(in.ExtOptions, "vn=1");
  EXPECT_EQ(out.AudioCodec, "flac");
  Build(3604);  // MP3 VBR level 2
  EXPECT_TRUE(HasLine("aq=2"));
  EXPECT_EQ(out.AudioBitrate, -1);
}

TEST(RateControl, EncoderLinesForModesAndSpeeds) {
  TRateControl quality;
  quality.Quality = 31;
  quality.HasSpeed = true;
  quality.Speed = TSpeed::Faster;
  auto vp9 = VideoRateOptions("libvpx-vp9", quality);
  EXPECT_EQ(vp9.Lines, (std::vector<std::string>{"crf=31", "cpu-used=6", "deadline=good", "row-mt=1"}));
  EXPECT_EQ(vp9.Bitrate, 0);  // constant quality needs no bit rate
  quality.Speed = TSpeed::Smaller;
  EXPECT_EQ(VideoRateOptions("libsvtav1", quality).Lines, (std::vector<std::string>{"crf=31", "preset=5"}));
  TRateControl bitrate;
  bitrate.Mode = TRateMode::Bitrate;
  bitrate.BitrateKbit = 2500;
  auto x264 = VideoRateOptions("libx264", bitrate);
  EXPECT_TRUE(x264.Lines.empty());
  EXPECT_EQ(x264.Bitrate, 2500000);
  EXPECT_FALSE(SupportsTwoPasses("libsvtav1"));

  // Pass options: x265 keeps them in its one parameter option.
  EXPECT_EQ(AddPassOptions("crf=1\nx265-params=log-level=error", "libx265", 1, "/t/p"),
            "crf=1\nx265-params=log-level=error:pass=1:stats=/t/p.x265.log");
  EXPECT_EQ(AddPassOptions("", "libx264", 2, "/t/p"), "pass=2\npasslogfile=/t/p\nstats=/t/p.x264.log");
  EXPECT_EQ(AddPassOptions("a=1", "libvpx-vp9", 1, "/t/p"), "a=1\npass=1\npasslogfile=/t/p");
}

}  // namespace
