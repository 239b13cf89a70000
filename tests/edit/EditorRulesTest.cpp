// The editors' rules without their windows: crop fitting and margins, the trim
// dialog's Ok, the watermark list's selection and time windows.
#include <gtest/gtest.h>

#include "edit/CropGeometry.h"
#include "edit/TrimRange.h"
#include "edit/WatermarkList.h"

using namespace vemaro;

// FitPicture scales the picture to fill the preview along one side at its own aspect and centres
// it, and the expected rectangles are left, top, width, height. For 720x576 in 420x303 the height
// limits: 720 * 303 / 576 = 378.75 gives width 378 and (420 - 378) / 2 = 21 on each side. A
// picture smaller than the area is scaled up, and a 0x0 picture gives an empty rectangle.
TEST(CropGeometry, FittingIntoThePreview) {
  struct Case {
    int w, h, areaW, areaH;
    TIntRect expected;
  } cases[] = {
      {720, 576, 420, 303, {21, 0, 378, 303}},  // spans the height, 21-pixel side margins
      {1280, 720, 420, 303, {0, 33, 420, 237}}, // spans the width
      {420, 303, 420, 303, {0, 0, 420, 303}},
      {320, 240, 420, 303, {8, 0, 404, 303}},   // (420 - 404) / 2
      {0, 0, 420, 303, {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FitPicture(c.w, c.h, c.areaW, c.areaH), c.expected) << c.w << "x" << c.h;
}

// A preview margin becomes source pixels by the ratio of source size to preview size, is rounded,
// and is then lowered to an even number; a negative margin becomes 0.
TEST(CropGeometry, PreviewMarginsBecomeEvenSourceMargins) {
  struct Case {
    int preview, source, previewSize, expected;
  } cases[] = {
      {10, 720, 378, 18},   // 19.05 -> 19 -> 18
      {0, 720, 378, 0},
      {1, 720, 378, 2},     // 1.90 -> 2
      {7, 576, 303, 12},    // 13.3 -> 13 -> 12
      {5, 320, 320, 4},     // same size: 5 -> 4
      {-3, 720, 378, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(SourceMargin(c.preview, c.source, c.previewSize), c.expected) << c.preview;
  // Margins run up, left, right, down. Up and down scale by the heights (576 / 303) and left and
  // right by the widths (720 / 378), so up 10 gives 19.0 and left 10 gives 19.05, and both end at
  // 18.
  const TCropMargins m = SourceMargins({10, 10, 0, 3}, 720, 576, 378, 303);
  EXPECT_EQ(m, (TCropMargins{18, 18, 0, 6}));  // 5.70 -> 6
}

// Margins 10, 20, 30, 40 on the picture at 21, 0, size 378x303, give left 21 + 20 = 41, top 10,
// width 378 - 20 - 30 = 328 and height 303 - 10 - 40 = 253. MarginsFromRect turns that rectangle
// back into the same margins.
TEST(CropGeometry, RectangleStaysOnThePictureAndAtLeastTenPixels) {
  const TIntRect pic{21, 0, 378, 303};
  const TIntRect whole = RectFromMargins({}, pic);
  EXPECT_EQ(whole, pic);
  EXPECT_EQ(MarginsFromRect(whole, pic), TCropMargins{});
  const TIntRect inner = RectFromMargins({10, 20, 30, 40}, pic);
  EXPECT_EQ(inner, (TIntRect{41, 10, 328, 253}));
  EXPECT_EQ(MarginsFromRect(inner, pic), (TCropMargins{10, 20, 30, 40}));

  // KeepCropRectInside gets the dragged rectangle, the one before the drag and whether the drag
  // was a move. A move keeps the size and pushes the rectangle back onto the picture, so the right
  // and bottom case stops at x 21 + 378 - 328 = 71 and y 303 - 253 = 50. A resize keeps the
  // opposite edge and cuts the dragged edge at the picture, so the left edge case keeps right edge
  // 369 and gets width 369 - 21 = 348.
  struct Case {
    const char* what;
    TIntRect dragged;
    bool move;
    TIntRect expected;
  } cases[] = {
      {"move past left", {5, 10, 328, 253}, true, {21, 10, 328, 253}},
      {"move past top", {41, -30, 328, 253}, true, {41, 0, 328, 253}},
      {"move past right and bottom", {80, 90, 328, 253}, true, {71, 50, 328, 253}},
      {"resize left edge past the picture", {0, 10, 369, 253}, false, {21, 10, 348, 253}},
      {"resize top edge past the picture", {41, -9, 328, 272}, false, {41, 0, 328, 263}},
      {"resize corner past right and bottom", {41, 10, 400, 400}, false, {41, 10, 358, 293}},
      {"inside stays", {50, 20, 100, 100}, true, {50, 20, 100, 100}},
  };
  for (const Case& c : cases) {
    const TIntRect r = KeepCropRectInside(c.dragged, inner, c.move, pic);
    EXPECT_EQ(r, c.expected) << c.what;
    const TCropMargins m = MarginsFromRect(r, pic);
    // Whatever the drag, the result may leave no margin below 0.
    EXPECT_GE(std::min({m.Up, m.Left, m.Right, m.Down}), 0) << c.what;
  }
}

TEST(CropGeometry, SpinBoxesNeverShrinkTheRectangleBelowTenPixels) {
  const TIntRect pic{0, 0, 100, 80};
  // 70 + 20 leaves exactly 10 pixels: growing either margin is refused, shrinking is not.
  const TCropMargins tight{0, 70, 20, 0};
  // The changed side is clamped so that the rectangle keeps ten pixels. Left 71 on tight therefore
  // clamps back to 70, which is tight itself.
  EXPECT_EQ(ChangeCropMargin(tight, csLeft, 71, pic), tight);
  EXPECT_EQ(ChangeCropMargin(tight, csRight, 21, pic), tight);
  EXPECT_EQ(ChangeCropMargin(tight, csLeft, 69, pic).Left, 69);
  // A jump that would leave fewer than 10 pixels stops at 10.
  EXPECT_EQ(ChangeCropMargin({}, csUp, 500, pic).Up, 70);
  // A negative margin is raised to 0 rather than refused.
  EXPECT_EQ(ChangeCropMargin({}, csDown, -4, pic).Down, 0);
}

// InitialTrimRange takes the stored start and length in microseconds and the duration in seconds,
// and it gives the range in seconds. A zero length runs to the end, so 3000000 and 0 give 3..10.
TEST(TrimRange, OpeningRange) {
  EXPECT_EQ(InitialTrimRange(0, 0, 10), (TTrimSeconds{0, 10})) << "an untrimmed job shows the whole file";
  EXPECT_EQ(InitialTrimRange(3000000, 4000000, 10), (TTrimSeconds{3, 7}));
  EXPECT_EQ(InitialTrimRange(3000000, 0, 10), (TTrimSeconds{3, 10}));
}

// TrimOk gives the start and length in microseconds and the length in seconds. Only a range from 0
// to the duration is stored as 0, 0, while a range from 2 to the end keeps a real length of
// 8000000. A range that is empty, reversed or past the file falls back to the whole file.
TEST(TrimRange, OkStoresWholeSecondsAndTheWholeFileAsZero) {
  struct Case {
    const char* what;
    TTrimSeconds range;
    int64_t duration;
    TTrimResult expected;
  } cases[] = {
      {"3..7 of 10", {3, 7}, 10, {3000000, 4000000, 4}},
      {"whole range", {0, 10}, 10, {0, 0, 10}},
      {"from 2 to the end", {2, 10}, 10, {2000000, 8000000, 8}},
      {"start 0, shorter", {0, 4}, 10, {0, 4000000, 4}},
      {"end before start", {6, 4}, 10, {0, 0, 10}},
      {"end at start", {5, 5}, 10, {0, 0, 10}},
      {"end beyond the file", {2, 12}, 10, {0, 0, 10}},
      {"unknown duration", {0, 0}, 0, {0, 0, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(TrimOk(c.range, c.duration), c.expected) << c.what;
}

// The end second counts whole. With seconds 5..10 the item shows from pts 5000000 through 10999999
// microseconds, and VisibleAt gives one flag per item.
TEST(WatermarkList, TimeWindowOfThumbsFiveAndTen) {
  TWmRec item = NewTextItem({}, 0, false, 125, 0, 0, 10, 10, 20);
  item.StartSec = 5, item.EndSec = 10;
  const TWatermarkList list({item});
  struct Case {
    int64_t pts;
    bool shown;
  } cases[] = {{4999999, false}, {5000000, true}, {10999999, true}, {11000000, false}};
  for (const Case& c : cases) EXPECT_EQ(list.VisibleAt(c.pts)[0], c.shown) << c.pts;
}

// New items start at second 0 and end at the last argument.
TEST(WatermarkList, NewItemsCoverTheWholeFile) {
  const TWmRec text = NewTextItem({}, RgbColor(0, 128, 0), true, 125, 4, 5, 60, 20, 12);
  EXPECT_EQ(text.Text, "Add Text");
  EXPECT_EQ(text.Kind, wkText);
  EXPECT_EQ(text.StartSec, 0);
  EXPECT_EQ(text.EndSec, 12);
  EXPECT_EQ(text.HasBackColor, 1) << "the item is drawn the way the editor shows it";
  const TWmRec image = NewImageItem("/tmp/a.bmp", 90, 1, 2, 3, 4, 7);
  EXPECT_EQ(image.Kind, wkImage);
  EXPECT_EQ(image.ImageAlpha, 90);
  EXPECT_EQ(image.EndSec, 7);
}

// Each case starts from a fresh list a, b, c. After a delete the selection moves to the row above,
// or to the new first row when the first row was removed. A move carries the selection along with
// its item.
TEST(WatermarkList, DeleteUpDownSelection) {
  auto three = [] {
    TWatermarkList list;
    for (const char* t : {"a", "b", "c"}) {
      TWmRec r;
      r.Text = t;
      list.Add(r);
    }
    return list;
  };
  auto texts = [](const TWatermarkList& l) {
    std::string s;
    for (const TWmRec& r : l.Items()) s += r.Text;
    return s;
  };
  struct Case {
    const char* what;
    int select;
    char op;  // d delete, u up, n down
    std::string items;
    int selected;
  } cases[] = {
      {"delete the first selects the new first", 0, 'd', "bc", 0},
      {"delete the second selects the first", 1, 'd', "ac", 0},
      {"delete the last selects the one above", 2, 'd', "ab", 1},
      {"delete without a selection", -1, 'd', "abc", -1},
      {"up from the second", 1, 'u', "bac", 0},
      {"up from the first does nothing", 0, 'u', "abc", 0},
      {"down from the second", 1, 'n', "acb", 2},
      {"down from the last does nothing", 2, 'n', "abc", 2},
  };
  for (const Case& c : cases) {
    TWatermarkList list = three();
    list.Select(c.select);
    if (c.op == 'd') list.DeleteSelected();
    else if (c.op == 'u') list.MoveUp();
    else list.MoveDown();
    EXPECT_EQ(texts(list), c.items) << c.what;
    EXPECT_EQ(list.Selected(), c.selected) << c.what;
  }
  // Deleting at index 0 again and again empties the list, and DeleteSelected must return 0 or more
  // while rows remain.
  TWatermarkList list = three();
  list.Select(0);
  while (list.Count() > 0) ASSERT_GE(list.DeleteSelected(), 0);
  EXPECT_EQ(list.Selected(), -1);
  EXPECT_TRUE(list.Items().empty()) << "Ok after removing every row stores an empty list";
}
