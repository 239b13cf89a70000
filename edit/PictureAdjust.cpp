/*
 * Builds the 256-entry level tables for contrast, brightness with contrast, and exposure, and
 * forwards the three bitmap operations to TPictureAdjustment, which turns the tables into one row
 * pass.
 */
#include "edit/PictureAdjust.h"

#include <algorithm>
#include <cmath>

#include "edit/PictureAdjustment.h"

namespace vemaro {
namespace {

constexpr int kContrastPivot = 170;

inline uint8_t ClampLevel(int64_t v) { return uint8_t(std::clamp<int64_t>(v, 0, 255)); }

// Rounds to the nearest integer, ties to even.
inline int64_t Nearest(double v) { return int64_t(std::nearbyint(v)); }

}  // namespace

TLevelTable ContrastTable(int contrast) {
  // The positive branch divides by cos(t * pi / 200), which is 0 at 100; contrast 50 gives k =
  // 1.414, so level 200 becomes 170 + 30 * 1.414 = 212.
  const int t = contrast == 100 ? 99 : contrast;
  // Positive values spread levels away from the pivot, the others pull them toward it.
  const double k = t > 0 ? 1.0 / std::cos(t * M_PI / 200.0) : std::cos(t * 0.015708);
  TLevelTable table;
  for (int i = 0; i < 256; ++i)
    table[i] = ClampLevel(Nearest((i - kContrastPivot) * k + kContrastPivot));
  return table;
}

TLevelTable BrightnessContrastTable(int brightness, int contrast) {
  const TLevelTable ct = ContrastTable(contrast);
  TLevelTable table;
  for (int j = 0; j < 256; ++j) {
    const int64_t b = brightness;
    // The index is ((j - 1) * b + 256) / 256, truncated: gain 256 gives j itself, and gain 0 sends
    // every level to index 1.
    table[j] = ct[ClampLevel((int64_t(j) * b - b + 256) / 256)];
  }
  return table;
}

TLevelTable ExposureTable(float exposure) {
  const double x = exposure;
  TLevelTable table;
  for (int i = 0; i < 256; ++i) {
    // With x = 512 and i = 128, r = 251 and 128 + (251 * 127 >> 8) = 252; a negative x makes r
    // negative and moves levels toward 0 by the same share.
    const int64_t r = Nearest(256.0 * (1.0 - std::exp(-x * i / 16384.0)));
    const int64_t v = x >= 0 ? i + ((r * (255 - i)) >> 8) : i - (((-r) * (255 - i)) >> 8);
    table[i] = ClampLevel(v);
  }
  return table;
}

void AdjustColors(TBitmap& bitmap, int brightness, int contrast, int saturation) {
  TPictureAdjustment::Colours(brightness, contrast, saturation).ApplyTo(bitmap);
}

void AdjustExposure(TBitmap& bitmap, float exposure) { TPictureAdjustment::Exposure(exposure).ApplyTo(bitmap); }

void ApplyPictureAdjustments(TBitmap& bitmap, int brightness, int contrast, int saturation,
                             int exposure) {
  TPictureAdjustment(brightness, contrast, saturation, exposure).ApplyTo(bitmap);
}

}  // namespace vemaro
