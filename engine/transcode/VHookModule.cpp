/*
 * Loads video hook modules from shared libraries, keeps their Configure, Process and Release entry
 * points with the context Configure filled in, and calls them for each frame. Add splits the
 * option value, loads the library through a process-wide cache guarded by a mutex, looks up the
 * symbols and configures the module. Process hands every module the frame's plane pointers, and
 * Clear or destruction releases the contexts. Libraries are never unloaded.
 */
#include "engine/transcode/VHookModule.h"

#include <dlfcn.h>

#include <cerrno>
#include <map>
#include <mutex>

#include "engine/core/MediaException.h"

extern "C" {
#include <libavutil/error.h>
#include <libavutil/log.h>
}

namespace vemaro {
namespace {

constexpr size_t kMaxArguments = 254;

// Library files loaded so far, each once per process.
std::mutex libraryLock;
std::map<std::string, void*>& Libraries() {
  static std::map<std::string, void*> libraries;
  return libraries;
}

// Returns the cached handle for a path loaded before, so the same path text never opens a library
// twice; a failed load is logged and not cached, so a later Add tries again.
void* LoadLibraryOnce(const std::string& path) {
  std::lock_guard lock(libraryLock);
  auto it = Libraries().find(path);
  if (it != Libraries().end()) return it->second;
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* error = ::dlerror();
    av_log(nullptr, AV_LOG_ERROR, "%s\n", error ? error : "cannot load library");
    return nullptr;
  }
  Libraries().emplace(path, handle);
  return handle;
}

[[noreturn]] void Fail(int averror) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(averror, text, sizeof text);
  throw MediaException(std::string("Failed to add video hook function: ") + text);
}

}  // namespace

std::vector<std::string> TVideoHookChain::SplitArguments(const std::string& value) {
  // A value holding any '|' is split only at '|', which lets arguments contain spaces; empty parts
  // from doubled separators are skipped, so "a.so||x" gives a.so and x.
  const char separator = value.find('|') != std::string::npos ? '|' : ' ';
  std::vector<std::string> args;
  size_t start = 0;
  while (start <= value.size() && args.size() < kMaxArguments) {
    size_t end = value.find(separator, start);
    if (end == std::string::npos) end = value.size();
    if (end > start) args.push_back(value.substr(start, end - start));
    start = end + 1;
  }
  return args;
}

void TVideoHookChain::Add(const std::string& value) {
  std::vector<std::string> args = SplitArguments(value);
  if (args.empty()) Fail(AVERROR(EINVAL));
  const std::string& path = args[0];
  void* library = LoadLibraryOnce(path);
  if (!library) Fail(AVERROR(ENOENT));
  Module module;
  module.configure = reinterpret_cast<ConfigureFn>(::dlsym(library, "Configure"));
  module.process = reinterpret_cast<ProcessFn>(::dlsym(library, "Process"));
  module.release = reinterpret_cast<ReleaseFn>(::dlsym(library, "Release"));
  if (!module.process) {
    av_log(nullptr, AV_LOG_ERROR, "Failed to find Process entrypoint in %s\n", path.c_str());
    Fail(AVERROR(ENOENT));
  }
  // Process is always required, while Configure is required only when arguments beyond the path
  // were given.
  if (!module.configure && args.size() > 1) {
    av_log(nullptr, AV_LOG_ERROR, "Failed to find Configure entrypoint in %s\n", path.c_str());
    Fail(AVERROR(ENOENT));
  }
  if (module.configure) {
    std::vector<char*> argv;
    // Configure receives every part, the path first, as a null-terminated argv whose pointers
    // point into args, which outlives the call.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (module.configure(&module.context, int(args.size()), argv.data()) != 0) {
      av_log(nullptr, AV_LOG_ERROR, "Failed to Configure %s\n", path.c_str());
      Fail(AVERROR(EINVAL));
    }
  }
  modules_.push_back(module);
}

void TVideoHookChain::Process(AVFrame* frame, int64_t pts) {
  if (modules_.empty()) return;
  TVHookPicture picture{};
  for (int i = 0; i < 4; ++i) {
    picture.data[i] = frame->data[i];
    picture.linesize[i] = frame->linesize[i];
  }
  for (const Module& m : modules_)
    m.process(m.context, &picture, frame->format, frame->width, frame->height, pts);
}

void TVideoHookChain::Clear() {
  for (const Module& m : modules_)
    if (m.release) m.release(m.context);
  modules_.clear();
}

TVideoHookChain::~TVideoHookChain() { Clear(); }

}  // namespace vemaro
