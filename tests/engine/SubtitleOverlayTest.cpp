// Picture subtitles turned into overlay pictures: an event shows from its start until
// its end or the next event's start, a stream's canvas is scaled to the video's, the
// forced-only overlay keeps only forced rectangles, and a picture is made only when
// the event due changes.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/transcode/SubtitleOverlay.h"

using namespace vemaro;

namespace {

// One opaque white rectangle (w x h at x, y) shown from startMs for durationMs (0: until
// the next event), on the stream's timeline in microseconds.
struct TTestEvent {
  int64_t startMs;
  uint32_t durationMs;
  int x, y, w, h;
  bool forced = false;
};

void AddEvent(TSubtitleOverlay& overlay, const TTestEvent& e, int trackWidth, int trackHeight) {
  std::vector<uint8_t> pixels(size_t(e.w) * size_t(e.h), 1);
  uint32_t palette[2] = {0x00000000, 0xffffffff};
  AVSubtitleRect rect{};
  AVSubtitleRect* rects[1] = {&rect};
  rect.type = SUBTITLE_BITMAP;
  rect.x = e.x, rect.y = e.y, rect.w = e.w, rect.h = e.h, rect.nb_colors = 2;
  rect.data[0] = pixels.data();
  rect.linesize[0] = e.w;
  rect.data[1] = reinterpret_cast<uint8_t*>(palette);
  rect.flags = e.forced ? AV_SUBTITLE_FLAG_FORCED : 0;
  AVSubtitle sub{};
  sub.num_rects = 1;
  sub.rects = rects;
  sub.pts = e.startMs * 1000;
  sub.end_display_time = e.durationMs;
  overlay.Add(sub, trackWidth, trackHeight);
}

// The alpha of the picture at (x, y).
int AlphaAt(const AVFrame* picture, int x, int y) { return picture->data[3][y * picture->linesize[3] + x]; }

}  // namespace

TEST(SubtitleOverlay, ShowsEachEventWhileItIsDue) {
  TSubtitleOverlay overlay(false);
  overlay.SetCanvas(64, 48, SubtitleOverlayFormat(AV_PIX_FMT_YUV420P));
  // Open-ended at 1 s (replaced by the next at 2 s), 2 s for 0.5 s, open-ended at 4 s.
  AddEvent(overlay, {1000, 0, 0, 0, 16, 8}, 64, 48);
  AddEvent(overlay, {2000, 500, 32, 32, 16, 8}, 64, 48);
  AddEvent(overlay, {4000, 0, 0, 0, 16, 8}, 64, 48);
  const struct {
    int64_t ms;
    bool first, second;  // the areas of the two rectangles
  } cases[] = {{0, false, false},    {999, false, false},  {1000, true, false}, {1900, true, false},
               {2000, false, true},  {2400, false, true},  {2500, false, false}, {3999, false, false},
               {4000, true, false},  {60000, true, false}};
  for (const auto& c : cases) {
    const AVFrame* picture = overlay.PictureAt(c.ms * 1000);
    ASSERT_EQ(picture->width, 64);
    EXPECT_EQ(picture->pts, c.ms * 1000);
    EXPECT_EQ(AlphaAt(picture, 8, 4) > 200, c.first) << c.ms << " ms";
    EXPECT_EQ(AlphaAt(picture, 40, 36) > 200, c.second) << c.ms << " ms";
    EXPECT_EQ(AlphaAt(picture, 40, 4), 0) << c.ms << " ms: nothing where no rectangle is";
  }
  // Blank, first, second, first again (a new event): four pictures for ten frames.
  EXPECT_EQ(overlay.PicturesMade(), 4);
}

TEST(SubtitleOverlay, ScalesTheStreamsCanvasAndKeepsForcedRectanglesOnly) {
  TSubtitleOverlay overlay(true);
  overlay.SetCanvas(320, 240, SubtitleOverlayFormat(AV_PIX_FMT_YUV420P10));
  // On a 160x120 canvas: the forced one at (40, 40) shows at (80, 80) on the video's.
  AddEvent(overlay, {0, 1000, 40, 40, 20, 10, true}, 160, 120);
  AddEvent(overlay, {1000, 1000, 40, 40, 20, 10, false}, 160, 120);
  const AVFrame* forced = overlay.PictureAt(500000);
  EXPECT_EQ(forced->format, AV_PIX_FMT_YUVA420P10);
  const auto alpha10 = [](const AVFrame* p, int x, int y) {
    uint16_t v;
    std::memcpy(&v, p->data[3] + y * p->linesize[3] + x * 2, 2);
    return int(v);
  };
  EXPECT_GT(alpha10(forced, 100, 90), 900) << "the middle of the scaled rectangle";
  EXPECT_EQ(alpha10(forced, 50, 50), 0) << "where the canvas put it before scaling";
  EXPECT_EQ(alpha10(overlay.PictureAt(1500000), 100, 90), 0) << "an unforced event clears the picture";
}
