// vemaro-cli play [--start S] [--length L] [--no-audio] [--size WxH] [--stats] FILE:
// plays a file through the player with its sound and a picture output that converts
// every picture as the window would and drops it; with --stats one line of figures
// at the end.
#include "cli/Commands.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "player/MediaPlayer.h"
#include "player/PictureScaler.h"

extern "C" {
#include <libavutil/avutil.h>
}

namespace vemaro::cli {

// Filled by RunPlay and read by Play. ParseSeconds accepts only values of zero or more, so a
// negative start or length can only mean "not given".
struct TPlayOptions {
  std::string file;
  double startSeconds = -1;   // < 0: from the start
  double lengthSeconds = -1;  // < 0: to the end
  bool noAudio = false;
  int width = 0, height = 0;  // 0: the video's own size
  bool stats = false;
};

namespace {

// Printed to stdout for -h and --help, and after a usage error to stderr.
const char kUsage[] = "usage: vemaro-cli play [--start S] [--length L] [--no-audio] [--size WxH] [--stats] FILE\n";

// Set only by OnInterrupt, which handles SIGINT and SIGTERM. Play clears it before each run and
// reads it in its wait loop.
std::atomic<bool> interrupted{false};
void OnInterrupt(int) { interrupted = true; }

// Converts each picture to its place's size, as the window does, then drops it.
class TDroppingOutput : public TVideoOutput {
 public:
  TDroppingOutput(int width, int height) : width_(width), height_(height) {}
  int ScreenWidth() const override { return width_; }
  int ScreenHeight() const override { return height_; }
  // Scales each picture into bitmap_ at the size of the place it would fill. The bitmap is reused
  // for every picture and never read. The two trailing ints are ignored.
  void ShowPicture(const TVideoPicture& picture, const TDisplayRect& rect, int, int) override {
    scaler_.Scale(picture, rect.Width, rect.Height, bitmap_);
  }
  void Clear() override {}

 private:
  int width_, height_;
  TPictureScaler scaler_;  // play thread
  TBitmap bitmap_;         // play thread
};

}  // namespace

// Plays options.file to its end (or the end of the range); the exit status.
int Play(const TPlayOptions& options) {
  TMediaPlayer player;
  // If the libraries fail to load, Play returns 1 before any signal handler is installed, so
  // nothing needs restoring.
  if (!player.LoadLibraries("")) {
    std::fprintf(stderr, "%s\n", player.LastErrMsg().c_str());
    return 1;
  }
  std::mutex lock;
  std::condition_variable changed;
  bool ended = false;
  // Both the natural end and a stop count as finished. The flag is set and signalled under the
  // lock, so the waiting loop cannot miss it.
  player.SetOnState([&](TCustomPlayer*, TPlayState state) {
    if (state != psEnd && state != psStop) return;
    std::lock_guard guard(lock);
    ended = true;
    changed.notify_all();
  });
  player.SetDisableAudio(options.noAudio);
  // Seconds become rounded microseconds, for example 1.5 gives 1500000.
  if (options.startSeconds >= 0) player.SetStartPosition(std::llround(options.startSeconds * 1e6));
  if (options.lengthSeconds >= 0) player.SetPlayLength(std::llround(options.lengthSeconds * 1e6));
  player.SetEndAction(1);
  TDroppingOutput output(options.width, options.height);

  // Cleared so that an interrupt from an earlier call does not end this run at once.
  interrupted = false;
  // The previous handlers are kept and put back once playback is over, before the statistics are
  // printed.
  auto previousInt = std::signal(SIGINT, OnInterrupt);
  auto previousTerm = std::signal(SIGTERM, OnInterrupt);
  // The wall time includes opening the file as well as playing it.
  const auto started = std::chrono::steady_clock::now();
  int status = 0;
  if (!player.Open(options.file, &output, false)) {
    std::fprintf(stderr, "%s\n", player.LastErrMsg().c_str());
    status = 1;
  } else {
    // Waits on the condition variable with a 50 ms timeout, so the loop also notices the signal
    // flag, which the handler sets without notifying. It ends when the state callback marks the
    // end or a signal arrives.
    std::unique_lock guard(lock);
    while (!ended && !interrupted) changed.wait_for(guard, std::chrono::milliseconds(50));
    // The state callback takes this same lock, so it is released before Stop; a callback fired
    // while stopping must not block on it.
    guard.unlock();
    // 130 is the usual exit status for a run ended by Ctrl-C, 128 + SIGINT (2).
    if (interrupted) status = 130;
    player.Stop(true);
  }
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::signal(SIGINT, previousInt);
  std::signal(SIGTERM, previousTerm);
  // Statistics are printed after a normal end or an interrupt, but not when opening failed.
  if (options.stats && status != 1) {
    const TPlaybackStats s = player.Stats();
    // The mean is AvDiffSum / Shown in milliseconds. For example, a sum of 0.5 s over 100 shown
    // pictures gives 5.0. It prints 0 when nothing was shown, so there is no division by zero.
    std::printf("shown=%lld dropped=%lld avdiff_max_ms=%.1f avdiff_mean_ms=%.1f wall_s=%.2f\n",
                (long long)s.Shown, (long long)s.Dropped, s.AvDiffMax * 1000,
                s.Shown ? s.AvDiffSum / double(s.Shown) * 1000 : 0.0, wall);
  }
  return status;
}

namespace {

// The whole text must be one finite number of zero or more. "2.5" passes, while "", "3s", "-1" and
// "1e400" (infinite) fail.
bool ParseSeconds(const char* text, double& out) {
  char* end = nullptr;
  out = std::strtod(text, &end);
  return end != text && *end == '\0' && out >= 0 && std::isfinite(out);
}

// Arguments are read from argv[1] on. The function returns 0 for help, 2 for any usage error, and
// otherwise Play's status.
int RunPlay(int argc, char** argv) {
  TPlayOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Steps i past the value so it is not read again as an argument. Returns nullptr, after
    // printing the error, when the option is the last argument.
    auto value = [&](const char* name) -> const char* {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "vemaro-cli play: %s needs a value\n%s", name, kUsage);
        return nullptr;
      }
      return argv[++i];
    };
    if (a == "-h" || a == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (a == "--start" || a == "--length") {
      const char* v = value(a.c_str());
      double seconds;
      // A null v has already been reported by the value lambda, so only a bad number gets its own
      // message here.
      if (!v || !ParseSeconds(v, seconds)) {
        if (v) std::fprintf(stderr, "vemaro-cli play: %s wants seconds, not '%s'\n", a.c_str(), v);
        return 2;
      }
      (a == "--start" ? options.startSeconds : options.lengthSeconds) = seconds;
    } else if (a == "--size") {
      const char* v = value("--size");
      if (!v || std::sscanf(v, "%dx%d", &options.width, &options.height) != 2 || options.width <= 0 ||
          options.height <= 0) {
        if (v) std::fprintf(stderr, "vemaro-cli play: --size wants WxH, not '%s'\n", v);
        return 2;
      }
    } else if (a == "--no-audio") {
      options.noAudio = true;
    } else if (a == "--stats") {
      options.stats = true;
    } else if (a.size() > 1 && a[0] == '-') {
      std::fprintf(stderr, "vemaro-cli play: unknown option '%s'\n%s", a.c_str(), kUsage);
      return 2;
    } else if (options.file.empty()) {
      options.file = a;
    } else {
      std::fprintf(stderr, "vemaro-cli play: one FILE only\n%s", kUsage);
      return 2;
    }
  }
  if (options.file.empty()) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  return Play(options);
}

// Registers the command under "play", with its synopsis, its help text and RunPlay as the handler.
const TCommandRegistration registration({"play",
                                         "play [--start S] [--length L] [--no-audio] [--size WxH] [--stats] FILE",
                                         "    Plays FILE with its sound at its own pace; pictures are converted and dropped.\n"
                                         "    --stats prints: shown=N dropped=N avdiff_max_ms=X avdiff_mean_ms=X wall_s=X",
                                         RunPlay});

}  // namespace
}  // namespace vemaro::cli
