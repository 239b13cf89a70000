// The play loop's display work: the refresh that shows each queued picture at its
// time (dropping late ones and those of an older serial), the layout of the picture
// in the output area, the waveform drawing of sound-only files, and the clocks.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "player/DisplayLayout.h"
#include "player/Playback.h"

namespace vemaro {

// ---- clocks ----

double TPlayback::VideoClock() const {
  if (state_ != TLoopState::Playing) return curPts_;
  if (!pictureShown_) return double(startTimeUs_) / AV_TIME_BASE;
  return drift_ + NowSeconds();
}

double TPlayback::ExternalClock() const {
  std::lock_guard lock(clockLock_);
  return externalClock_ + (NowSeconds() - externalClockTime_);
}

double TPlayback::MasterClock() const {
  switch (settings_.SyncMaster) {
    case 1: return HasVideo() ? VideoClock() : AudioClock();
    case 2: return ExternalClock();
    default: return audioOpen_ ? AudioClock() : VideoClock();
  }
}

// While sound plays (or on the external clock), a picture is due when the master
// clock reaches its time: that follows the sound closely, where the schedule made at
// queueing, two pictures earlier, lags by up to a frame each time it corrects. Held,
// without sound, with none of the current serial arriving, or with the clock far off
// (a seek the sound has not caught up with yet), that schedule decides.
double TPlayback::DueTime(double pts, double target, double now) const {
  bool onMaster = settings_.SyncMaster == 2;
  if (settings_.SyncMaster == 0 && audioOpen_) {
    std::lock_guard lock(heardLock_);
    onMaster = heardFlowing_ && heardSerial_ == serial_;
  }
  if (!onMaster || state_ != TLoopState::Playing) return target;
  const double ahead = pts - MasterClock();
  return std::fabs(ahead) < kNoSyncThreshold ? now + ahead : target;
}

FramePtr TPlayback::CurrentPicture() const {
  FramePtr copy = MakeFrame();
  const int serial = serial_;
  bool found = const_cast<TPictureQueue&>(pictures_).Visit([&](auto& items) {
    return !items.empty() && items.front().Serial == serial &&
           av_frame_ref(copy.get(), items.front().Frame.get()) >= 0;
  });
  if (found) return copy;
  std::lock_guard lock(shownLock_);
  if (curPicture_ && av_frame_ref(copy.get(), curPicture_.get()) >= 0) return copy;
  return nullptr;
}

bool TPlayback::PositionCurrent() const {
  if (videoStream_ >= 0) return shownSerial_ == serial_;
  std::lock_guard lock(heardLock_);
  return heardSerial_ == serial_ && heardAny_;
}

TPlaybackStats TPlayback::Stats() const {
  std::lock_guard lock(statsLock_);
  return stats_;
}

// ---- the refresh ----

// Shows what is due and reports the position; the wall-clock time at which the next
// picture (or the next waveform) is due, infinity when nothing is to come without a
// command or a poke.
double TPlayback::Refresh() {
  constexpr double kNever = std::numeric_limits<double>::infinity();
  if (videoStream_ < 0) {
    if (!audioOpen_) return kNever;
    Display();
    host_.ReportPosition();
    const bool running = state_ == TLoopState::Playing && !endReported_;
    return running ? NowSeconds() + kRefreshVisualisationMs / 1000.0 : kNever;
  }
  while (!quit_) {
    struct Peek {
      bool any = false, two = false;
      int serial = 0;
      double pts = 0, target = 0, secondPts = 0, secondTarget = 0;
    };
    const Peek peek = pictures_.Visit([](auto& items) {
      Peek p;
      if (items.empty()) return p;
      p.any = true;
      p.serial = items[0].Serial;
      p.pts = items[0].Pts;
      p.target = items[0].Target;
      p.two = items.size() >= 2;
      if (p.two) {
        p.secondPts = items[1].Pts;
        p.secondTarget = items[1].Target;
      }
      return p;
    });
    if (!peek.any) break;
    // Pictures from before a seek are dropped at once.
    if (peek.serial != serial_) {
      DropFront();
      continue;
    }
    const double now = NowSeconds();
    if (state_ != TLoopState::Playing) {
      // Held: only a picture that is owed (opened paused, a step, a seek) is shown, at once.
      if (owed_ == 0) break;
      ShowFront(now, false);
      if (--owed_ == 0 && state_ == TLoopState::StartPaused) {
        SetState(TLoopState::Paused);
        host_.ReportState(psPause);
      }
      continue;
    }
    const double due = DueTime(peek.pts, peek.target, now);
    if (now < due - kShowEarlySeconds) {
      host_.ReportPosition();
      return due;
    }
    // The play range is over when its next picture lies past its end, whether the
    // picture would be shown or dropped as late: a busy machine that drops pictures
    // never plays on beyond the range.
    if (std::llround(peek.pts * 1e6) - startTimeUs_ > host_.RangeEndUs()) {
      host_.EndRange();
      break;
    }
    const double next = peek.two ? std::max(DueTime(peek.secondPts, peek.secondTarget, now), due)
                                 : due + videoClock_ - peek.pts;
    // A late picture is dropped when it would put the pictures behind the sound or
    // the external clock. When the pictures are the clock themselves, a short delay
    // (the machine busy for a moment) puts nothing out of step: they are all shown
    // and the schedule catches up; only half a second behind drops.
    const bool picturesLead = settings_.SyncMaster == 1 || (settings_.SyncMaster == 0 && !audioOpen_);
    const bool behind = !live_ && (picturesLead ? now > next + 0.5 : now > next);
    if (behind) {
      skipFactor_ = skipFactor_ * (1.0 + kFrameSkipFactor);
      // The first picture after opening or a seek is shown however late it is: it
      // shows where the playback stands, and a machine too busy to keep up with the
      // sound still shows something.
      if (shownSerial_ == serial_ && (peek.two || now > next + 0.5)) {
        // The clock passes the dropped picture as if it had been shown: the position
        // moves on with the sound, and reaches the end of the file or of the range.
        curPts_ = peek.pts;
        drift_ = peek.pts - now;
        DropFront();
        continue;
      }
    }
    ShowFront(now, true);
  }
  host_.ReportPosition();
  return kNever;
}

// Drops the front picture unseen and counts it.
void TPlayback::DropFront() {
  TPicture dropped;
  pictures_.TryPop(dropped);
  std::lock_guard lock(statsLock_);
  ++stats_.Dropped;
}

// Takes the front picture, draws the due subtitles into a copy of it, shows it and
// reports the position; the picture time and the drift follow it.
void TPlayback::ShowFront(double now, bool onTime) {
  TPicture shown;
  if (pictures_.TryPop(shown) != QueueStatus::Ok) return;
  curPts_ = shown.Pts;
  drift_ = shown.Pts - now;
  pictureShown_ = true;
  shownSerial_ = shown.Serial;
  // The subtitles due are drawn into a copy; the picture as decoded is kept for
  // drawing them again while it stays on screen.
  if (subtitleStream_ >= 0 || text_) {
    curRaw_ = std::move(shown.Frame);
    shown.Frame = WithSubtitles(curRaw_.get(), shown.Pts);
    if (!shown.Frame) return;
  }
  if (onTime) {
    const double diff = std::fabs(shown.Pts - MasterClock());
    std::lock_guard lock(statsLock_);
    ++stats_.Shown;
    stats_.AvDiffSum += diff;
    stats_.AvDiffMax = std::max(stats_.AvDiffMax, diff);
  }
  {
    std::lock_guard lock(shownLock_);
    curPicture_ = std::move(shown.Frame);
  }
  Display();
  host_.ReportPosition();
}

void TPlayback::SetupOutputArea(bool force) {
  int w = host_.ScreenWidth(), h = host_.ScreenHeight();
  if (w <= 0 || h <= 0) {
    if (codedWidth_ > 0 && codedHeight_ > 0) {
      const bool quarter = rotation_ == 90 || rotation_ == 270;
      w = (quarter ? codedHeight_ : codedWidth_) & ~1;
      h = (quarter ? codedWidth_ : codedHeight_) & ~1;
    } else {
      w = 640;
      h = 480;
    }
  }
  if (!force && w == areaWidth_ && h == areaHeight_) return;
  areaWidth_ = w;
  areaHeight_ = h;
}

void TPlayback::Display() {
  if (!settings_.Output) return;
  if (areaWidth_ <= 0) SetupOutputArea(false);
  if (videoStream_ < 0) {
    if (visMode_ == 2) DrawSpectrumColumn();
    else if (visMode_) DrawVisualisation();
    return;
  }
  FramePtr picture;
  {
    std::lock_guard lock(shownLock_);
    if (!curPicture_) return;
    picture = MakeFrame();
    if (av_frame_ref(picture.get(), curPicture_.get()) < 0) return;
  }
  ShowFrame(picture.get(), int64_t(std::llround(curPts_ * 1e6)) - startTimeUs_);
}

void TPlayback::ShowFrame(const AVFrame* frame, int64_t ptsUs) {
  const double aspect = DisplayAspect(host_.Aspect(), frame->width, frame->height, frame->sample_aspect_ratio.num,
                                      frame->sample_aspect_ratio.den, areaWidth_, areaHeight_);
  const TDisplayRect rect = LayoutPicture(aspect, areaWidth_, areaHeight_);
  TVideoPicture picture;
  picture.Format = pfYUV420P;
  picture.Width = frame->width;
  picture.Height = frame->height;
  for (int p = 0; p < 3; ++p) {
    picture.Planes[p] = frame->data[p];
    picture.Strides[p] = frame->linesize[p];
  }
  picture.PTS = ptsUs;
  settings_.Output->ShowPicture(picture, rect, areaWidth_, areaHeight_);
}

void TPlayback::DrawVisualisation() {
  const int w = areaWidth_, h = areaHeight_;
  if (w <= 0 || h <= 0 || audioChannels_ <= 0) return;
  visBitmap_.SetSize(w, h);
  std::memset(visBitmap_.Bits(), 0, size_t(visBitmap_.Stride()) * size_t(h));
  const int channels = audioChannels_;
  // Back from what is heard now to the strongest rising edge of the last 1000
  // samples, so the waveform stands still on steady tones.
  const int back = std::min(1000, w);
  const std::vector<int16_t> heard = HeardSamples(w + back);
  int best = 0, bestAt = back;
  for (int i = 0; i < back; ++i) {
    const int at = back - i;
    const int rise = heard[size_t(at * channels)] - heard[size_t((at - 1) * channels)];
    if (rise > best) {
      best = rise;
      bestAt = at;
    }
  }
  const int band = h / channels;
  for (int c = 0; c < channels; ++c) {
    const int centre = band * c + band / 2;
    for (int x = 0; x < w; ++x) {
      const int v = heard[size_t((bestAt + x) * channels + c)] * band / 65536;
      for (int y = std::min(centre, centre + v); y <= std::max(centre, centre + v); ++y) {
        if (y < 0 || y >= h) continue;
        uint8_t* px = visBitmap_.Row(y) + x * 3;
        px[0] = 255, px[1] = 255, px[2] = 255;
      }
    }
    if (c > 0) {
      uint8_t* row = visBitmap_.Row(band * c);
      for (int x = 0; x < w; ++x) row[x * 3 + 1] = 255;
    }
  }
  ShowVisualisation();
}

std::vector<int16_t> TPlayback::HeardSamples(int n) const {
  const int channels = audioChannels_;
  std::vector<int16_t> samples(size_t(n) * size_t(channels));
  // What the device plays now lies the ring and one device buffer behind the newest
  // sample decoded.
  int unplayed = kDeviceSamples;
  {
    std::lock_guard ring(ringLock_);
    unplayed += int(ringFill_ / size_t(2 * channels));
  }
  std::lock_guard lock(visLock_);
  const int start = visIndex_ - (n + unplayed) * channels;
  for (size_t i = 0; i < samples.size(); ++i)
    samples[i] = visSamples_[size_t(((start + int(i)) % kVisualisationSamples + kVisualisationSamples) %
                                    kVisualisationSamples)];
  return samples;
}

void TPlayback::ShowVisualisation() {
  const int w = visBitmap_.Width(), h = visBitmap_.Height();
  TVideoPicture picture;
  picture.Format = pfBGR24;
  picture.Width = w;
  picture.Height = h;
  picture.Planes[0] = visBitmap_.Bits();
  picture.Strides[0] = visBitmap_.Stride();
  settings_.Output->ShowPicture(picture, TDisplayRect{0, 0, w, h}, w, h);
}

}  // namespace vemaro
