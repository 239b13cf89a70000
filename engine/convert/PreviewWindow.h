#pragma once
// The preview window a conversion task shows its frames in when the converter's
// Preview is set and PreviewBitmap is not: a small tool window that stays on top,
// centred on the screen, client area the size of the frame, caption the frame time.
// The media layer only knows this interface; the GUI installs a factory. Without a
// factory (command line, tests) no window can be made and the task drops the preview.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/core/Bitmap.h"

namespace vemaro {

class TPreviewWindow {
 public:
  virtual ~TPreviewWindow() = default;
  // Shows the frame (drawn at 0, 0) with PreviewCaption(pts) as the caption. Runs in
  // the main thread while the task waits; the frame's canvas lock is free, so the
  // window takes it while it reads the pixels. Returns false once the user has closed
  // the window: the task then stops previewing and frees the window.
  virtual bool ShowFrame(const TBitmap& frame, int frameNumber, int64_t ptsMicroseconds) = 0;
};

// Makes a window; called in the main thread on a task's first preview frame.
using TPreviewWindowFactory = std::function<std::unique_ptr<TPreviewWindow>()>;
void InstallPreviewWindowFactory(TPreviewWindowFactory factory);
// The installed factory (empty when none).
TPreviewWindowFactory PreviewWindowFactory();

// "hh:mm:ss.mmm" of a time in microseconds, or "N/A" for a time that is not set.
std::string PreviewCaption(int64_t ptsMicroseconds);

}  // namespace vemaro
