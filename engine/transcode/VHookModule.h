#pragma once
// Video hook modules ("vhook" option): shared libraries with the frame-hook interface
// of classic FFmpeg, called for every decoded video frame of a task that has no
// custom hook. A module exports
//   int  Configure(void** ctx, int argc, char* argv[]);   0 = success
//   void Process(void* ctx, TVHookPicture* picture, int pixelFormat, int width,
//                int height, int64_t ptsMicroseconds);
//   void Release(void* ctx);
// where pixelFormat is this build's AVPixelFormat value. Each library file is loaded
// once per process and stays loaded.
#include <cstdint>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
}

namespace vemaro {

// The picture handed to Process: plane pointers and line sizes.
struct TVHookPicture {
  uint8_t* data[4];
  int linesize[4];
};

class TVideoHookChain {
 public:
  TVideoHookChain() = default;
  ~TVideoHookChain();  // calls every module's Release with its context
  TVideoHookChain(const TVideoHookChain&) = delete;
  TVideoHookChain& operator=(const TVideoHookChain&) = delete;

  // Adds a module from the option's value: split at "|" when it holds one, else at
  // spaces; the first part is the library path, all parts are Configure's arguments.
  // Throws MediaException "Failed to add video hook function: " + reason.
  void Add(const std::string& value);
  bool Empty() const { return modules_.empty(); }
  size_t Count() const { return modules_.size(); }
  // Calls every module's Process in the order they were added.
  void Process(AVFrame* frame, int64_t ptsMicroseconds);
  // Releases every module now.
  void Clear();

  // Splits an option value into the module's arguments (at most 254).
  static std::vector<std::string> SplitArguments(const std::string& value);

 private:
  using ConfigureFn = int (*)(void**, int, char**);
  using ProcessFn = void (*)(void*, TVHookPicture*, int, int, int, int64_t);
  using ReleaseFn = void (*)(void*);
  struct Module {
    ConfigureFn configure = nullptr;
    ProcessFn process = nullptr;
    ReleaseFn release = nullptr;
    void* context = nullptr;
  };
  std::vector<Module> modules_;
};

}  // namespace vemaro
