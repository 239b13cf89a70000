#pragma once
// One task of the converter component: a transcoder with exactly one input file and
// up to 20 outputs, the copies of the option records it was given, a probe attached
// to each opened input, and the frame hook and preview work of a running conversion.
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "engine/pixels/FrameBufferPool.h"
#include "engine/options/OptionRecords.h"
#include "engine/pixels/RgbConversion.h"
#include "engine/transcode/Transcoder.h"

namespace vemaro {

class TCustomConverter;
class TAVProbe;
class TPreviewWindow;

// Task flags guarded by the process-wide flags lock.
constexpr int kPreviewWindowFlag = 1;
constexpr int kPreviewBitmapFlag = 2;
std::mutex& PreviewFlagsLock();

class TTranscodeTask : public TCustomTranscoder {
 public:
  static constexpr int kMaxFiles = 20;
  // Least time between two previews of one task.
  static constexpr std::chrono::milliseconds kPreviewInterval{100};

  explicit TTranscodeTask(TCustomConverter* owner);
  ~TTranscodeTask() override;

  TAVProbe* InputProbe(int index) const;

 private:
  friend class TCustomConverter;

  // Frame hook: the decoded frame as a bitmap through the owner's OnCustomHook.
  bool HookFrame(AVFrame* frame, int64_t pts, int frameNumber);
  // Encoded frames: previews at most every kPreviewInterval.
  void EncodedFrame(const AVFrame* frame, int64_t pts, int frameNumber);
  void ShowInPreviewWindow(int frameNumber, int64_t pts);
  // Frees the preview window in the main thread.
  void DropPreviewWindow();
  int PreviewFlags() const;
  void ClearPreviewFlag(int flag);

  TCustomConverter* owner_;
  int index_ = -1;  // position in the list when the task was started

  std::array<std::unique_ptr<TInputOptions>, kMaxFiles> inputRecords_;
  std::array<std::unique_ptr<TOutputOptions>, kMaxFiles> outputRecords_;
  std::array<std::unique_ptr<TAVProbe>, kMaxFiles> probes_;

  TRgbConversion hookRgb_;
  TFrameBufferPool hookBuffers_;  // fresh buffers for hooked frames the decoder still holds
  // At most ten previews a second: converted in the worker thread alone.
  TRgbConversion previewRgb_{1};
  int previewFlags_ = 0;  // guarded by PreviewFlagsLock()
  std::chrono::steady_clock::time_point lastPreview_{};
  std::mutex windowLock_;
  std::unique_ptr<TPreviewWindow> previewWindow_;  // made, used and freed in the main thread

  // Run state, guarded by the owner's state lock.
  bool started_ = false;     // handed to a worker (or to the foreground loop)
  bool stopping_ = false;    // terminated by Stop without having run
  std::thread worker_;
  std::atomic<bool> workerDone_{false};
};

}  // namespace vemaro
