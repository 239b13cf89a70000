#pragma once
// The picture adjustments as one per-pixel operation on 24-bit BGR rows (a row pass),
// its tables built once for any number of rows and frames: the operations of
// PictureAdjust.h run it over a bitmap's rows, and the conversion's hook hands it to
// the converter, which runs it on each frame's rows as it converts them.
#include <cstdint>
#include <optional>

#include "edit/PictureAdjust.h"
#include "edit/PictureKernels.h"
#include "engine/core/BgrRowPass.h"
#include "engine/core/Bitmap.h"

namespace vemaro {

// Apply may be called from several threads at once.
class TPictureAdjustment : public TBgrRowPass {
 public:
  // By the calling rule of ApplyPictureAdjustments.
  TPictureAdjustment(int brightness, int contrast, int saturation, int exposure);
  // The colour operation alone (even with neutral values), and the exposure alone.
  static TPictureAdjustment Colours(int brightness, int contrast, int saturation);
  static TPictureAdjustment Exposure(float exposure);

  // True when it changes no pixel.
  bool Identity() const { return !rule_ && !map_; }
  void Apply(uint8_t* row, int width) const override;
  void ApplyPlanes(const TBgrPlanes& row, int width) const override;
  // Runs it over every row of the bitmap, shared out among the row helpers.
  void ApplyTo(TBitmap& bitmap) const;

 private:
  TPictureAdjustment() = default;
  void SetColours(const TLevelTable& levels, int saturation);
  void SetMap(const TLevelTable& table);

  std::optional<TColourRule> rule_;  // the colour pass with saturation
  bool map_ = false;                 // else every byte through table_
  TLevelTable table_{};
};

}  // namespace vemaro
