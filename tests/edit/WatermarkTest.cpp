/*
 * Checks the watermark pieces on small frames. These are whole-second time windows, BlendBitmap's
 * weighted mix and clipping, text items drawn by TWatermarkCompositor, and image items read from
 * BMP files and read again when the file changes. It also checks the error that a bad image file
 * raises. Frames use three bytes per pixel in blue, green, red order. Many expected values are 254
 * rather than 255: at alpha 255 the frame keeps weight 1, so a 255 source on a 0 frame gives 65025
 * >> 8 = 254.
 */
#include <gtest/gtest.h>

#include <QtGui/QImage>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "edit/BitmapImage.h"
#include "edit/WatermarkCompositor.h"
#include "engine/core/MediaException.h"
#include "support/TestSupport.h"

using namespace vemaro;

namespace {

// Writes only the width * 3 pixel bytes of each row and leaves the padding as it is.
void Fill(TBitmap& b, uint8_t blue, uint8_t green, uint8_t red) {
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) {
      uint8_t* p = b.Row(y) + x * 3;
      p[0] = blue, p[1] = green, p[2] = red;
    }
}

// The bytes vary along each row and down the rows, wrapping at 256, so a drawn pixel shows up as a
// change against the copy taken before.
void FillGradient(TBitmap& b) {
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width() * 3; ++x) b.Row(y)[x] = uint8_t(x * 7 + y * 13);
}

const uint8_t* Px(const TBitmap& b, int x, int y) { return b.Row(y) + x * 3; }

std::vector<uint8_t> Bytes(const TBitmap& b) {
  return std::vector<uint8_t>(b.Bits(), b.Bits() + size_t(b.Stride()) * b.Height());
}

// Writes a solid BMP file of the given size and colour.
void WriteBmp(const std::filesystem::path& file, int w, int h, QColor color) {
  QImage image(w, h, QImage::Format_RGB888);
  image.fill(color);
  ASSERT_TRUE(image.save(QString::fromStdString(file.string()), "BMP"));
}

}  // namespace

// SecondOfPts turns microseconds into a whole second. An item shows from StartSec through EndSec
// inclusive, so 12.9 s counts as second 12 and lies inside 5..12. A start after the end shows at
// no second.
TEST(Watermark, TimeWindowInWholeSeconds) {
  TWmRec item;
  item.StartSec = 0, item.EndSec = 0;
  EXPECT_TRUE(IsShownAt(item, SecondOfPts(0)));
  EXPECT_TRUE(IsShownAt(item, SecondOfPts(999999)));
  EXPECT_TRUE(IsShownAt(item, SecondOfPts(-500000))) << "-0.5 s is second 0";
  EXPECT_FALSE(IsShownAt(item, SecondOfPts(1000000)));
  EXPECT_EQ(SecondOfPts(59999999), 59);
  EXPECT_EQ(SecondOfPts(60000000), 60);
  item.StartSec = 5, item.EndSec = 12;
  EXPECT_TRUE(IsShownAt(item, SecondOfPts(12900000)));
  item.StartSec = 3, item.EndSec = 2;
  for (int s = 0; s < 5; ++s) EXPECT_FALSE(IsShownAt(item, s));
}

// Each case blends a source of blue 255 and red 40 onto a 320x240 frame at alpha 125 and names the
// only part of the frame that may change. Every pixel outside that part must keep 0, 100, 200.
TEST(Watermark, BlendRoundingAndClipping) {
  struct Case {
    int srcW, srcH, x, y;
    int firstX, firstY, cols, rows;  // destination rectangle expected to change
  };
  const Case cases[] = {
      {50, 10, 300, 0, 300, 0, 20, 10},      // 50 wide at x = 300 on 320: 20 columns
      {10, 20, 0, -5, 0, 0, 10, 15},         // top row -5: the first five rows dropped
      {10, 10, -3, 235, 0, 235, 7, 5},       // left and bottom edges at once
      {400, 300, -10, -10, 0, 0, 320, 240},  // larger than the frame on every side
      {10, 10, 320, 0, 0, 0, 0, 0},          // wholly right of the frame
      {10, 10, -10, 0, 0, 0, 0, 0},          // wholly left of it
      {0, 10, 5, 5, 0, 0, 0, 0},             // empty source
  };
  for (const Case& c : cases) {
    TBitmap dest(320, 240);
    Fill(dest, 0, 100, 200);
    TBitmap src(c.srcW, c.srcH);
    Fill(src, 255, 0, 40);
    // The source's own position of each pixel, to check which pixel lands where.
    if (c.srcW > 0)
      for (int y = 0; y < c.srcH; ++y) src.Row(y)[0] = uint8_t(y);
    BlendBitmap(dest, src, c.x, c.y, 125);
    int changed = 0;
    for (int y = 0; y < 240; ++y)
      for (int x = 0; x < 320; ++x) {
        const bool inside = x >= c.firstX && x < c.firstX + c.cols && y >= c.firstY &&
                            y < c.firstY + c.rows;
        const uint8_t* p = Px(dest, x, y);
        if (!inside) {
          ASSERT_TRUE(p[0] == 0 && p[1] == 100 && p[2] == 200) << x << "," << y;
          continue;
        }
        ++changed;
        // (dest * 131 + src * 125) / 256 per channel.
        const int sx = x - c.x, sy = y - c.y;
        // Column 0 of the source holds its own row number in blue, so a wrong row offset shows:
        // with the top at -5, frame row 0 must show source row 5.
        const int srcBlue = sx == 0 ? sy : 255;
        ASSERT_EQ(p[0], (0 * 131 + srcBlue * 125) >> 8) << x << "," << y;
        ASSERT_EQ(p[1], (100 * 131 + 0 * 125) >> 8);
        ASSERT_EQ(p[2], (200 * 131 + 40 * 125) >> 8);
      }
    // The number of changed pixels must equal the expected rectangle's area. A source wholly
    // outside the frame, or an empty source, therefore changes nothing.
    EXPECT_EQ(changed, c.cols * c.rows) << c.x << "," << c.y;
  }
}

// Alpha 0 gives the frame weight 256 and the source weight 0, so the frame stays. Alpha 255 gives
// blue (0 * 1 + 255 * 255) >> 8 = 254 and red (255 * 1 + 0) >> 8 = 0.
TEST(Watermark, BlendAlphaEnds) {
  TBitmap dest(4, 4), src(4, 4);
  Fill(dest, 0, 7, 255);
  Fill(src, 255, 200, 0);
  BlendBitmap(dest, src, 0, 0, 0);
  EXPECT_EQ(Px(dest, 1, 1)[1], 7) << "alpha 0 leaves the frame";
  BlendBitmap(dest, src, 0, 0, 255);
  EXPECT_EQ(Px(dest, 1, 1)[0], 254) << "no alpha reproduces the source exactly";
  EXPECT_EQ(Px(dest, 1, 1)[2], 0);
}

// With no background only glyph pixels change. Nothing outside the 120x50 rectangle at 10, 5 may
// differ, and fewer than half of its pixels may. The second call at 11 s lies past EndSec 10 and
// must leave the drawn frame as it is.
TEST(Watermark, TextWithoutBackgroundTouchesOnlyGlyphs) {
  TBitmap frame(200, 80);
  FillGradient(frame);
  const auto before = Bytes(frame);
  TWmRec item;
  item.Kind = wkText;
  item.Text = "Wm";
  item.Font.Size = 30;
  item.Font.Color = RgbColor(255, 255, 255);
  item.TextLeft = 10, item.TextTop = 5, item.TextWidth = 120, item.TextHeight = 50;
  item.TextAlpha = 255;
  item.StartSec = 0, item.EndSec = 10;
  TWatermarkCompositor compositor;
  compositor.Composite(frame, {item}, 3000000);
  int changed = 0;
  for (int y = 0; y < 80; ++y)
    for (int x = 0; x < 200; ++x) {
      const bool inOverlay = x >= 10 && x < 130 && y >= 5 && y < 55;
      const bool same = std::equal(Px(frame, x, y), Px(frame, x, y) + 3,
                                   before.data() + y * frame.Stride() + x * 3);
      if (!inOverlay) {
        ASSERT_TRUE(same) << x << "," << y;
      }
      if (!same) ++changed;
    }
  EXPECT_GT(changed, 100) << "the glyphs are drawn";
  EXPECT_LT(changed, 120 * 50 / 2) << "only the glyphs are drawn";

  // Outside the item's window nothing happens.
  const auto drawn = Bytes(frame);
  compositor.Composite(frame, {item}, 11000000);
  EXPECT_EQ(Bytes(frame), drawn);
}

// The green box at -20, 40, size 60x40, lands on columns 0..39 and rows 40..59 of the 100x60
// frame. The red box at 30, 50 covers columns 30..99 and rows 50..59, and it comes later in the
// list, so it is drawn over the green one.
TEST(Watermark, TextBoxClippedAndLaterItemsOnTop) {
  TBitmap frame(100, 60);
  Fill(frame, 0, 0, 0);
  TWmRec box;
  box.Kind = wkText;
  box.Text = "x";
  box.HasBackColor = 1;
  box.BackColor = RgbColor(0, 255, 0);
  box.Font.Color = RgbColor(0, 255, 0);  // invisible glyphs: a solid box
  box.TextLeft = -20, box.TextTop = 40, box.TextWidth = 60, box.TextHeight = 40;
  box.TextAlpha = 255;
  box.EndSec = 100;
  TWmRec top = box;
  top.BackColor = RgbColor(255, 0, 0);
  top.Font.Color = RgbColor(255, 0, 0);
  top.TextLeft = 30, top.TextTop = 50, top.TextWidth = 200, top.TextHeight = 200;
  CompositeWatermarks(frame, {box, top}, 0);
  EXPECT_EQ(Px(frame, 0, 40)[1], 254);   // green box clipped at the left edge
  EXPECT_EQ(Px(frame, 25, 59)[1], 254);  // and at the bottom edge
  EXPECT_EQ(Px(frame, 40, 45)[1], 0);    // not beyond its width
  EXPECT_EQ(Px(frame, 35, 55)[2], 254);  // the later red box covers the green one
  EXPECT_EQ(Px(frame, 35, 55)[1], 0);
  EXPECT_EQ(Px(frame, 99, 59)[2], 254);
  EXPECT_EQ(Px(frame, 10, 10)[1], 0);
}

// The 8x6 image at 30, -2 on the 32x24 frame shows only in columns 30 and 31 and frame rows 0..3.
// Red 255 blended at alpha 255 reads 254 in byte 2.
TEST(Watermark, ImageItemsFromBmpFilesWithAChangeAwareCache) {
  const auto dir = test::ScratchDir("wm");
  const auto bmp = dir / "logo.bmp";
  WriteBmp(bmp, 8, 6, QColor(255, 0, 0));
  TBitmap frame(32, 24);
  Fill(frame, 0, 0, 0);
  TWmRec item;
  item.Kind = wkImage;
  item.ImageFile = bmp.string();
  item.ImageLeft = 30, item.ImageTop = -2, item.ImageAlpha = 255;
  item.EndSec = 5;
  TWatermarkCompositor compositor;
  compositor.Composite(frame, {item}, 0);
  EXPECT_EQ(Px(frame, 30, 0)[2], 254);
  EXPECT_EQ(Px(frame, 31, 3)[2], 254);
  EXPECT_EQ(Px(frame, 31, 4)[2], 0) << "image rows 0..1 are above the frame";
  EXPECT_EQ(Px(frame, 29, 0)[2], 0);

  // A rewritten file is read again.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // After the rewrite the same compositor must draw blue, so its cache noticed the changed file
  // instead of keeping the red image.
  WriteBmp(bmp, 8, 6, QColor(0, 0, 255));
  Fill(frame, 0, 0, 0);
  compositor.Composite(frame, {item}, 0);
  EXPECT_EQ(Px(frame, 30, 0)[0], 254);
  EXPECT_EQ(Px(frame, 30, 0)[2], 0);
}

// Items are drawn in list order. The kind-7 item names the bad file, yet the good item after it is
// still drawn, so that kind is passed over without reading its file. The broken item then throws a
// MediaException that names its path, and the item after it is not drawn.
TEST(Watermark, UnreadableImageEndsTheFrameWithTheLoaderError) {
  const auto dir = test::ScratchDir("wm");
  const auto good = dir / "good.bmp";
  WriteBmp(good, 4, 4, QColor(0, 255, 0));
  const auto bad = dir / "bad.bmp";
  std::ofstream(bad) << "not a bitmap";
  TWmRec first;
  first.Kind = wkImage, first.ImageFile = good.string(), first.ImageAlpha = 255;
  TWmRec broken = first;
  broken.ImageFile = bad.string();
  TWmRec after = first;
  after.ImageLeft = 10;
  TWmRec skipped;  // a kind that is not drawn at all
  skipped.Kind = 7, skipped.Text = "x", skipped.ImageFile = bad.string();

  TBitmap frame(16, 16);
  Fill(frame, 0, 0, 0);
  TWatermarkCompositor compositor;
  try {
    compositor.Composite(frame, {skipped, first, broken, after}, 0);
    FAIL() << "no error";
  } catch (const MediaException& e) {
    EXPECT_NE(std::string(e.what()).find(bad.string()), std::string::npos) << e.what();
  }
  EXPECT_EQ(Px(frame, 0, 0)[1], 254) << "items before the broken one stay drawn";
  EXPECT_EQ(Px(frame, 10, 0)[1], 0) << "items after it are not drawn";

  // A missing file also throws, with the system's error text in the message.
  broken.ImageFile = (dir / "missing.bmp").string();
  try {
    compositor.Composite(frame, {broken}, 0);
    FAIL() << "no error";
  } catch (const MediaException& e) {
    EXPECT_NE(std::string(e.what()).find("No such file or directory"), std::string::npos)
        << e.what();
  }
}
