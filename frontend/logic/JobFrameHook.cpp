#include "frontend/logic/JobFrameHook.h"

#include "edit/PictureAdjust.h"
#include "edit/WatermarkCompositor.h"

namespace vemaro {

void PaintJobOnFrame(TBitmap& frame, const TlvFilesRecord& job, int64_t ptsMicroseconds) {
  if (ColorsNeedAdjusting(job.Brightness, job.Contrast, job.Saturation))
    AdjustColors(frame, job.Brightness, job.Contrast, job.Saturation);
  if (job.Exposure != 0) AdjustExposure(frame, static_cast<float>(job.Exposure));
  if (!job.Watermarks.empty()) CompositeWatermarks(frame, job.Watermarks, ptsMicroseconds);
}

}  // namespace vemaro
