#include "edit/PictureAdjustment.h"

#include "engine/core/ParallelRows.h"

namespace vemaro {
namespace {

// Rows below this are not worth handing to another thread.
constexpr int kMinRowsPerThread = 16;

bool IsIdentity(const TLevelTable& table) {
  for (int i = 0; i < 256; ++i)
    if (table[i] != i) return false;
  return true;
}

}  // namespace

TPictureAdjustment::TPictureAdjustment(int brightness, int contrast, int saturation, int exposure) {
  const bool colours = ColorsNeedAdjusting(brightness, contrast, saturation);
  if (colours && exposure != kNeutralExposure) {
    // Same result as the two passes one after the other, in one sweep: every result
    // level of the colour pass is mapped through the exposure table too.
    const TLevelTable e = ExposureTable(float(exposure));
    TLevelTable levels = BrightnessContrastTable(brightness, contrast);
    for (auto& v : levels) v = e[v];
    SetColours(levels, saturation);
  } else if (colours) {
    SetColours(BrightnessContrastTable(brightness, contrast), saturation);
  } else if (exposure != kNeutralExposure) {
    SetMap(ExposureTable(float(exposure)));
  }
}

TPictureAdjustment TPictureAdjustment::Colours(int brightness, int contrast, int saturation) {
  TPictureAdjustment a;
  a.SetColours(BrightnessContrastTable(brightness, contrast), saturation);
  return a;
}

TPictureAdjustment TPictureAdjustment::Exposure(float exposure) {
  TPictureAdjustment a;
  a.SetMap(ExposureTable(exposure));
  return a;
}

void TPictureAdjustment::SetColours(const TLevelTable& levels, int saturation) {
  // Saturation at its identity leaves every colour as it is: one table per byte.
  if (saturation == 256)
    SetMap(levels);
  else
    rule_.emplace(levels, saturation);
}

void TPictureAdjustment::SetMap(const TLevelTable& table) {
  if (IsIdentity(table)) return;
  map_ = true;
  table_ = table;
}

void TPictureAdjustment::Apply(uint8_t* row, int width) const {
  if (rule_)
    ColourRow(row, width, *rule_);
  else if (map_)
    MapRowBytes(row, width * 3, table_);
}

void TPictureAdjustment::ApplyPlanes(const TBgrPlanes& row, int width) const {
  if (rule_) {
    ColourPlanes(row, width, *rule_);
  } else if (map_) {
    MapPlane(row.blue, width, table_);
    MapPlane(row.green, width, table_);
    MapPlane(row.red, width, table_);
  }
}

void TPictureAdjustment::ApplyTo(TBitmap& bitmap) const {
  if (Identity() || bitmap.Empty()) return;
  const int width = bitmap.Width();
  ParallelRows(bitmap.Height(), kMinRowsPerThread, [&](int first, int last) {
    for (int y = first; y < last; ++y) Apply(bitmap.Row(y), width);
  });
}

}  // namespace vemaro
