#pragma once
// The row kernels behind the picture adjustments. Each exists in a portable form and,
// on CPUs with AVX-512 VBMI (whose byte permutes look up a 256-entry table in a few
// instructions), in a vector form that gives exactly the same bytes. The faster one the
// CPU supports is used unless a test or benchmark selects another.
#include <algorithm>
#include <cstdint>

#include "edit/PictureAdjust.h"

namespace vemaro {

enum class TPictureKernels { Portable, Avx512Vbmi };

bool PictureKernelsAvailable(TPictureKernels kernels);
// False (and no change) when the CPU lacks them.
bool SelectPictureKernels(TPictureKernels kernels);
TPictureKernels SelectedPictureKernels();

// The colour pass's per-pixel rule for one call, built once and shared by every row:
// a channel c of a pixel whose channels add to sum becomes
// levels[clamp(grey[sum] + sat[c], 0, 255)], with sat[x] = ((x + 1) * saturation) >> 8
// and grey[sum] = sum / 3 - sat[sum / 3].
class TColourRule {
 public:
  TColourRule(const TLevelTable& levels, int saturation);
  // Saturation at its identity: every byte goes through the level table alone.
  bool LevelsOnly() const { return saturation_ == 256; }
  const TLevelTable& Levels() const { return levels_; }
  int Saturation() const { return saturation_; }
  // One pixel by the rule, through the tables (the portable kernel's inner step).
  inline void Apply(uint8_t* p) const;

 private:
  TLevelTable levels_;
  int saturation_;
  int32_t sat_[256];
  int32_t grey_[768];
  // When every reachable grey + sat value fits, the clamp and the level table are one
  // table over that span, with its start folded into satOff_.
  static constexpr int64_t kFusedSpan = 4096;
  bool fused_ = false;
  uint8_t fusedLevels_[kFusedSpan];
  int16_t satOff_[256];
  int16_t greyOff_[768];
};

inline void TColourRule::Apply(uint8_t* p) const {
  const int sum = p[0] + p[1] + p[2];
  if (fused_) {
    const int m = greyOff_[sum];
    const uint8_t b = fusedLevels_[m + satOff_[p[0]]];
    const uint8_t g = fusedLevels_[m + satOff_[p[1]]];
    const uint8_t r = fusedLevels_[m + satOff_[p[2]]];
    p[0] = b, p[1] = g, p[2] = r;
    return;
  }
  const int32_t m = grey_[sum];
  for (int c = 0; c < 3; ++c) p[c] = levels_[size_t(std::clamp(m + sat_[p[c]], 0, 255))];
}

// Maps bytes [0, count) of a row through a table.
void MapRowBytes(uint8_t* row, int count, const TLevelTable& table);
// Applies the colour rule to the first width pixels of a row.
void ColourRow(uint8_t* row, int width, const TColourRule& rule);

}  // namespace vemaro
