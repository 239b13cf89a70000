#pragma once
// The row kernels behind the picture adjustments. Each exists in a portable form and,
// on CPUs with AVX-512 VBMI (whose byte permutes look up a 256-entry table in a few
// instructions), in a vector form that gives exactly the same bytes. The faster one the
// CPU supports is used unless a test or benchmark selects another.
#include <cstdint>
#include <vector>

#include "edit/PictureAdjust.h"
#include "engine/core/BgrRowPass.h"

namespace vemaro {

enum class TPictureKernels { Portable, Avx512Vbmi };

bool PictureKernelsAvailable(TPictureKernels kernels);
// False (and no change) when the CPU lacks them.
bool SelectPictureKernels(TPictureKernels kernels);
TPictureKernels SelectedPictureKernels();

// The colour pass's per-pixel rule for one call, built once and shared by every row:
// channel c of a pixel whose channels average a (sum div 3) becomes
// levels[clamp(a - sat(a) + sat(c), 0, 255)], with sat(x) = ((x + 1) * saturation) >> 8.
// The rule also settles which kernel applies it: the vector one where the CPU has it and
// the saturation is in its range, otherwise the portable one, which looks every result
// up in a 256 x 256 table indexed by the pixel's average and the channel.
class TColourRule {
 public:
  TColourRule(const TLevelTable& levels, int saturation);
  bool UsesVectorKernel() const { return byAverage_.empty(); }
  const TLevelTable& Levels() const { return levels_; }
  int Saturation() const { return saturation_; }
  // The results for every channel value of a pixel with this average (portable kernel).
  const uint8_t* ForAverage(int average) const { return byAverage_.data() + size_t(average) * 256; }
  // One pixel computed from the rule itself, without the big table.
  void ApplyDirect(uint8_t* p) const;

 private:
  int64_t Sat(int x) const { return (int64_t(x + 1) * saturation_) >> 8; }

  TLevelTable levels_;
  int saturation_;
  std::vector<uint8_t> byAverage_;
};

// Maps bytes [0, count) of a row through a table.
void MapRowBytes(uint8_t* row, int count, const TLevelTable& table);
// Maps levels [0, count) of a row of 16-bit levels through a table.
void MapPlane(uint16_t* plane, int count, const TLevelTable& table);
// Applies the colour rule to the first width pixels of a row.
void ColourRow(uint8_t* row, int width, const TColourRule& rule);
// The same on pixels held as one row per channel.
void ColourPlanes(const TBgrPlanes& row, int width, const TColourRule& rule);

}  // namespace vemaro
