// The player over real files with the dummy sound driver and a recording output.
#include "player/MediaPlayer.h"

#include <gtest/gtest.h>

#include <deque>
#include <thread>

#include "PlayerTestSupport.h"
#include "engine/core/MainThread.h"
#include "player/DisplayLayout.h"
#include "player/PlayerNotifications.h"
#include "support/TestSupport.h"

namespace vemaro {
namespace {

using namespace std::chrono_literals;
using test::Fixture;
using test::TPlayerEvents;
using test::TRecordingOutput;
using Clock = std::chrono::steady_clock;

// Waits until pred holds or the deadline passes; the result of pred.
template <class Pred>
bool WaitUntil(Pred pred, std::chrono::milliseconds timeout = 10s) {
  // Checks pred before looking at the clock, so a zero timeout still tests it once; a false result
  // means the deadline passed with pred still false. It polls every 5 ms.
  const auto deadline = Clock::now() + timeout;
  while (!pred()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// Each test gets a fresh player with its libraries loaded from the default place. The event
// recorder is attached before any Open, so the first reported state is captured.
class PlayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(player.LoadLibraries("")) << player.LastErrMsg();
    events.Attach(player);
  }
  // Waiting for a few pictures, three by default, proves playback has really started before the
  // test goes on.
  void OpenAndWaitForPictures(const std::string& file, size_t pictures = 3) {
    ASSERT_TRUE(player.Open(file, &output, false)) << player.LastErrMsg();
    ASSERT_TRUE(WaitUntil([&] { return output.Count() >= pictures; }));
  }

  TRecordingOutput output{320, 240};
  TPlayerEvents events;
  TMediaPlayer player;  // destroyed first: its handlers use the two above
};

TEST_F(PlayerTest, PlaysInRealTimeWithPicturesOnTheSoundClock) {
  const auto clip = test::FlashBeepClip(3);
  const auto started = Clock::now();
  ASSERT_TRUE(player.Open(clip.string(), &output, false)) << player.LastErrMsg();
  ASSERT_TRUE(events.WaitFor(psEnd));
  // Wall-clock seconds from Open to the end of a 3 s clip; a player faster than real time would
  // finish under 2.9.
  const double wall = std::chrono::duration<double>(Clock::now() - started).count();
  // Loose bounds: the machine may be busy. They still catch a player that races,
  // stalls or lets pictures drift away from the sound.
  EXPECT_GT(wall, 2.9);
  EXPECT_LT(wall, 6.0);
  const TPlaybackStats stats = player.Stats();
  EXPECT_GE(stats.Shown, 50) << "of 75 pictures";
  // Guards the division below: AvDiffSum over Shown is the mean picture-to-sound gap per shown
  // picture.
  ASSERT_GT(stats.Shown, 0);
  EXPECT_LT(stats.AvDiffSum / double(stats.Shown), 0.08);
  const auto positions = events.Positions();
  ASSERT_FALSE(positions.empty());
  EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end()));
  // Positions are in microseconds: the last report must be within 0.15 s of the clip's 3 s end.
  EXPECT_NEAR(double(positions.back()), 3e6, 1.5e5);
  // A waited stop reports Paused at once, but psStop is delivered later through the events. The
  // output must also have been cleared at least once.
  player.Stop(true);
  EXPECT_TRUE(player.Paused());
  ASSERT_TRUE(events.WaitFor(psStop, 5s));
  EXPECT_EQ(events.States().back(), psStop);
  EXPECT_GE(output.Cleared(), 1);
}

// Each case uses its own player, so earlier cases leave no state behind. A repeated or redundant
// request reports nothing: the second pause in "PP", resume while playing in "R", and the second
// step in "PSS" add no state.
TEST_F(PlayerTest, PauseResumeAndStepReportEachStateOnce) {
  struct Case {
    std::string ops;  // P pause, R resume, S step
    std::vector<TPlayState> reported;
  };
  const Case cases[] = {
      {"PP", {psPlay, psPause}},
      {"R", {psPlay}},
      {"PR", {psPlay, psPause, psResume}},
      {"PSS", {psPlay, psPause, psStep}},
  };
  const auto clip = test::FlashBeepClip(3);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ops);
    TRecordingOutput out(320, 240);
    TPlayerEvents seen;
    TMediaPlayer p;
    seen.Attach(p);
    ASSERT_TRUE(p.Open(clip.string(), &out, false));
    ASSERT_TRUE(WaitUntil([&] { return out.Count() >= 3; }));
    for (char op : c.ops) {
      const size_t before = out.Count();
      if (op == 'P') p.Pause();
      if (op == 'R') p.Resume();
      if (op == 'S') p.Step();
      // 300 ms lets the player act on the request before the picture count and the paused flag are
      // checked.
      std::this_thread::sleep_for(300ms);
      if (op == 'S') {
        EXPECT_EQ(out.Count(), before + 1) << "one step shows one picture";
      }
      // Pause and step both leave the player paused. Only resume clears it, and that includes "R"
      // while already playing.
      EXPECT_EQ(p.Paused(), op != 'R');
    }
    p.Stop(true);
    // Every case ends with Stop, so psStop always closes the expected sequence.
    auto expected = c.reported;
    expected.push_back(psStop);
    ASSERT_TRUE(seen.WaitFor(psStop));
    EXPECT_EQ(seen.States(), expected);
  }
}

TEST_F(PlayerTest, SeekWithWaitBeyondTheDurationLandsAtTheEnd) {
  OpenAndWaitForPictures(Fixture("h264_aac.mp4").string());
  // Flags 0 with wait, aimed 60 s into a fixture about 2 s long. The player clamps to the end and
  // reports psEnd, with the position within 0.12 s of 2 s.
  player.Seek(0, true, 60'000'000);
  ASSERT_TRUE(events.WaitFor(psEnd, 5s));
  EXPECT_NEAR(double(player.Position()), 2e6, 1.2e5);
}

// With key frames at 0, 1, 2 and 3 s, a key-frame seek to 2.6 s may show anything from the 2.0 s
// key frame up to the target. An any-frame seek must land within one 40 ms picture of 2.6 s. A
// key-frame seek to 0.5 s shows the picture at 0.
TEST_F(PlayerTest, SeekLandsOnTheKeyFrameOrExactlyOnTheTarget) {
  // One key frame every 25 pictures (1 s).
  const auto file = test::ScratchDir("seek") / "gop25.mp4";
  const auto made = test::RunCommand({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                                      "testsrc=s=160x120:r=25:d=4", "-c:v", "libx264", "-g", "25",
                                      "-keyint_min", "25", "-sc_threshold", "0", "-preset", "ultrafast",
                                      file.string()});
  ASSERT_EQ(made.exitCode, 0) << made.err;
  struct Case {
    uint8_t flags;
    int64_t target, lowest, highest;
  };
  // The file's first picture is at time 0, and a key-frame seek into the first second
  // shows it with that time.
  const Case cases[] = {{kSeekKeyFrame, 2'600'000, 2'000'000, 2'600'000},
                        {kSeekAnyFrame, 2'600'000, 2'560'000, 2'640'000},
                        {kSeekKeyFrame, 500'000, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.flags));
    TRecordingOutput out(160, 120);
    TMediaPlayer p;
    ASSERT_TRUE(p.Open(file.string(), &out, false));
    ASSERT_TRUE(WaitUntil([&] { return out.Count() >= 2; }));
    // Pausing and settling for 200 ms makes the picture count stable, so shown[before] is the
    // first picture after the seek.
    p.Pause();
    std::this_thread::sleep_for(200ms);
    const size_t before = out.Count();
    const auto asked = Clock::now();
    p.Seek(c.flags, true, c.target);
    // Even a waited seek must return within a second; the picture it produces may arrive later.
    EXPECT_LT(Clock::now() - asked, 1s);
    ASSERT_TRUE(WaitUntil([&] { return out.Count() > before; }, 3s)) << "a paused seek shows the new picture";
    const auto shown = out.Shown();
    EXPECT_GE(shown[before].PTS, c.lowest);
    EXPECT_LE(shown[before].PTS, c.highest);
    EXPECT_TRUE(p.Paused());
  }
}

// An output that takes its time over each picture, as a busy machine does: the player
// falls behind the sound and drops pictures to catch up.
class TSlowOutput : public TRecordingOutput {
 public:
  using TRecordingOutput::TRecordingOutput;
  // At 25 pictures per second each picture lasts 40 ms. Taking 120 ms per picture lets at most
  // about eight through per second, so the player must drop pictures.
  void ShowPicture(const TVideoPicture& p, const TDisplayRect& rect, int areaWidth, int areaHeight) override {
    std::this_thread::sleep_for(120ms);
    TRecordingOutput::ShowPicture(p, rect, areaWidth, areaHeight);
  }
};

TEST_F(PlayerTest, PlayRangeStopsOrLoops) {
  const auto clip = test::FlashBeepClip(3);
  for (bool slow : {false, true})
    for (int action : {1, 2}) {
      SCOPED_TRACE(testing::Message() << "action " << action << (slow ? ", slow output" : ""));
      TRecordingOutput fast(320, 240);
      TSlowOutput sluggish(320, 240);
      // Both outputs are built each round; the reference picks the one this round plays into.
      TRecordingOutput& out = slow ? sluggish : fast;
      TPlayerEvents seen;
      TMediaPlayer p;
      seen.Attach(p);
      // The range is 0.5 s to 1.0 s. End action 1 is expected to stop there and 2 to play the
      // range again.
      p.SetStartPosition(500'000);
      p.SetPlayLength(500'000);
      p.SetEndAction(action);
      ASSERT_TRUE(p.Open(clip.string(), &out, false));
      // A wrap: a picture earlier than the one before it, the range playing again.
      const auto wraps = [&] {
        const auto shown = out.Shown();
        int n = 0;
        // Adds one for each neighbouring pair whose time goes backwards; the bool converts to 0 or
        // 1.
        for (size_t i = 1; i < shown.size(); ++i) n += shown[i].PTS < shown[i - 1].PTS;
        return n;
      };
      if (action == 1) {
        ASSERT_TRUE(seen.WaitFor(psStop, 5s));
      } else {
        EXPECT_TRUE(WaitUntil([&] { return wraps() >= 2; })) << "the range plays again";
        // A zero wait only asks whether psStop has already been seen: a looping range must never
        // stop.
        EXPECT_FALSE(seen.WaitFor(psStop, 0ms));
      }
      const auto shown = out.Shown();
      ASSERT_FALSE(shown.empty());
      // 480 ms leaves half a picture's slack before the 0.5 s start.
      EXPECT_GE(shown.front().PTS, 480'000);
      // The range ends at 1.0 s: no picture past it is shown, also when pictures are
      // dropped to keep up with the sound.
      for (const auto& s : shown) EXPECT_LE(s.PTS, 1'000'000);
    }
}

TEST_F(PlayerTest, TruncatedFilePlaysToTheBreakAndReportsItsEnd) {
  // One picture is enough here, since the file breaks off early.
  OpenAndWaitForPictures(Fixture("truncated.ts").string(), 1);
  ASSERT_TRUE(events.WaitFor(psEnd));
  const auto states = events.States();
  EXPECT_EQ(std::count(states.begin(), states.end(), psEnd), 1);
  EXPECT_EQ(std::count(states.begin(), states.end(), psStop), 0) << "playback stays open at the end";
}

TEST_F(PlayerTest, AudioOnlyFileShowsTheWaveformAndReportsItsPosition) {
  int32_t width = 0, height = 0;
  int64_t duration = 0;
  // The last two reference parameters are left untouched; only duration and size are captured.
  player.SetOnFileOpen([&](TCustomPlayer*, int64_t d, int32_t w, int32_t h, int32_t&, int32_t&) {
    duration = d;
    width = w;
    height = h;
  });
  ASSERT_TRUE(player.Open(Fixture("audio_only.mp3").string(), &output, false)) << player.LastErrMsg();
  // An audio-only file reports -1 for both sides. Its pictures are a drawn waveform in BGR24 that
  // spans the whole 320-wide output.
  EXPECT_EQ(width, -1);
  EXPECT_EQ(height, -1);
  ASSERT_TRUE(events.WaitFor(psEnd));
  const auto shown = output.Shown();
  ASSERT_GT(shown.size(), 20u);
  for (const auto& s : shown) EXPECT_EQ(s.Format, pfBGR24);
  EXPECT_EQ(shown.back().Rect.Width, 320);
  const auto positions = events.Positions();
  ASSERT_GT(positions.size(), 10u);
  // The final position equals the duration given at open, not just something close to it.
  EXPECT_EQ(positions.back(), duration);
}

TEST_F(PlayerTest, FilesThatCannotBePlayedFailToOpenWithTheirReason) {
  const std::string missing = (test::ScratchDir("missing") / "none.mp4").string();
  for (const std::string& file : {Fixture("empty.mp4").string(), missing}) {
    SCOPED_TRACE(file);
    EXPECT_FALSE(player.Open(file, &output, false));
    // rfind with start 0 matches only at the start, so the message must begin with the file path
    // and ": ".
    EXPECT_EQ(player.LastErrMsg().rfind(file + ": ", 0), 0u) << player.LastErrMsg();
    EXPECT_TRUE(player.Paused());
  }
  std::this_thread::sleep_for(100ms);
  // The 100 ms pause gives any stray state time to arrive before checking that none came.
  EXPECT_TRUE(events.States().empty()) << "a failed Open reports nothing";
}

// 720×576 with sample aspect 16/15 is 768×576 on screen, which is 4:3. It fills the 640×480 area
// exactly, with no bars.
TEST_F(PlayerTest, PictureWithSampleAspectIsDrawnInItsDisplayAspect) {
  const auto file = test::ScratchDir("sar") / "pal.mkv";
  const auto made = test::RunCommand({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                                      "testsrc=s=720x576:r=25:d=1,setsar=16/15", "-c:v", "mpeg4", file.string()});
  ASSERT_EQ(made.exitCode, 0) << made.err;
  TRecordingOutput area(640, 480);
  ASSERT_TRUE(player.Open(file.string(), &area, false));
  ASSERT_TRUE(WaitUntil([&] { return area.Count() >= 1; }));
  const auto shown = area.Shown().front();
  EXPECT_EQ(shown.Width, 720);
  EXPECT_EQ(shown.Height, 576);
  EXPECT_EQ(shown.Rect.Width, 640);
  EXPECT_EQ(shown.Rect.Height, 480);
  EXPECT_EQ(shown.Rect.Left, 0);
  EXPECT_EQ(shown.Rect.Top, 0);
  player.Stop(true);
}

TEST(DisplayLayoutTest, AspectAndCentring) {
  struct Case {
    float aspectRatio;
    int w, h, sarNum, sarDen, areaW, areaH;
    TDisplayRect expected;
  };
  // Aspect 0 takes the picture's own shape. For 320×240 in 800×400 the height limits, the width
  // comes out at 532, and the left margin is (800−532)/2 = 134. A given 16/9 overrides 4:3: 640
  // wide is 360 high, top (480−360)/2 = 60. Portrait 240×320 in 640×480 becomes 360×480 at left
  // 140.
  const Case cases[] = {
      {0, 720, 576, 16, 15, 640, 480, {0, 0, 640, 480}},
      {0, 320, 240, 0, 0, 800, 400, {134, 0, 532, 400}},     // missing sample aspect counts as 1
      {16.0f / 9, 320, 240, 1, 1, 640, 480, {0, 60, 640, 360}},
      {-1, 320, 240, 1, 1, 500, 300, {0, 0, 500, 300}},      // fills the area
      {0, 240, 320, 1, 1, 640, 480, {140, 0, 360, 480}},
  };
  for (const Case& c : cases) {
    const double aspect = DisplayAspect(c.aspectRatio, c.w, c.h, c.sarNum, c.sarDen, c.areaW, c.areaH);
    const TDisplayRect r = LayoutPicture(aspect, c.areaW, c.areaH);
    EXPECT_EQ(r.Left, c.expected.Left) << c.w << "x" << c.h;
    EXPECT_EQ(r.Top, c.expected.Top) << c.w << "x" << c.h;
    EXPECT_EQ(r.Width, c.expected.Width) << c.w << "x" << c.h;
    EXPECT_EQ(r.Height, c.expected.Height) << c.w << "x" << c.h;
  }
}

TEST(PlayerNotificationsTest, PositionsCollapseToTheNewestAndStatesAreKept) {
  TPlayerNotifications ring;
  // Ten position posts collapse into one entry that keeps the newest time, 9.
  for (int i = 0; i < 10; ++i) ring.Post({nkPosition, psPlay, i});
  EXPECT_EQ(ring.Count(), 1);
  EXPECT_EQ(ring.Take(0ms)->Time, 9);

  ring.Post({nkState, psPause, 0});
  ring.Post({nkState, psResume, 0});
  ring.Post({nkPosition, psPlay, 5});
  EXPECT_EQ(ring.Count(), 3);
  EXPECT_EQ(ring.Take(0ms)->State, psPause);
  EXPECT_EQ(ring.Take(0ms)->State, psResume);
  EXPECT_EQ(ring.Take(0ms)->Time, 5);
  // Take with a zero wait gives an empty result when nothing is queued.
  EXPECT_FALSE(ring.Take(0ms));

  // A full ring gives up its oldest position before any state.
  ring.Post({nkPosition, psPlay, 1});
  // One position plus ten states is eleven posts, yet ten remain. The dropped one is the position,
  // so a state comes out first.
  for (int i = 0; i < 9; ++i) ring.Post({nkState, psStep, 0});
  ring.Post({nkState, psStop, 0});
  EXPECT_EQ(ring.Count(), 10);
  EXPECT_EQ(ring.Take(0ms)->Kind, nkState);
}

// Delivers calls on the test's thread, as the Qt front end does on its GUI thread.
class TTestDispatcher : public TMainThreadDispatcher {
 public:
  bool IsMainThread() const override { return std::this_thread::get_id() == main_; }
  // Queues a wrapper that marks done and waits up to 20 s for Pump to run it. The flag is shared,
  // so the wrapper never writes to this frame's stack after the wait ends.
  void RunBlocking(const std::function<void()>& call) override {
    auto done = std::make_shared<bool>(false);
    std::unique_lock lock(mutex_);
    calls_.push_back([call, done] { call(); *done = true; });
    changed_.notify_all();
    changed_.wait_for(lock, 20s, [&] { return *done; });
  }
  // The lock is released while each call runs, so a call may queue more work or a worker may
  // enqueue meanwhile. The notify after each call wakes the RunBlocking that queued it.
  void Pump() override {
    std::unique_lock lock(mutex_);
    while (!calls_.empty()) {
      auto call = std::move(calls_.front());
      calls_.pop_front();
      lock.unlock();
      call();
      lock.lock();
      changed_.notify_all();
    }
  }

 private:
  // Set when the dispatcher is built, so the test's own thread counts as the main thread.
  std::thread::id main_ = std::this_thread::get_id();
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> calls_;
};

// The player thread waits in RunBlocking for this handler while the handler itself stops the
// player with a wait. The test passes only if that nesting neither deadlocks nor leaves the player
// running. The stopped flag makes only the first position report act.
TEST_F(PlayerTest, StopWithWaitCompletesInsideAnOnPositionHandler) {
  TTestDispatcher dispatcher;
  InstallMainThreadDispatcher(&dispatcher);
  bool stopped = false, handlerOnMain = false;
  player.SetOnPosition([&](TCustomPlayer* sender, int64_t) {
    if (stopped) return;
    handlerOnMain = IsMainThread();
    sender->Stop(true);
    stopped = true;
  });
  ASSERT_TRUE(player.Open(test::FlashBeepClip(3).string(), &output, false));
  const auto deadline = Clock::now() + 10s;
  // Nothing pumps the dispatcher except this loop, so handlers run only here, on the test's
  // thread.
  while (!stopped && Clock::now() < deadline) {
    dispatcher.Pump();
    std::this_thread::sleep_for(2ms);
  }
  EXPECT_TRUE(stopped);
  EXPECT_TRUE(handlerOnMain);
  EXPECT_TRUE(player.Paused());
  // psStop still comes through the main thread.
  while (!events.WaitFor(psStop, 0ms) && Clock::now() < deadline) {
    dispatcher.Pump();
    std::this_thread::sleep_for(2ms);
  }
  EXPECT_TRUE(events.WaitFor(psStop, 0ms));
  // Uninstalled before the local dispatcher goes out of scope.
  InstallMainThreadDispatcher(nullptr);
}

}  // namespace
}  // namespace vemaro

namespace vemaro {
namespace {

TEST_F(PlayerTest, RotatedVideoIsShownUpright) {
  const auto dir = test::ScratchDir("rotated");
  const auto plain = dir / "plain.mp4", rotated = dir / "rotated.mp4";
  auto made = test::RunCommand({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                                "testsrc=s=320x240:r=25:d=1", "-c:v", "libx264", "-preset", "ultrafast",
                                plain.string()});
  ASSERT_EQ(made.exitCode, 0) << made.err;
  // Copies the stream unchanged and only adds rotation metadata of 90.
  made = test::RunCommand({"ffmpeg", "-nostdin", "-v", "error", "-i", plain.string(), "-c", "copy",
                           "-metadata:s:v:0", "rotate=90", rotated.string()});
  ASSERT_EQ(made.exitCode, 0) << made.err;
  TRecordingOutput area(480, 480);
  ASSERT_TRUE(player.Open(rotated.string(), &area, false)) << player.LastErrMsg();
  ASSERT_TRUE(WaitUntil([&] { return area.Count() >= 1; }));
  const auto shown = area.Shown().front();
  // The picture reaches the output already turned, 240×320. In a 480×480 area that 3:4 shape is
  // 360×480.
  EXPECT_EQ(shown.Width, 240);
  EXPECT_EQ(shown.Height, 320);
  EXPECT_EQ(shown.Rect.Width, 360);
  EXPECT_EQ(shown.Rect.Height, 480);
  player.Stop(true);
}

}  // namespace
}  // namespace vemaro
