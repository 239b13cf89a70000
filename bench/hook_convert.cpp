// One conversion through the converter component, with or without a frame hook that
// paints picture adjustments on every decoded frame; bench/run.sh times both.
// Usage: hook_convert [--hook] [--exposure] [--portable] INPUT OUTPUT
// --portable paints with the portable picture kernels even where the CPU has faster ones.
// The job is the transcode benchmark's: 320x240 letterboxed MPEG-4/AAC, "ipod" muxer.
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "edit/PictureAdjust.h"
#include "edit/PictureKernels.h"
#include "engine/convert/Converter.h"

int main(int argc, char** argv) {
  bool hook = false, exposure = false, portable = false;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--hook") == 0)
      hook = true;
    else if (std::strcmp(argv[i], "--exposure") == 0)
      exposure = true;
    else if (std::strcmp(argv[i], "--portable") == 0)
      portable = true;
    else
      files.push_back(argv[i]);
  }
  if (files.size() != 2) {
    std::fprintf(stderr, "usage: hook_convert [--hook] [--exposure] [--portable] INPUT OUTPUT\n");
    return 2;
  }
  if (portable) vemaro::SelectPictureKernels(vemaro::TPictureKernels::Portable);
  vemaro::TConverter converter;
  if (!converter.LoadAVLib("LibAV")) {
    std::fprintf(stderr, "%s\n", converter.LastErrMsg().c_str());
    return 1;
  }
  std::mutex m;
  std::condition_variable done;
  bool finished = false, ok = true;
  std::string error;
  converter.SetOnTerminate([&](vemaro::TCustomConverter*, const vemaro::TTerminateInfo& info) {
    std::lock_guard lock(m);
    if (info.TaskIndex >= 0 && !info.Finished) {
      ok = false;
      error = info.ExceptionMsg;
    }
    if (info.TaskIndex == -1) finished = true;
    done.notify_all();
  });
  // What the front end's hook does for a job with changed adjustments.
  converter.SetOnCustomHook([exposure](vemaro::TCustomConverter*, vemaro::PHookInfo info) {
    vemaro::ApplyPictureAdjustments(*info->Bitmap, 280, 10, 300, exposure ? 60 : 0);
  });
  vemaro::TOutputOptions o;
  o.FileFormat = "ipod";
  o.VideoCodec = "mpeg4";
  o.VideoBitrate = 768000;
  o.FrameSize = "320x240";
  o.VideoFilters = "scale=320:180,pad=320:240:0:30";
  o.AudioCodec = "aac";
  o.AudioBitrate = 128000;
  o.AudioSampleRate = 44100;
  o.AudioChannels = 2;
  o.CustomHook = hook;
  const int task = converter.AddTask(files[0]);
  if (task < 0 || !converter.SetOutputFile(task, files[1], &o)) {
    std::fprintf(stderr, "%s\n", converter.LastErrMsg().c_str());
    return 1;
  }
  converter.StartTask(1);
  std::unique_lock lock(m);
  done.wait(lock, [&] { return finished; });
  if (!ok) std::fprintf(stderr, "conversion failed: %s\n", error.c_str());
  return ok ? 0 : 1;
}
