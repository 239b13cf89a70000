// One conversion through the converter component, with or without a frame hook that
// paints picture adjustments on every decoded frame; bench/run.sh times both.
// Usage: hook_convert [--hook] [--exposure] [--portable] [--bitmap] INPUT OUTPUT
// --portable paints with the portable picture kernels even where the CPU has faster ones.
// --bitmap paints the adjustments on the hook's bitmap rather than handing them to the
// converter as a row pass (what a hook that also draws watermarks costs).
// The job is the transcode benchmark's: 320x240 letterboxed MPEG-4/AAC, "ipod" muxer.
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "edit/PictureAdjustment.h"
#include "edit/PictureKernels.h"
#include "engine/convert/Converter.h"

int main(int argc, char** argv) {
  bool hook = false, exposure = false, portable = false, bitmap = false;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--hook") == 0)
      hook = true;
    else if (std::strcmp(argv[i], "--exposure") == 0)
      exposure = true;
    else if (std::strcmp(argv[i], "--portable") == 0)
      portable = true;
    else if (std::strcmp(argv[i], "--bitmap") == 0)
      bitmap = true;
    else
      files.push_back(argv[i]);
  }
  if (files.size() != 2) {
    std::fprintf(stderr, "usage: hook_convert [--hook] [--exposure] [--portable] [--bitmap] INPUT OUTPUT\n");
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
  // What the front end's hook does for a job with changed adjustments and no
  // watermarks: the adjustments go to the converter as a row pass; with --bitmap the
  // hook paints them on the whole bitmap instead.
  auto adjustments = std::make_shared<const vemaro::TPictureAdjustment>(280, 10, 300, exposure ? 60 : 0);
  if (bitmap)
    converter.SetOnCustomHook([&](vemaro::TCustomConverter*, vemaro::PHookInfo info) {
      adjustments->ApplyTo(*info->Bitmap);
    });
  else
    converter.SetOnHookPlan([&](vemaro::TCustomConverter*, vemaro::THookPlan& plan) {
      plan.RowPass = adjustments;
      plan.NeedsBitmap = false;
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
