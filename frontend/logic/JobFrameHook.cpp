#include "frontend/logic/JobFrameHook.h"

#include "edit/PictureAdjust.h"
#include "edit/WatermarkCompositor.h"

namespace vemaro {

void PaintJobOnFrame(TBitmap& frame, const TlvFilesRecord& job, int64_t ptsMicroseconds) {
  // Colours and exposure in one sweep over the pixels when both apply.
  ApplyPictureAdjustments(frame, job.Brightness, job.Contrast, job.Saturation, job.Exposure);
  if (!job.Watermarks.empty()) CompositeWatermarks(frame, job.Watermarks, ptsMicroseconds);
}

}  // namespace vemaro
