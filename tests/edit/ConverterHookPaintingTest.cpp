// A conversion whose frame hook paints picture adjustments, a text and an image
// watermark, checked by decoding the output with the ffmpeg CLI.
#include <gtest/gtest.h>

#include <QtGui/QImage>

#include "edit/PictureAdjust.h"
#include "edit/WatermarkCompositor.h"
#include "engine/convert/Converter.h"
#include "engine/ConverterTestSupport.h"
#include "support/TestSupport.h"

using namespace vemaro;
using namespace vemaro::test;

TEST(ConverterHookPainting, AdjustmentsAndWatermarksReachTheOutput) {
  const auto dir = ScratchDir("paint");
  const auto logo = dir / "logo.bmp";
  {
    QImage image(60, 40, QImage::Format_RGB888);
    image.fill(QColor(255, 0, 0));
    ASSERT_TRUE(image.save(QString::fromStdString(logo.string()), "BMP"));
  }
  std::vector<TWmRec> items(2);
  items[0].Kind = wkText;
  items[0].Text = "Hi";
  items[0].Font.Size = 12;
  items[0].Font.Color = RgbColor(0, 0, 255);
  items[0].HasBackColor = 1;
  items[0].BackColor = RgbColor(255, 255, 255);
  items[0].TextLeft = 10, items[0].TextTop = 10, items[0].TextWidth = 100, items[0].TextHeight = 40;
  items[0].TextAlpha = 255;
  items[0].StartSec = 0, items[0].EndSec = 10;
  items[1].Kind = wkImage;
  items[1].ImageFile = logo.string();
  items[1].ImageLeft = 280, items[1].ImageTop = 210;  // partly beyond the 320x240 frame
  items[1].ImageAlpha = 255;
  items[1].StartSec = 1, items[1].EndSec = 10;  // only from the second second on

  TConverter c;
  ASSERT_TRUE(c.LoadAVLib("LibAV"));
  std::atomic<int> hooked{0};
  c.SetOnCustomHook([&](TCustomConverter*, PHookInfo info) {
    // The converter holds the bitmap's canvas lock around this call.
    ApplyPictureAdjustments(*info->Bitmap, 0, 0, 255, 0);  // brightness 0: near black
    CompositeWatermarks(*info->Bitmap, items, info->PTS);
    ++hooked;
  });
  TerminateLog log;
  log.Attach(c);
  TOutputOptions o;
  o.VideoCodec = "mpeg4";
  o.VideoBitrate = 4000000;
  o.DisableAudio = true;
  o.CustomHook = true;
  const auto out = dir / "painted.mp4";
  const int t = c.AddTask(Fixture("mpeg4_aac.mp4").string());
  ASSERT_GE(t, 0) << c.LastErrMsg();
  ASSERT_TRUE(c.SetOutputFile(t, out.string(), &o)) << c.LastErrMsg();
  c.StartTask(1);
  ASSERT_TRUE(log.WaitForFinal());
  ASSERT_TRUE(log.Infos()[0].Finished) << log.Infos()[0].ExceptionMsg;
  EXPECT_EQ(hooked.load(), 50);
  c.ClearTasks();

  int w = 0, h = 0;
  const std::string late = DecodeFrameRgb(out.string(), 1.5, w, h);
  ASSERT_EQ(late.size(), 320u * 240 * 3);
  // The darkened picture.
  EXPECT_LT(MeanChannel(late, w, 120, 100, 80, 60, 0), 20);
  EXPECT_LT(MeanChannel(late, w, 120, 100, 80, 60, 1), 20);
  // The text's white box (right of the glyphs), inside its rectangle only.
  for (int ch = 0; ch < 3; ++ch) EXPECT_GT(MeanChannel(late, w, 70, 15, 30, 30, ch), 220) << ch;
  EXPECT_LT(MeanChannel(late, w, 115, 15, 10, 30, 1), 40);
  // The glyphs are there: blue pixels at the box's top left.
  int blue = 0;
  for (int y = 10; y < 40; ++y)
    for (int x = 10; x < 50; ++x) {
      const auto* p = reinterpret_cast<const uint8_t*>(late.data()) + (size_t(y) * w + x) * 3;
      blue += p[2] > p[0] + 80;
    }
  EXPECT_GT(blue, 20);
  // The red image, clipped at the frame's corner.
  EXPECT_GT(MeanChannel(late, w, 285, 215, 30, 20, 0), 200);
  EXPECT_LT(MeanChannel(late, w, 285, 215, 30, 20, 1), 50);
  // Before its window the image is not drawn.
  const std::string early = DecodeFrameRgb(out.string(), 0.2, w, h);
  ASSERT_FALSE(early.empty());
  EXPECT_LT(MeanChannel(early, w, 285, 215, 30, 20, 0), 40);
  EXPECT_GT(MeanChannel(early, w, 70, 15, 30, 30, 1), 220);
}
