#include "edit/PictureAdjust.h"

#include <algorithm>
#include <cmath>

#include "edit/PictureKernels.h"
#include "engine/core/ParallelRows.h"

namespace vemaro {
namespace {

constexpr int kContrastPivot = 170;

inline uint8_t ClampLevel(int64_t v) { return uint8_t(std::clamp<int64_t>(v, 0, 255)); }

// Rounds to the nearest integer, ties to even.
inline int64_t Nearest(double v) { return int64_t(std::nearbyint(v)); }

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

// Rows below this are not worth handing to another thread.
constexpr int kMinRowsPerThread = 16;

// Maps every byte of every row through one table (rows may be padded; the padding is
// left alone).
void MapBytes(TBitmap& bitmap, const TLevelTable& table) {
  const int rowBytes = bitmap.Width() * 3;
  ParallelRows(bitmap.Height(), kMinRowsPerThread, [&](int first, int last) {
    for (int y = first; y < last; ++y) MapRowBytes(bitmap.Row(y), rowBytes, table);
  });
}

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
  const TColourRule rule(levels, saturation);
  const int width = bitmap.Width();
  ParallelRows(bitmap.Height(), kMinRowsPerThread, [&](int first, int last) {
    for (int y = first; y < last; ++y) ColourRow(bitmap.Row(y), width, rule);
  });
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
