#include "frontend/logic/JobFrameHook.h"

#include "edit/PictureAdjustment.h"
#include "edit/WatermarkCompositor.h"

namespace vemaro {

std::shared_ptr<const TBgrRowPass> JobAdjustments(const TlvFilesRecord& job) {
  auto adjustments = std::make_shared<TPictureAdjustment>(job.Brightness, job.Contrast, job.Saturation, job.Exposure);
  if (adjustments->Identity()) return nullptr;
  return adjustments;
}

void PlanJobFrame(THookPlan& plan, const TlvFilesRecord& job, const std::shared_ptr<const TBgrRowPass>& adjustments) {
  plan.RowPass = adjustments;
  plan.NeedsBitmap = WatermarksDrawnAt(job.Watermarks, plan.PTS);
}

void PaintJobWatermarks(TBitmap& frame, const TlvFilesRecord& job, int64_t ptsMicroseconds) {
  if (!job.Watermarks.empty()) CompositeWatermarks(frame, job.Watermarks, ptsMicroseconds);
}

}  // namespace vemaro
