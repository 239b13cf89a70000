#include <gtest/gtest.h>

#include "frontend/logic/JobFrameHook.h"

using namespace vemaro;

// The plan of a job's frame: its adjustments as the row pass (none when neutral), and
// the bitmap only in the seconds a watermark with something to draw is shown.
TEST(JobFrameHook, PlanAsksForTheBitmapOnlyWhileAWatermarkIsDrawn) {
  TlvFilesRecord job;
  job.Brightness = 300;
  TWmRec shown;
  shown.Text = "hello";
  shown.StartSec = 2;
  shown.EndSec = 3;
  TWmRec empty;  // no text: drawn never
  empty.StartSec = 0;
  empty.EndSec = 10;
  job.Watermarks = {empty, shown};
  const auto adjustments = JobAdjustments(job);
  ASSERT_NE(adjustments, nullptr);

  struct Case {
    int64_t pts;
    bool needsBitmap;
  };
  for (const Case c : {Case{1'500'000, false}, Case{2'000'000, true}, Case{3'999'999, true}, Case{4'000'000, false}}) {
    THookPlan plan;
    plan.PTS = c.pts;
    PlanJobFrame(plan, job, adjustments);
    EXPECT_EQ(plan.RowPass, adjustments);
    EXPECT_EQ(plan.NeedsBitmap, c.needsBitmap) << c.pts;
  }

  TlvFilesRecord neutral;
  EXPECT_EQ(JobAdjustments(neutral), nullptr);
  neutral.Exposure = 40;
  EXPECT_NE(JobAdjustments(neutral), nullptr);
}
