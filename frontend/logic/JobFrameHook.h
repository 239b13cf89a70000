#pragma once
// What the conversion's frame hook does to every frame of a job: the picture
// adjustments, then the watermarks whose time window holds the frame's second.
//
// The converter's plan event hands the adjustments over as a row pass the converter
// runs on the frame itself (PlanJobFrame), asking for the bitmap only while a watermark
// is drawn; the hook then paints the watermarks on it (PaintJobWatermarks). Painting
// the adjustments on the bitmap instead gives the same pictures at several times the
// cost.
#include <cstdint>
#include <functional>
#include <memory>

#include "engine/convert/Converter.h"
#include "engine/convert/ConverterEvents.h"
#include "engine/core/BgrRowPass.h"
#include "engine/core/Bitmap.h"
#include "frontend/logic/JobRecord.h"

namespace vemaro {

// The job's adjustments as a row pass; null when they change nothing.
std::shared_ptr<const TBgrRowPass> JobAdjustments(const TlvFilesRecord& job);
// Fills the plan for a frame of the job (adjustments: JobAdjustments of the job).
void PlanJobFrame(THookPlan& plan, const TlvFilesRecord& job, const std::shared_ptr<const TBgrRowPass>& adjustments);
// The hook's painting of a frame planned by PlanJobFrame: the watermarks. The caller
// holds the frame's canvas lock (the converter's hook dispatcher takes it around the
// hook). Text watermarks need a QGuiApplication.
void PaintJobWatermarks(TBitmap& frame, const TlvFilesRecord& job, int64_t ptsMicroseconds);

class TBatchPlan;
// Sets the converter's plan and hook events to do the above to every frame, for the
// job of the frame's task in the plan (a task of no job is left alone); beforeEachFrame,
// when given, runs first. The plan must outlive the conversion and change only while
// no task runs.
void AttachJobFrameHook(TCustomConverter& converter, const TBatchPlan& plan,
                        std::function<void()> beforeEachFrame = nullptr);

}  // namespace vemaro
