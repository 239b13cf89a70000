#include "frontend/logic/SizeTarget.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "frontend/logic/ConversionOptions.h"

namespace vemaro {

namespace {

// Of the data left after the container's share, this part is kept back for the
// encoders' inaccuracy: two-pass encoders land within a few per cent of their average,
// SVT-AV1's one pass less closely.
double Margin(const std::string& videoEncoder) { return videoEncoder == "libsvtav1" ? 0.06 : 0.03; }
// The short sides the picture steps down through.
constexpr int kLineSteps[] = {2160, 1080, 720, 540, 360};
constexpr double kMaxReducedFrameRate = 30;
// More than this is never of use (and keeps the rates within the engine's numbers).
constexpr double kMostKbit = 1000000;
// Bits per pixel (per frame) below which an H.264 picture stops being watchable, and the
// least that still gives a picture at the smallest step; other encoders need less.
constexpr double kWatchableBitsPerPixel = 0.045;
constexpr double kLeastBitsPerPixel = 0.015;
// Sound bit rates a picture's budget steps down through (kbit/s), and the least.
constexpr int kSoundSteps[] = {160, 128, 96, 80, 64, 48, 32};

// How many bits an encoder needs for the picture H.264 makes with one.
double Efficiency(const std::string& encoder) {
  if (encoder == "libx265") return 0.6;
  if (encoder == "libvpx-vp9") return 0.65;
  if (encoder == "libsvtav1" || encoder == "libaom-av1") return 0.5;
  return 1.0;
}

// The least and most useful bit rates of a sound encoder alone (kbit/s, stereo).
int LeastSoundKbit(const std::string& encoder) {
  if (encoder == "libopus") return 8;
  if (encoder == "aac") return 16;
  return 32;
}
int MostSoundKbit(const std::string& encoder) { return encoder == "libopus" ? 256 : 320; }

// What the container adds around the media data: its headers and, per packet, its index
// or block headers (counted for 50 sound packets a second, more than any of ours makes).
int64_t ContainerBytes(const TSizeRequest& r) {
  const bool mp4 = r.Format == "mp4" || r.Format == "mov" || r.Format == "ipod";
  const bool matroska = r.Format == "webm" || r.Format == "matroska";
  const double perPicture = mp4 ? 16 : matroska ? 12 : 8;
  const double perSound = mp4 ? 8 : matroska ? 10 : r.Format == "ogg" || r.Format == "opus" ? 4 : 0;
  double bytes = 2048;
  if (!r.VideoEncoder.empty()) bytes += r.Seconds * r.FrameRate * perPicture;
  if (!r.AudioEncoder.empty()) bytes += r.Seconds * 50 * perSound;
  // An Ogg page header per second or so, with room for its lacing values.
  if (r.Format == "ogg" || r.Format == "opus") bytes += r.Seconds * 40;
  return static_cast<int64_t>(std::ceil(bytes));
}

int Even(double v) { return std::max(2, 2 * static_cast<int>(std::lround(v / 2))); }

std::string PictureText(int w, int h, double fps) {
  char text[64];
  std::snprintf(text, sizeof text, "%dx%d at %g fps", w, h, std::round(fps * 100) / 100);
  return text;
}

[[noreturn]] void Refuse(const std::string& why) { throw TProfileChoiceError(why); }

}  // namespace

bool EncoderTakesSizeTarget(const std::string& encoder) {
  for (const char* e : {"libx264", "libx265", "libvpx-vp9", "libsvtav1", "libaom-av1", "aac", "libopus", "libmp3lame"})
    if (encoder == e) return true;
  return false;
}

TSizePlan PlanSize(const TSizeRequest& r) {
  for (const std::string* encoder : {&r.VideoEncoder, &r.AudioEncoder})
    if (!encoder->empty() && !EncoderTakesSizeTarget(*encoder))
      Refuse("The " + *encoder + " encoder cannot aim at a file size; choose the quality mode.");
  if (!(r.Seconds > 0)) Refuse("A file size can only be aimed at when the length of the source is known.");
  const bool picture = !r.VideoEncoder.empty() && r.Width > 0 && r.Height > 0 && r.FrameRate > 0;
  const bool sound = !r.AudioEncoder.empty();
  const int64_t container = ContainerBytes(r);
  const double scale = std::clamp(r.BudgetScale, 0.01, 1.0);
  const double margin = Margin(r.VideoEncoder);
  const double dataBytes = (double(r.MaxBytes) * scale - double(container)) * (1 - margin);
  const double totalKbit = std::min(dataBytes * 8 / r.Seconds / 1000, kMostKbit);

  // The smallest sizes the job can have: the sound at its least, the picture at its
  // smallest step and frame rate with the fewest bits that still make a picture.
  const int leastSound = sound ? (picture ? (r.AudioEncoder == "libopus" ? 24 : 32) : LeastSoundKbit(r.AudioEncoder)) : 0;
  const double f = picture ? Efficiency(r.VideoEncoder) : 1;
  const int shortSide = picture ? std::min(r.Width, r.Height) : 0;
  const int leastLines = std::min(shortSide, kLineSteps[std::size(kLineSteps) - 1]);
  // At most 30 pictures a second by keeping every n-th, so that motion stays even
  // (60 -> 30, 50 -> 25, 59.94 -> 29.97).
  const double leastFps = r.FrameRate / std::max(1.0, std::ceil(r.FrameRate / kMaxReducedFrameRate - 1e-6));
  auto area = [&](int lines) {
    if (lines == shortSide) return double(r.Width) * r.Height;
    const double k = double(lines) / shortSide;
    return double(Even(r.Width * k)) * double(Even(r.Height * k));
  };
  const double leastVideoKbit = picture ? kLeastBitsPerPixel * f * area(leastLines) * leastFps / 1000 : 0;
  const double leastKbit = leastVideoKbit + leastSound;
  if (totalKbit < leastKbit) {
    const double leastBytes = (leastKbit * 1000 / 8 * r.Seconds / (1 - margin) + double(container)) / scale;
    Refuse("A file of at most " + MegabytesText(r.MaxBytes) + " cannot hold " +
           (picture ? "this video" : "this sound") + "; the smallest size that can work is " +
           MegabytesText(static_cast<int64_t>(std::ceil(leastBytes)), true) + ".");
  }

  TSizePlan plan;
  if (!picture) {
    plan.AudioKbit = std::min(static_cast<int>(totalKbit), MostSoundKbit(r.AudioEncoder));
    return plan;
  }
  if (sound) {
    // About an eighth of the budget, on the steps, never above the profile's choice.
    plan.AudioKbit = leastSound;
    for (int step : kSoundSteps)
      if (step <= totalKbit / 8 && (r.MaxAudioKbit < 0 || step <= r.MaxAudioKbit)) {
        plan.AudioKbit = std::max(step, leastSound);
        break;
      }
  }
  const double videoKbit = totalKbit - std::max(plan.AudioKbit, 0);
  plan.VideoKbit = static_cast<int>(videoKbit);
  plan.Width = r.Width, plan.Height = r.Height, plan.FrameRate = r.FrameRate;
  auto bitsPerPixel = [&](double pixels, double fps) { return videoKbit * 1000 / (pixels * fps) / f; };
  if (bitsPerPixel(double(r.Width) * r.Height, r.FrameRate) >= kWatchableBitsPerPixel) return plan;

  // Too few bits for this picture: fewer pictures a second, then fewer lines.
  plan.Reduced = true;
  plan.FrameRate = leastFps;
  int lines = shortSide;
  if (bitsPerPixel(area(lines), plan.FrameRate) < kWatchableBitsPerPixel)
    for (int step : kLineSteps) {
      if (step >= shortSide) continue;
      lines = step;
      if (bitsPerPixel(area(lines), plan.FrameRate) >= kWatchableBitsPerPixel) break;
    }
  const double k = double(lines) / shortSide;
  plan.Width = lines == shortSide ? r.Width : Even(r.Width * k);
  plan.Height = lines == shortSide ? r.Height : Even(r.Height * k);
  if (plan.Width == r.Width && plan.Height == r.Height && plan.FrameRate >= r.FrameRate) {
    plan.Reduced = false;
    return plan;
  }
  plan.Note = "picture reduced from " + PictureText(r.Width, r.Height, r.FrameRate) + " to " +
              PictureText(plan.Width, plan.Height, plan.FrameRate) + " to fit " + MegabytesText(r.MaxBytes);
  return plan;
}

}  // namespace vemaro
