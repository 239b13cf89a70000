// Subtitles drawn by the player: the chosen text subtitles show on the picture while
// they are due, after exact seeks too, and nothing is drawn when none is chosen.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "PlayerTestSupport.h"
#include "player/MediaPlayer.h"
#include "support/TestSupport.h"

namespace vemaro {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct TSubtitledClip {
  std::filesystem::path Movie;  // 3 s of flat grey with one SRT track (stream 1)
  std::filesystem::path Srt;    // the same subtitle as a file
};

// "SUBTITLE" from 0.9 s to 2.0 s; key frames every second, so a seek to 1.5 s reads
// on from the key frame at 1 s, after the subtitle's packet.
const TSubtitledClip& Clip() {
  static const TSubtitledClip clip = [] {
    const auto dir = test::ScratchDir("subtitles");
    TSubtitledClip c{dir / "grey_sub.mkv", dir / "sub.srt"};
    std::ofstream(c.Srt) << "1\n00:00:00,900 --> 00:00:02,000\nSUBTITLE\n";
    const auto made = test::RunCommand({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                                        "color=c=gray:s=320x240:r=25:d=3", "-i", c.Srt.string(), "-c:v", "libx264",
                                        "-preset", "ultrafast", "-g", "25", "-pix_fmt", "yuv420p", "-c:s", "srt",
                                        c.Movie.string()});
    EXPECT_EQ(made.exitCode, 0) << made.err;
    return c;
  }();
  return clip;
}

// Pixels of the lower half that stand out from the flat grey: the subtitle's glyphs.
int TextPixels(const test::TShownPicture& p) {
  int count = 0;
  for (int y = p.Height / 2; y < p.Height; ++y)
    for (int x = 0; x < p.Width; ++x)
      if (std::abs(int(p.Luma[size_t(y * p.Width + x)]) - int(p.Luma[0])) > 40) ++count;
  return count;
}

class SubtitleTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(player.LoadLibraries("")) << player.LastErrMsg(); }
  test::TRecordingOutput output{320, 240};
  TMediaPlayer player;
};

TEST_F(SubtitleTest, TextSubtitleShowsWhileDueWhilePlaying) {
  ASSERT_TRUE(player.Open(Clip().Movie.string(), &output, false)) << player.LastErrMsg();
  const auto deadline = Clock::now() + 20s;
  while (player.Status().Open && Clock::now() < deadline && (output.Count() == 0 || output.Shown().back().PTS < 2'600'000))
    std::this_thread::sleep_for(20ms);
  player.Stop(true);
  int due = 0;
  for (const auto& p : output.Shown()) {
    SCOPED_TRACE(p.PTS);
    if (p.PTS >= 940'000 && p.PTS <= 1'960'000) {
      EXPECT_GT(TextPixels(p), 100);
      ++due;
    } else if (p.PTS < 860'000 || p.PTS > 2'040'000) {
      EXPECT_EQ(TextPixels(p), 0);
    }
  }
  EXPECT_GT(due, 10) << "the pictures of the subtitle's second were shown";
}

// Opened paused and sought at once: the picture held afterwards is the one at the
// target, and a subtitle read after it was shown (the look-back after the seek may
// finish later) is drawn on it.
TEST_F(SubtitleTest, ChosenSubtitlesShowAfterAnExactSeek) {
  struct Case {
    const char* what;
    int32_t stream;
    bool file;
    int64_t target;
    bool shown;
  };
  const Case cases[] = {
      {"the file's track", 1, false, 1'500'000, true},  {"the file's track", 1, false, 2'500'000, false},
      {"the player's pick", kStreamAuto, false, 1'200'000, true},
      // No track of the file's own, as the preview asks for a subtitle file: only the
      // file can put the line on the picture.
      {"a subtitle file", kStreamNone, true, 1'500'000, true}, {"a subtitle file", kStreamNone, true, 500'000, false},
      {"none", kStreamNone, false, 1'500'000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.what) + " at " + std::to_string(c.target));
    test::TRecordingOutput out(320, 240);
    TMediaPlayer p;
    p.SetSubtitleStream(c.stream);
    p.SetSubtitleFile(c.file ? Clip().Srt.string() : "");
    ASSERT_TRUE(p.Open(Clip().Movie.string(), &out, true)) << p.LastErrMsg();
    p.Seek(kSeekAnyFrame, true, c.target);
    // The picture on screen now: the last one the output was given.
    const auto held = [&](bool withText) {
      const auto shown = out.Shown();
      return !shown.empty() && std::llabs(shown.back().PTS - c.target) <= 20'000 &&
             (!withText || TextPixels(shown.back()) > 100);
    };
    // Wait for the subtitle to be drawn, or (when none is due) give it the time it
    // would take.
    const auto deadline = Clock::now() + (c.shown ? 5s : 500ms);
    while (Clock::now() < deadline && !held(c.shown)) std::this_thread::sleep_for(10ms);
    if (!c.shown) std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(held(false)) << "the picture at the target is held";
    EXPECT_EQ(held(true), c.shown);
    p.Stop(true);
  }
}

}  // namespace
}  // namespace vemaro
