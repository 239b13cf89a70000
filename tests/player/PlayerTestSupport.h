#pragma once
// Helpers of the player tests: a video output that records what it was given, a
// state recorder with waits that have deadlines, and the flash/beep clip.
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <vector>

#include "player/MediaPlayer.h"

namespace vemaro::test {

struct TShownPicture {
  TPictureFormat Format;
  int Width, Height;
  TDisplayRect Rect;
  int AreaWidth, AreaHeight;
  int64_t PTS;
  std::vector<uint8_t> Luma;  // the Y plane, Width bytes a row, of a 4:2:0 picture
};

// Records every picture handed to it (play thread) for the test thread to read.
class TRecordingOutput : public TVideoOutput {
 public:
  explicit TRecordingOutput(int width = 0, int height = 0) : width_(width), height_(height) {}
  int ScreenWidth() const override { return width_; }
  int ScreenHeight() const override { return height_; }
  void ShowPicture(const TVideoPicture& p, const TDisplayRect& rect, int areaWidth, int areaHeight) override {
    std::vector<uint8_t> luma;
    if (p.Format == pfYUV420P)
      for (int y = 0; y < p.Height; ++y) luma.insert(luma.end(), p.Planes[0] + y * p.Strides[0], p.Planes[0] + y * p.Strides[0] + p.Width);
    std::lock_guard lock(mutex_);
    shown_.push_back({p.Format, p.Width, p.Height, rect, areaWidth, areaHeight, p.PTS, std::move(luma)});
  }
  void Clear() override {
    std::lock_guard lock(mutex_);
    ++cleared_;
  }
  std::vector<TShownPicture> Shown() const {
    std::lock_guard lock(mutex_);
    return shown_;
  }
  size_t Count() const {
    std::lock_guard lock(mutex_);
    return shown_.size();
  }
  int Cleared() const {
    std::lock_guard lock(mutex_);
    return cleared_;
  }

 private:
  int width_, height_;
  mutable std::mutex mutex_;
  std::vector<TShownPicture> shown_;
  int cleared_ = 0;
};

// Collects the states and positions a player reports.
class TPlayerEvents {
 public:
  void Attach(TCustomPlayer& player) {
    player.SetOnState([this](TCustomPlayer*, TPlayState s) {
      std::lock_guard lock(mutex_);
      states_.push_back(s);
      changed_.notify_all();
    });
    player.SetOnPosition([this](TCustomPlayer*, int64_t pts) {
      std::lock_guard lock(mutex_);
      positions_.push_back(pts);
      changed_.notify_all();
    });
  }
  // True when state was reported within timeout.
  bool WaitFor(TPlayState state, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] {
      for (TPlayState s : states_)
        if (s == state) return true;
      return false;
    });
  }
  std::vector<TPlayState> States() const {
    std::lock_guard lock(mutex_);
    return states_;
  }
  std::vector<int64_t> Positions() const {
    std::lock_guard lock(mutex_);
    return positions_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<TPlayState> states_;
  std::vector<int64_t> positions_;
};

// A clip of `seconds` seconds, 320x240 at 25 fps with AAC sound: a white picture
// and a 1 kHz beep at every whole second, black and silence in between. Made once.
std::filesystem::path FlashBeepClip(int seconds = 3);

}  // namespace vemaro::test
