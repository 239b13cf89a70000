#include "edit/PictureAdjust.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace vemaro {
namespace {

constexpr int kContrastPivot = 170;

inline uint8_t ClampLevel(int64_t v) { return uint8_t(std::clamp<int64_t>(v, 0, 255)); }

// Rounds to the nearest integer, ties to even.
inline int64_t Nearest(double v) { return int64_t(std::nearbyint(v)); }

// Maps every byte of every row through one table (rows may be padded; the padding is
// left alone).
void MapBytes(TBitmap& bitmap, const TLevelTable& table) {
  const int rowBytes = bitmap.Width() * 3;
  const uint8_t* t = table.data();
  for (int y = 0; y < bitmap.Height(); ++y) {
    uint8_t* p = bitmap.Row(y);
    for (int i = 0; i < rowBytes; ++i) p[i] = t[p[i]];
  }
}

bool IsIdentity(const TLevelTable& table) {
  for (int i = 0; i < 256; ++i)
    if (table[i] != i) return false;
  return true;
}

}  // namespace

TLevelTable ContrastTable(int contrast) {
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
    table[j] = ct[ClampLevel((int64_t(j) * b - b + 256) / 256)];
  }
  return table;
}

TLevelTable ExposureTable(float exposure) {
  const double x = exposure;
  TLevelTable table;
  for (int i = 0; i < 256; ++i) {
    const int64_t r = Nearest(256.0 * (1.0 - std::exp(-x * i / 16384.0)));
    const int64_t v = x >= 0 ? i + ((r * (255 - i)) >> 8) : i - (((-r) * (255 - i)) >> 8);
    table[i] = ClampLevel(v);
  }
  return table;
}

namespace {

// The colour pass; with after, every result level is also mapped through that table
// (the exposure pass fused into the same sweep over the pixels).
void ColourPass(TBitmap& bitmap, int brightness, int contrast, int saturation,
                const TLevelTable* after) {
  if (bitmap.Empty()) return;
  TLevelTable levels = BrightnessContrastTable(brightness, contrast);
  if (after)
    for (auto& v : levels) v = (*after)[v];
  if (saturation == 256) {
    // Saturation at its identity leaves every colour as it is: one table per byte.
    if (!IsIdentity(levels)) MapBytes(bitmap, levels);
    return;
  }
  // S[x] = ((x + 1) * saturation) >> 8 (kept wide: it is an intermediate, not a level);
  // G[sum] = sum / 3 - S[sum / 3], the grey part of a pixel whose channels add to sum.
  // A channel becomes L[clamp(G[sum] + S[channel])].
  int32_t sat[256];
  int32_t grey[768];
  const int64_t s64 = std::clamp<int64_t>(saturation, -(int64_t(1) << 20), int64_t(1) << 20);
  for (int x = 0; x < 256; ++x) sat[x] = int32_t(((x + 1) * s64) >> 8);
  for (int s = 0; s < 768; ++s) {
    const int avg = std::min(s / 3, 255);
    grey[s] = avg - sat[avg];
  }
  const int width = bitmap.Width();
  const auto [gMin, gMax] = std::minmax_element(grey, grey + 766);
  const auto [sMin, sMax] = std::minmax_element(sat, sat + 256);
  const int64_t lo = int64_t(*gMin) + *sMin, hi = int64_t(*gMax) + *sMax;
  constexpr int64_t kFused = 4096;
  if (hi - lo < kFused) {
    // The clamp and the level table fused into one table over every reachable sum,
    // with the offset folded into the saturation table: three loads per channel.
    uint8_t fused[kFused];
    for (int64_t v = lo; v <= hi; ++v) fused[v - lo] = levels[size_t(std::clamp<int64_t>(v, 0, 255))];
    int16_t satOff[256];
    int16_t greyOff[768];
    for (int x = 0; x < 256; ++x) satOff[x] = int16_t(sat[x] - lo);
    for (int s = 0; s < 768; ++s) greyOff[s] = int16_t(grey[s]);
    for (int y = 0; y < bitmap.Height(); ++y) {
      uint8_t* p = bitmap.Row(y);
      for (int i = 0; i < width; ++i, p += 3) {
        const int m = greyOff[p[0] + p[1] + p[2]];
        const uint8_t b = fused[m + satOff[p[0]]];
        const uint8_t g = fused[m + satOff[p[1]]];
        const uint8_t r = fused[m + satOff[p[2]]];
        p[0] = b, p[1] = g, p[2] = r;
      }
    }
    return;
  }
  const uint8_t* l = levels.data();
  for (int y = 0; y < bitmap.Height(); ++y) {
    uint8_t* p = bitmap.Row(y);
    for (int i = 0; i < width; ++i, p += 3) {
      const int32_t m = grey[p[0] + p[1] + p[2]];
      p[0] = l[std::clamp(m + sat[p[0]], 0, 255)];
      p[1] = l[std::clamp(m + sat[p[1]], 0, 255)];
      p[2] = l[std::clamp(m + sat[p[2]], 0, 255)];
    }
  }
}

}  // namespace

void AdjustColors(TBitmap& bitmap, int brightness, int contrast, int saturation) {
  ColourPass(bitmap, brightness, contrast, saturation, nullptr);
}

void AdjustExposure(TBitmap& bitmap, float exposure) {
  if (bitmap.Empty()) return;
  const TLevelTable table = ExposureTable(exposure);
  if (!IsIdentity(table)) MapBytes(bitmap, table);
}

void ApplyPictureAdjustments(TBitmap& bitmap, int brightness, int contrast, int saturation,
                             int exposure) {
  const bool colours = ColorsNeedAdjusting(brightness, contrast, saturation);
  if (colours && exposure != kNeutralExposure) {
    // Same result as the two passes one after the other, in one sweep.
    const TLevelTable e = ExposureTable(float(exposure));
    ColourPass(bitmap, brightness, contrast, saturation, &e);
  } else if (colours) {
    AdjustColors(bitmap, brightness, contrast, saturation);
  } else if (exposure != kNeutralExposure) {
    AdjustExposure(bitmap, float(exposure));
  }
}

}  // namespace vemaro
