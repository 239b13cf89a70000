// player_seek FILE GOP_US: seeks the paused player to points spread over FILE, with
// kSeekKeyFrame and kSeekAnyFrame (exact: what letting go of a seek bar asks for), and
// prints how long each took until its picture was shown and where that picture lies
// relative to the target.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "player/MediaPlayer.h"

using namespace vemaro;
using Clock = std::chrono::steady_clock;

namespace {
class TFirstPictureOutput : public TVideoOutput {
 public:
  int ScreenWidth() const override { return 640; }
  int ScreenHeight() const override { return 360; }
  void ShowPicture(const TVideoPicture& p, const TDisplayRect&, int, int) override {
    {
      std::lock_guard lock(mutex);
      last = p.PTS;
      ++count;
    }
    shown.notify_all();
  }
  void Clear() override {}
  // Waits up to timeout for more than `before` pictures: the time of the newest, or -1.
  int64_t WaitForPictureAfter(long before, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex);
    return shown.wait_for(lock, timeout, [&] { return count > before; }) ? last : -1;
  }
  std::mutex mutex;
  std::condition_variable shown;
  int64_t last = -1;
  long count = 0;
};
}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: player_seek FILE GOP_US\n");
    return 2;
  }
  const int64_t gop = std::atoll(argv[2]);
  TMediaPlayer player;
  TFirstPictureOutput output;
  if (!player.LoadLibraries("") || !player.Open(argv[1], &output, false)) {
    std::fprintf(stderr, "%s\n", player.LastErrMsg().c_str());
    return 1;
  }
  output.WaitForPictureAfter(0, std::chrono::seconds(5));  // playing has begun
  player.Pause();
  const int64_t duration = player.Status().Duration;
  if (duration <= 0) {
    std::fprintf(stderr, "%s: no duration\n", argv[1]);
    return 1;
  }
  int failures = 0;
  for (uint8_t flags : {kSeekKeyFrame, kSeekAnyFrame}) {
    std::vector<double> times;
    for (int i = 1; i <= 10; ++i) {
      const int64_t target = int64_t(i) * duration / 1000 * 573 % duration;  // spread over the file
      long before;
      {
        std::lock_guard lock(output.mutex);
        before = output.count;
      }
      // The paused player shows the first picture after the seek.
      const auto t0 = Clock::now();
      player.Seek(flags, false, target);
      const int64_t shown = output.WaitForPictureAfter(before, std::chrono::seconds(10));
      const double took = std::chrono::duration<double>(Clock::now() - t0).count();
      times.push_back(took);
      const bool ok = flags == kSeekAnyFrame ? std::llabs(shown - target) <= 40'000
                                             : shown <= target + 40'000 && shown >= target - gop;
      if (!ok) ++failures;
      std::printf("  flags %d  target %8.3f s  shown after %6.3f s  picture %8.3f s %s\n", flags, target / 1e6,
                  took, shown / 1e6, ok ? "" : "(outside)");
    }
    std::sort(times.begin(), times.end());
    std::printf("  flags %d: median %.3f s, slowest %.3f s\n", flags, (times[4] + times[5]) / 2, times.back());
  }
  std::printf("  %d pictures outside their range\n", failures);
  player.Stop(true);
  return failures ? 1 : 0;
}
