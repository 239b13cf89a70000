#pragma once
// Helpers of the converter tests: collecting terminate notifications across threads,
// waiting with a deadline while a test dispatcher is pumped, decoding output frames.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>
#include <cstdio>

#include "support/QueueDispatcher.h"
#include "support/TestSupport.h"

#include "engine/convert/Converter.h"
#include "engine/core/MainThread.h"

namespace vemaro::test {

// Collects every terminate notification of a converter, whatever thread sends it.
class TerminateLog {
 public:
  void Attach(TCustomConverter& converter) {
    converter.SetOnTerminate([this](TCustomConverter*, const TTerminateInfo& info) {
      std::lock_guard lock(m_);
      infos_.push_back(info);
      changed_.notify_all();
    });
  }
  // Waits for the final notification (TaskIndex -1); false on timeout.
  bool WaitForFinal(std::chrono::seconds timeout = std::chrono::seconds(120)) {
    std::unique_lock lock(m_);
    return changed_.wait_for(lock, timeout, [&] {
      for (const auto& i : infos_)
        if (i.TaskIndex == -1) return true;
      return false;
    });
  }
  std::vector<TTerminateInfo> Infos() {
    std::lock_guard lock(m_);
    return infos_;
  }
  std::vector<int> Indexes() {
    std::vector<int> out;
    for (const auto& i : Infos()) out.push_back(i.TaskIndex);
    return out;
  }

 private:
  std::mutex m_;
  std::condition_variable changed_;
  std::vector<TTerminateInfo> infos_;
};

// A video-only MPEG-4 output that asks for the frame hook.
inline TOutputOptions HookedOutput() {
  TOutputOptions o;
  o.VideoCodec = "mpeg4";
  o.VideoBitrate = 2000000;
  o.DisableAudio = true;
  o.CustomHook = true;
  return o;
}

// Waits until done() holds, running the queue of a test dispatcher meanwhile when one
// is given; false when the timeout passes first.
inline bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout,
                      QueueDispatcher* dispatcher = nullptr) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (dispatcher) dispatcher->Pump();
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

// Width and height of the first video stream, by ffprobe.
inline bool ProbeVideoSize(const std::string& file, int& width, int& height) {
  const CommandResult r = RunCommand({"ffprobe", "-v", "error", "-select_streams", "v:0",
                                      "-show_entries", "stream=width,height", "-of", "csv=p=0",
                                      file});
  return r.exitCode == 0 && std::sscanf(r.out.c_str(), "%d,%d", &width, &height) == 2;
}

// Decodes the frame at a time position of a video file as packed RGB bytes (ffmpeg
// CLI as an independent decoder). Empty on failure.
inline std::string DecodeFrameRgb(const std::string& file, double seconds, int& width,
                                  int& height) {
  if (!ProbeVideoSize(file, width, height)) return {};
  const CommandResult r =
      RunCommand({"ffmpeg", "-v", "error", "-nostdin", "-ss", std::to_string(seconds), "-i", file,
                  "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
  if (r.exitCode != 0 || r.out.size() != size_t(width) * height * 3) return {};
  return r.out;
}

// Mean of one channel (0 red, 1 green, 2 blue) over a rectangle of a decoded frame.
inline double MeanChannel(const std::string& rgb, int width, int x0, int y0, int w, int h,
                          int channel) {
  double sum = 0;
  for (int y = y0; y < y0 + h; ++y)
    for (int x = x0; x < x0 + w; ++x) sum += uint8_t(rgb[(size_t(y) * width + x) * 3 + channel]);
  return sum / (double(w) * h);
}

}  // namespace vemaro::test
