#pragma once
// What the conversion's frame hook paints on every frame of a job: the picture
// adjustments, then the watermarks whose time window holds the frame's second.
#include <cstdint>

#include "engine/core/Bitmap.h"
#include "frontend/logic/JobRecord.h"

namespace vemaro {

// The caller holds the frame's canvas lock (the converter's hook dispatcher takes it around
// the hook). Text watermarks need a QGuiApplication.
void PaintJobOnFrame(TBitmap& frame, const TlvFilesRecord& job, int64_t ptsMicroseconds);

}  // namespace vemaro
