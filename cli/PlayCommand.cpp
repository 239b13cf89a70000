// vemaro-cli play [--start S] [--length L] [--no-audio] [--size WxH] [--stats] FILE:
// plays a file through the player with its sound and a picture output that converts
// every picture as the window would and drops it; with --stats one line of figures
// at the end.
#include "cli/Commands.h"

#include <CLI/CLI.hpp>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <string>

#include "player/MediaPlayer.h"
#include "player/PictureScaler.h"

extern "C" {
#include <libavutil/avutil.h>
}

namespace vemaro::cli {

struct TPlayOptions {
  std::string file;
  double startSeconds = -1;   // < 0: from the start
  double lengthSeconds = -1;  // < 0: to the end
  bool noAudio = false;
  int width = 0, height = 0;  // 0: the video's own size
  bool stats = false;
};

namespace {

std::atomic<bool> interrupted{false};
void OnInterrupt(int) { interrupted = true; }

// Converts each picture to its place's size, as the window does, then drops it.
class TDroppingOutput : public TVideoOutput {
 public:
  TDroppingOutput(int width, int height) : width_(width), height_(height) {}
  int ScreenWidth() const override { return width_; }
  int ScreenHeight() const override { return height_; }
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
  if (!player.LoadLibraries("")) {
    std::fprintf(stderr, "%s\n", player.LastErrMsg().c_str());
    return 1;
  }
  std::mutex lock;
  std::condition_variable changed;
  bool ended = false;
  player.SetOnState([&](TCustomPlayer*, TPlayState state) {
    if (state != psEnd && state != psStop) return;
    std::lock_guard guard(lock);
    ended = true;
    changed.notify_all();
  });
  player.SetDisableAudio(options.noAudio);
  if (options.startSeconds >= 0) player.SetStartPosition(std::llround(options.startSeconds * 1e6));
  if (options.lengthSeconds >= 0) player.SetPlayLength(std::llround(options.lengthSeconds * 1e6));
  player.SetEndAction(1);
  TDroppingOutput output(options.width, options.height);

  interrupted = false;
  auto previousInt = std::signal(SIGINT, OnInterrupt);
  auto previousTerm = std::signal(SIGTERM, OnInterrupt);
  const auto started = std::chrono::steady_clock::now();
  int status = 0;
  if (!player.Open(options.file, &output, false)) {
    std::fprintf(stderr, "%s\n", player.LastErrMsg().c_str());
    status = 1;
  } else {
    std::unique_lock guard(lock);
    while (!ended && !interrupted) changed.wait_for(guard, std::chrono::milliseconds(50));
    guard.unlock();
    if (interrupted) status = 130;
    player.Stop(true);
  }
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::signal(SIGINT, previousInt);
  std::signal(SIGTERM, previousTerm);
  if (options.stats && status != 1) {
    const TPlaybackStats s = player.Stats();
    std::printf("shown=%lld dropped=%lld avdiff_max_ms=%.1f avdiff_mean_ms=%.1f wall_s=%.2f\n",
                (long long)s.Shown, (long long)s.Dropped, s.AvDiffMax * 1000,
                s.Shown ? s.AvDiffSum / double(s.Shown) * 1000 : 0.0, wall);
  }
  return status;
}

namespace {

class TPlayCommand : public TCliCommand {
 public:
  void Define(CLI::App& app) override {
    app_ = &app;
    app.add_option("--start", options_.startSeconds, "start at S seconds")
        ->type_name("S")
        ->check(CLI::NonNegativeNumber);
    app.add_option("--length", options_.lengthSeconds, "play L seconds from the start")
        ->type_name("L")
        ->check(CLI::NonNegativeNumber);
    app.add_flag("--no-audio", options_.noAudio, "play the pictures only");
    app.add_option("--size", size_, "convert each picture to WxH (default: the video's own size)")
        ->type_name("WxH");
    app.add_flag("--stats", options_.stats,
                 "print at the end: shown=N dropped=N avdiff_max_ms=X avdiff_mean_ms=X wall_s=X");
    app.add_option("FILE", options_.file, "the file to play")->required()->type_name("");
    app.footer(
        "Plays FILE with its sound at its own pace; pictures are converted and dropped.\n"
        "Exit status: 0 when the file or range ended, 1 with the error text when the file\n"
        "cannot be played, 2 for a usage error, 130 after Ctrl-C.");
  }

  int Run() override {
    if (!size_.empty()) {
      char tail = 0;
      if (std::sscanf(size_.c_str(), "%dx%d%c", &options_.width, &options_.height, &tail) != 2 ||
          options_.width <= 0 || options_.height <= 0)
        return UsageError(*app_, "--size wants WxH, not '" + size_ + "'");
    }
    return Play(options_);
  }

 private:
  CLI::App* app_ = nullptr;
  TPlayOptions options_;
  std::string size_;
};

const TCommandRegistration registration(
    {"play", "Plays a file with its sound; --stats measures how smoothly",
     [] { return std::make_unique<TPlayCommand>(); }});

}  // namespace
}  // namespace vemaro::cli
