/*
 * Runs one converter task: copies each option record into the slot its input or output takes,
 * attaches a probe to each opened input, and handles the frame hook and the previews of encoded
 * frames. The hook asks the owner for a plan, then runs a row pass on the frame or round-trips the
 * frame through a bitmap for the owner's handler. Previews are throttled, then go to the owner's
 * bitmap handler or to a preview window. The window is only touched in the main thread, under
 * windowLock_. The preview flags are shared under one process-wide lock.
 */
#include "engine/convert/TranscodeTask.h"

#include "engine/convert/PreviewWindow.h"
#include "engine/core/EngineLogger.h"
#include "engine/core/MainThread.h"
#include "engine/probe/AVProbe.h"

namespace vemaro {

// A function-local static, so every task shares the one mutex and it exists from first use.
std::mutex& PreviewFlagsLock() {
  static std::mutex lock;
  return lock;
}

TTranscodeTask::TTranscodeTask(ITaskOwner& owner, int verbose, int previewFlags) : owner_(owner) {
  Reset();
  Options().Verbose = verbose;
  {
    std::lock_guard lock(PreviewFlagsLock());
    previewFlags_ = previewFlags;
  }
  SetEncodedFrameObserver(
      [this](const AVFrame* frame, int64_t pts, int frameNumber) { EncodedFrame(frame, pts, frameNumber); });
}

TTranscodeTask::~TTranscodeTask() {
  // Probes first: they only borrow the transcoder's demuxer contexts.
  for (auto& probe : probes_) probe.reset();
}

bool TTranscodeTask::OpenInputWithRecord(const std::string& fileName, const TInputOptions* options) {
  // The slot is the index the next OpenInput will take, so the record is applied to Options before
  // the open that uses it.
  const size_t slot = size_t(InputCount());
  if (options) {
    inputRecords_[slot] = std::make_unique<TInputOptions>(*options);
    if (inputRecords_[slot]->FileName.empty()) inputRecords_[slot]->FileName = fileName;
    Options().ApplyInputRecord(*inputRecords_[slot]);
  }
  // On failure no probe is attached, but the copied record stays in its slot.
  if (!OpenInput(fileName)) return false;
  auto probe = std::make_unique<TAVProbe>();
  probe->AttachContext(InputContext(int(slot)));
  probes_[slot] = std::move(probe);
  return true;
}

int TTranscodeTask::OpenOutputWithRecord(const std::string& fileName, const TOutputOptions* options) {
  // Same slot rule as for inputs; without a record the slot still gets a default one.
  const size_t slot = size_t(OutputCount());
  bool join = false;
  if (options) {
    outputRecords_[slot] = std::make_unique<TOutputOptions>(*options);
    if (outputRecords_[slot]->FileName.empty()) outputRecords_[slot]->FileName = fileName;
    const TOutputOptions& r = *outputRecords_[slot];
    Options().ApplyOutputRecord(r);
    join = r.Join;
    if (r.CustomHook)
      SetFrameHook([this](AVFrame* frame, int64_t pts, int frameNumber) { return HookFrame(frame, pts, frameNumber); });
  } else {
    outputRecords_[slot] = std::make_unique<TOutputOptions>();
  }
  const int count = OpenOutput(fileName, join);
  if (count < 0) {
    // A failed open leaves a default record in the slot, not the caller's copy.
    outputRecords_[slot] = std::make_unique<TOutputOptions>();
    return -1;
  }
  // Only reached after a successful open.
  if (options) Options().ApplyExtraStreamLines(*outputRecords_[slot]);
  return count;
}

void TTranscodeTask::SetPreviewFlag(int flag, bool on) {
  {
    std::lock_guard lock(PreviewFlagsLock());
    // E.g. flags 3 with flag 1 off gives 2.
    previewFlags_ = on ? previewFlags_ | flag : previewFlags_ & ~flag;
  }
  // Dropped outside the flags lock, since the main thread may itself be waiting for that lock.
  if (flag == kPreviewWindowFlag && !on) DropPreviewWindow();
}

TAVProbe* TTranscodeTask::InputProbe(int index) const {
  if (index < 0 || index >= kMaxFiles) return nullptr;
  return probes_[size_t(index)].get();
}

int TTranscodeTask::PreviewFlags() const {
  std::lock_guard lock(PreviewFlagsLock());
  return previewFlags_;
}

void TTranscodeTask::ClearPreviewFlag(int flag) {
  std::lock_guard lock(PreviewFlagsLock());
  previewFlags_ &= ~flag;
}

bool TTranscodeTask::HookFrame(AVFrame* frame, int64_t pts, int frameNumber) {
  THookPlan plan;
  plan.FrameNumber = frameNumber;
  plan.PTS = pts;
  owner_.PlanHook(this, plan);
  const bool painter = owner_.HasCustomHookHandler();
  // True keeps the hook on.
  if (!plan.RowPass && !(painter && plan.NeedsBitmap)) return true;  // nothing to do on this frame
  // RowPass is non-null here, since the previous test returned otherwise; the pass is painted
  // straight onto the frame.
  if (!painter || !plan.NeedsBitmap) return WrittenBack(hookPicture_.Paint(frame, *plan.RowPass), false);
  if (!hookPicture_.Read(frame, plan.RowPass.get())) return WrittenBack(THookPicture::TWriteBack::NoReading, false);
  // Nothing is written back unless a handler ran and kept Update.
  bool update = false, stopHook = false;
  owner_.DispatchHook(this, hookPicture_.Bitmap(), frameNumber, pts, update, stopHook);
  if (!update) return !stopHook;  // the frame, and the decoder's buffers, stay as they are
  return WrittenBack(hookPicture_.WriteBack(frame), stopHook);
}

// NoBuffer is logged but keeps the hook on; a failed conversion in either direction switches it
// off.
bool TTranscodeTask::WrittenBack(THookPicture::TWriteBack result, bool stopHook) {
  auto& log = TEngineLogger::Instance();
  switch (result) {
    case THookPicture::TWriteBack::Written: return !stopHook;
    case THookPicture::TWriteBack::NoBuffer:
      log.Log(this, llError, "hook buf malloc error.");
      return !stopHook;
    case THookPicture::TWriteBack::NoReading:
      log.Log(this, llError, "Cannot initialize the toRGB conversion context");
      return false;
    case THookPicture::TWriteBack::NoConversion: break;
  }
  log.Log(this, llError, "Cannot initialize the fromRGB conversion context");
  return false;
}

void TTranscodeTask::EncodedFrame(const AVFrame* frame, int64_t pts, int frameNumber) {
  // The flags lock is not held across the delivery: the main thread may take it (the
  // Preview setters) while the worker waits for a call running there.
  const int flags = PreviewFlags();
  // With no flag set, lastPreview_ is not moved.
  if (flags == 0) return;
  const auto now = std::chrono::steady_clock::now();
  // The interval is strict: a frame exactly 100 ms after the last preview is skipped.
  if (now - lastPreview_ <= kPreviewInterval) return;
  lastPreview_ = now;
  // The bitmap handler takes precedence; the window is not fed while it is used.
  if ((flags & kPreviewBitmapFlag) && owner_.HasPreviewBitmapHandler()) {
    if (!previewRgb_.ToBitmap(frame)) {
      TEngineLogger::Instance().Log(this, llError, "Cannot initialize the toRGB conversion context");
      ClearPreviewFlag(kPreviewBitmapFlag);
      return;
    }
    owner_.DispatchPreview(this, previewRgb_.Bitmap(), frameNumber, pts);
    return;
  }
  if (!(flags & kPreviewWindowFlag)) return;
  if (!previewRgb_.ToBitmap(frame)) {
    TEngineLogger::Instance().Log(this, llError, "Cannot initialize the toRGB conversion context");
    ClearPreviewFlag(kPreviewWindowFlag);
    DropPreviewWindow();
    return;
  }
  ShowInPreviewWindow(frameNumber, pts);
}

void TTranscodeTask::ShowInPreviewWindow(int frameNumber, int64_t pts) {
  bool keep = false;
  // keep is read after this call, which the worker waits on.
  RunInMainThread([&] {
    std::lock_guard lock(windowLock_);
    if (!previewWindow_) {
      if (auto factory = PreviewWindowFactory()) previewWindow_ = factory();
    }
    if (!previewWindow_) return;  // nothing to show frames in
    // The window takes the frame's canvas lock itself while it reads the pixels.
    keep = previewWindow_->ShowFrame(previewRgb_.Bitmap(), frameNumber, pts);
    if (!keep) previewWindow_.reset();
  });
  // The flag is cleared here in the worker, outside the main-thread call.
  if (!keep) ClearPreviewFlag(kPreviewWindowFlag);
}

void TTranscodeTask::DropPreviewWindow() {
  RunInMainThread([this] {
    std::lock_guard lock(windowLock_);
    previewWindow_.reset();
  });
}

}  // namespace vemaro
