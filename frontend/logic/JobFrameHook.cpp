#include "frontend/logic/JobFrameHook.h"

#include "edit/PictureAdjustment.h"
#include "edit/WatermarkCompositor.h"
#include "frontend/logic/BatchPlanner.h"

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

void AttachJobFrameHook(TCustomConverter& converter, const TBatchPlan& plan, std::function<void()> beforeEachFrame) {
  // Both run in the task's worker: the plan before each frame, the hook with the
  // frame's canvas locked by the engine and only while a watermark asked for a bitmap.
  converter.SetOnHookPlan([&plan, before = std::move(beforeEachFrame)](TCustomConverter*, THookPlan& hookPlan) {
    if (before) before();
    if (const TPlannedJob* job = plan.JobOfTask(hookPlan.TaskIndex))
      PlanJobFrame(hookPlan, job->Record, job->Adjustments);
  });
  converter.SetOnCustomHook([&plan](TCustomConverter*, PHookInfo hook) {
    if (const TPlannedJob* job = plan.JobOfTask(hook->TaskIndex); job && hook->Bitmap)
      PaintJobWatermarks(*hook->Bitmap, job->Record, hook->PTS);
  });
}

}  // namespace vemaro
