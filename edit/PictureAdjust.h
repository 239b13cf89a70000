#pragma once
// Picture adjustments on 24-bit BGR bitmaps: a colour operation (brightness, contrast
// and saturation in one pass) and an exposure operation. Both build their lookup
// tables once per call and touch every pixel once. They do not take the bitmap's
// canvas lock: the caller holds it (the converter's frame hook already does).
#include <array>
#include <cstdint>

#include "engine/core/Bitmap.h"

namespace vemaro {

// Values the job record and the editor treat as "no change". Brightness and
// saturation are gains in 1/256 units whose algorithmic identity is 256.
constexpr int kNeutralBrightness = 255;
constexpr int kNeutralContrast = 0;
constexpr int kNeutralSaturation = 255;
constexpr int kNeutralExposure = 0;

// The calling rule of the editor preview and the conversion hook.
inline bool ColorsNeedAdjusting(int brightness, int contrast, int saturation) {
  return brightness != kNeutralBrightness || contrast != kNeutralContrast ||
         saturation != kNeutralSaturation;
}

// The 256-entry level tables, exposed so their values can be checked and reused.
using TLevelTable = std::array<uint8_t, 256>;
// Contrast table around the pivot level 170; 100 is taken as 99.
TLevelTable ContrastTable(int contrast);
// Contrast table indexed through the brightness gain.
TLevelTable BrightnessContrastTable(int brightness, int contrast);
TLevelTable ExposureTable(float exposure);

// Brightness 0..512 (256 = identity), contrast -100..100, saturation 0..512
// (256 = identity, 0 = grey). Changes the bitmap in place.
void AdjustColors(TBitmap& bitmap, int brightness, int contrast, int saturation);
// Exposure -255..512 (0 = identity). Changes the bitmap in place.
void AdjustExposure(TBitmap& bitmap, float exposure);

// Applies both operations by the calling rule: colours when any of the three differs
// from its neutral value, then exposure when it is not 0. When both apply they run as
// one sweep over the pixels (same result as the two calls). The conversion hook and
// the editor preview use this.
void ApplyPictureAdjustments(TBitmap& bitmap, int brightness, int contrast, int saturation,
                             int exposure);

}  // namespace vemaro
