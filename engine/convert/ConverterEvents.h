#pragma once
// The converter component's event records and handler types. TProgressInfo is the
// transcoder's own report record (engine/transcode/TranscoderEvents.h). Each event
// gets a record of its own, valid for the duration of the handler's call; a handler
// keeps a copy of what it needs afterwards.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/transcode/TranscoderEvents.h"
#include "engine/core/BgrRowPass.h"
#include "engine/core/Bitmap.h"

namespace vemaro {

class TCustomConverter;

using PProgressInfo = TProgressInfo*;

struct TTerminateInfo {
  int32_t TaskIndex = -1;  // -1 in the final notification for the whole list
  bool Finished = false;   // ran its loop to the end without a stop request
  bool Exception = false;  // an error ended or hindered the task
  std::string ExceptionMsg;
};

// Filled for every call of the frame hook. The bitmap is the decoded frame as 24-bit
// BGR at its decoded size; the converter holds its canvas lock during the call, so
// the handler paints without locking it again (the lock is not recursive).
struct THookInfo {
  int32_t TaskIndex = -1;
  TBitmap* Bitmap = nullptr;
  int32_t FrameNumber = 0;  // decoded video frames of the task so far, this one included
  int64_t PTS = 0;          // the input stream's time of the frame, microseconds
  bool Update = true;       // in and out: true on return writes the bitmap back
  bool StopHook = false;    // in and out: true on return switches the hook off
};
using PHookInfo = THookInfo*;

// Asked for every frame of a hooked task before the frame is converted, when
// OnHookPlan is assigned: how much of the round trip the frame needs. A hook that is
// only a per-pixel operation on the pixels (the picture adjustments) hands it over as
// RowPass and lets the converter run it row by row with no bitmap, which costs far
// less than painting the whole bitmap; the bitmap is made only for frames OnCustomHook
// paints on.
struct THookPlan {
  int32_t TaskIndex = -1;
  int32_t FrameNumber = 0;  // as in THookInfo
  int64_t PTS = 0;          // as in THookInfo
  // out: run on every row of the frame; with the bitmap, before OnCustomHook sees it
  // (its Update = false then drops the pass's work too).
  std::shared_ptr<const TBgrRowPass> RowPass;
  // out: false skips the bitmap and OnCustomHook for this frame.
  bool NeedsBitmap = true;
};

// An encoded frame of a running task, as 24-bit BGR at the output size. Its canvas
// lock is free during the call: a handler that reads the pixels takes it.
struct TPreviewInfo {
  int32_t TaskIndex = -1;
  const TBitmap* Bitmap = nullptr;
  int32_t FrameNumber = 0;
  int64_t PTS = 0;  // the encoder's time of the frame, microseconds
};

using TProgressEvent = std::function<void(TCustomConverter* sender, PProgressInfo info)>;
using TTerminateEvent = std::function<void(TCustomConverter* sender, const TTerminateInfo& info)>;
using TCustomHookEvent = std::function<void(TCustomConverter* sender, PHookInfo info)>;
using THookPlanEvent = std::function<void(TCustomConverter* sender, THookPlan& plan)>;
using TPreviewBitmapEvent =
    std::function<void(TCustomConverter* sender, const TPreviewInfo& info)>;

}  // namespace vemaro
