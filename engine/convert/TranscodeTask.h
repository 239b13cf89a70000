#pragma once
// One task of the converter component: a transcoder with exactly one input file and
// up to 20 outputs, the copies of the option records it was given, a probe attached
// to each opened input, and the frame hook and preview work of a running conversion.
#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "engine/pixels/HookPicture.h"
#include "engine/convert/ConverterEvents.h"
#include "engine/options/OptionRecords.h"
#include "engine/pixels/RgbConversion.h"
#include "engine/transcode/Transcoder.h"

namespace vemaro {

class TAVProbe;
class TBitmap;
class TPreviewWindow;
class TTranscodeTask;

// What a task asks of the converter that owns it, from the task's worker thread.
class ITaskOwner {
 public:
  virtual bool HasCustomHookHandler() const = 0;
  // Fills the plan's task index and the plan handler's answers; leaves the defaults
  // when no plan handler is assigned.
  virtual void PlanHook(const TTranscodeTask* task, THookPlan& plan) = 0;
  // update: write the bitmap back; stopHook: the handler switched the hook off.
  virtual void DispatchHook(const TTranscodeTask* task, TBitmap& bitmap, int frameNumber, int64_t pts,
                            bool& update, bool& stopHook) = 0;
  virtual bool HasPreviewBitmapHandler() const = 0;
  virtual void DispatchPreview(const TTranscodeTask* task, const TBitmap& bitmap, int frameNumber,
                               int64_t pts) = 0;

 protected:
  ~ITaskOwner() = default;
};

// Task flags guarded by the process-wide flags lock.
constexpr int kPreviewWindowFlag = 1;
constexpr int kPreviewBitmapFlag = 2;
std::mutex& PreviewFlagsLock();

class TTranscodeTask : public TCustomTranscoder {
 public:
  static constexpr int kMaxFiles = 20;
  // Least time between two previews of one task.
  static constexpr std::chrono::milliseconds kPreviewInterval{100};

  // Reset, with the owner's verbose level and preview flags, and the encoded frames
  // observed for previews.
  TTranscodeTask(ITaskOwner& owner, int verbose, int previewFlags);
  ~TTranscodeTask() override;

  // Opens input number InputCount() with a copy of its record (when given) and
  // attaches a probe to it. False with ErrorText() set when it cannot be opened.
  bool OpenInputWithRecord(const std::string& fileName, const TInputOptions* options);
  // Opens output number OutputCount() with a copy of its record (when given; a record
  // asking for the hook switches the frame hook on). A failure resets the stored
  // record and returns -1 with ErrorText() set; may throw MediaException.
  int OpenOutputWithRecord(const std::string& fileName, const TOutputOptions* options);
  TAVProbe* InputProbe(int index) const;

  // Thread-safe; switching the preview window off frees the window.
  void SetPreviewFlag(int flag, bool on);

 private:
  // Frame hook: the owner's plan for the frame, then its row pass alone on the frame's
  // rows, or the frame as a bitmap (the pass run on it) through the owner's
  // OnCustomHook.
  bool HookFrame(AVFrame* frame, int64_t pts, int frameNumber);
  // The hook's answer after the way back: false switches the hook off (logged).
  bool WrittenBack(THookPicture::TWriteBack result, bool stopHook);
  // Encoded frames: previews at most every kPreviewInterval.
  void EncodedFrame(const AVFrame* frame, int64_t pts, int frameNumber);
  void ShowInPreviewWindow(int frameNumber, int64_t pts);
  // Frees the preview window in the main thread.
  void DropPreviewWindow();
  int PreviewFlags() const;
  void ClearPreviewFlag(int flag);

  ITaskOwner& owner_;

  std::array<std::unique_ptr<TInputOptions>, kMaxFiles> inputRecords_;
  std::array<std::unique_ptr<TOutputOptions>, kMaxFiles> outputRecords_;
  std::array<std::unique_ptr<TAVProbe>, kMaxFiles> probes_;

  THookPicture hookPicture_;  // the frame hook's round trip, in the worker thread
  // At most ten previews a second: converted in the worker thread alone.
  TRgbConversion previewRgb_{1};
  int previewFlags_ = 0;  // guarded by PreviewFlagsLock()
  std::chrono::steady_clock::time_point lastPreview_{};
  std::mutex windowLock_;
  std::unique_ptr<TPreviewWindow> previewWindow_;  // made, used and freed in the main thread
};

}  // namespace vemaro
