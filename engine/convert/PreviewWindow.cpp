/*
 * Keeps the one installed preview-window factory behind a mutex and formats frame times for window
 * captions.
 */
#include "engine/convert/PreviewWindow.h"

#include <cstdio>
#include <mutex>

extern "C" {
#include <libavutil/avutil.h>
}

namespace vemaro {
namespace {
std::mutex factoryLock;
TPreviewWindowFactory& Factory() {
  static TPreviewWindowFactory factory;
  return factory;
}
}  // namespace

void InstallPreviewWindowFactory(TPreviewWindowFactory factory) {
  std::lock_guard lock(factoryLock);
  Factory() = std::move(factory);
}

TPreviewWindowFactory PreviewWindowFactory() {
  std::lock_guard lock(factoryLock);
  // Returns a copy, so the caller runs the factory without holding factoryLock.
  return Factory();
}

std::string PreviewCaption(int64_t pts) {
  if (pts == AV_NOPTS_VALUE) return "N/A";
  const bool negative = pts < 0;
  // Negating in unsigned arithmetic gives the magnitude even for the most negative int64_t; for
  // example 3723004000 µs gives 3723004 ms, printed as 01:02:03.004.
  const uint64_t t = negative ? uint64_t(0) - uint64_t(pts) : uint64_t(pts);
  const uint64_t ms = t / 1000;
  char text[64];
  std::snprintf(text, sizeof text, "%s%.2d:%.2d:%.2d.%.3d", negative ? "-" : "",
                int(ms / 3600000), int(ms / 60000 % 60), int(ms / 1000 % 60), int(ms % 1000));
  return text;
}

}  // namespace vemaro
