/*
 * Implements each picture kernel twice, as a portable loop and in an AVX-512 VBMI form, and
 * dispatches between them. A process-wide atomic holds the selected set, first taken from the CPU
 * check. MapRowBytes and MapPlane read it on every call, while ColourRow and ColourPlanes follow
 * the choice TColourRule made when it was built. A rule that chose the vector kernel has no 256 x
 * 256 table, so the portable loops finish its leftover pixels with ApplyDirect.
 */
#include "edit/PictureKernels.h"

#include <algorithm>
#include <array>
#include <atomic>

#include "engine/core/BgrVectors.h"
#include "engine/core/CpuFeatures.h"

namespace vemaro {
namespace {

// The function-local static is initialised once, on first use; being atomic, a selection stored by
// SelectPictureKernels can be read by kernels running on other threads.
std::atomic<TPictureKernels>& Selected() {
  static std::atomic<TPictureKernels> selected{CpuHasAvx512Vbmi() ? TPictureKernels::Avx512Vbmi
                                                            : TPictureKernels::Portable};
  return selected;
}

// ---- Portable kernels ------------------------------------------------------------

void MapRowBytesPortable(uint8_t* row, int count, const TLevelTable& table) {
  const uint8_t* t = table.data();
  for (int i = 0; i < count; ++i) row[i] = t[row[i]];
}

// sum div 3 for every sum of three channels.
constexpr std::array<uint8_t, 766> kAverageOfSum = [] {
  // Sums run from 0 to 3 * 255 = 765, hence 766 entries; a sum of 60 gives 20 without a division
  // per pixel.
  std::array<uint8_t, 766> a{};
  for (int sum = 0; sum < 766; ++sum) a[size_t(sum)] = uint8_t(sum / 3);
  return a;
}();

// Starts at from so the vector kernel can hand over its leftover pixels, and cuts each 16-bit
// level to its low byte. A rule built for the vector kernel has an empty byAverage_, so
// ApplyDirect computes those pixels instead.
void ColourPlanesPortable(const TBgrPlanes& row, int from, int width, const TColourRule& rule) {
  for (int i = from; i < width; ++i) {
    uint8_t p[3] = {uint8_t(row.blue[i]), uint8_t(row.green[i]), uint8_t(row.red[i])};
    if (rule.UsesVectorKernel()) {
      rule.ApplyDirect(p);
    } else {
      const uint8_t* result = rule.ForAverage(kAverageOfSum[size_t(p[0] + p[1] + p[2])]);
      p[0] = result[p[0]], p[1] = result[p[1]], p[2] = result[p[2]];
    }
    row.blue[i] = p[0], row.green[i] = p[1], row.red[i] = p[2];
  }
}

void MapPlanePortable(uint16_t* plane, int from, int count, const TLevelTable& table) {
  for (int i = from; i < count; ++i) plane[i] = table[plane[i]];
}

// All three lookups read the original bytes before any is written. With saturation 256, sat(x) = x
// + 1, so the index is a - (a + 1) + c + 1 = c and only the level table acts.
void ColourRowPortable(uint8_t* row, int width, const TColourRule& rule) {
  for (int i = 0; i < width; ++i, row += 3) {
    const uint8_t* result = rule.ForAverage(kAverageOfSum[size_t(row[0] + row[1] + row[2])]);
    const uint8_t b = result[row[0]], g = result[row[1]], r = result[row[2]];
    row[0] = b, row[1] = g, row[2] = r;
  }
}

// ---- AVX-512 VBMI kernels --------------------------------------------------------
// A 256-entry byte table lives in four registers; two two-register permutes look up
// the low 7 bits of 64 indexes in each half and the top bit picks the half.

struct TVbmiTable {
  __m512i q0, q1, q2, q3;
};

VEMARO_VBMI inline TVbmiTable LoadTable(const TLevelTable& table) {
  return {_mm512_loadu_si512(table.data()), _mm512_loadu_si512(table.data() + 64),
          _mm512_loadu_si512(table.data() + 128), _mm512_loadu_si512(table.data() + 192)};
}

// Index 200 has its top bit set and low bits 72, so the blend takes byte 72 of q2:q3, which is
// table[200].
VEMARO_VBMI inline __m512i LookUp(const TVbmiTable& t, __m512i index) {
  const __m512i low = _mm512_permutex2var_epi8(t.q0, index, t.q1);
  const __m512i high = _mm512_permutex2var_epi8(t.q2, index, t.q3);
  return _mm512_mask_blend_epi8(_mm512_movepi8_mask(index), low, high);
}

VEMARO_VBMI void MapRowBytesVbmi(uint8_t* row, int count, const TLevelTable& table) {
  const TVbmiTable t = LoadTable(table);
  int i = 0;
  for (; i + 64 <= count; i += 64)
    _mm512_storeu_si512(row + i, LookUp(t, _mm512_loadu_si512(row + i)));
  if (i < count) {
    // The masked load zeroes the lanes beyond count and the masked store leaves them untouched, so
    // nothing past count bytes is written.
    const __mmask64 tail = (uint64_t(1) << (count - i)) - 1;  // count - i < 64
    _mm512_mask_storeu_epi8(row + i, tail, LookUp(t, _mm512_maskz_loadu_epi8(tail, row + i)));
  }
}

// ((x + 1) * saturation) >> 8 for 16-bit lanes x in 0..255, as a high-half multiply:
// ((x + 1) << 7) * (2 * saturation) >> 16. Exact while 2 * saturation fits 16 bits.
VEMARO_VBMI inline __m512i Saturated(__m512i x, __m512i twiceSaturation) {
  // x + 1 is at most 256, so the shift gives at most 32768, which fits an unsigned 16-bit lane;
  // saturation 256 and x = 255 give (32768 * 512) >> 16 = 256.
  const __m512i scaled = _mm512_slli_epi16(_mm512_add_epi16(x, _mm512_set1_epi16(1)), 7);
  return _mm512_mulhi_epu16(scaled, twiceSaturation);
}

// The grey of 32 pixels: their average, floor(sum / 3) for sums 0..765 as
// (sum * 21846) >> 16, less its saturated part.
VEMARO_VBMI inline __m512i GreyOf(__m512i b, __m512i g, __m512i r, __m512i twiceSaturation) {
  // The grey is negative whenever sat(a) exceeds a (at saturation 256 it is always -1), so the
  // lanes are treated as signed from here on.
  const __m512i average = _mm512_mulhi_epu16(_mm512_add_epi16(_mm512_add_epi16(b, g), r), _mm512_set1_epi16(21846));
  return _mm512_subs_epi16(average, Saturated(average, twiceSaturation));
}

// A channel's table index before it is clamped to 0..255, in 16-bit lanes.
VEMARO_VBMI inline __m512i UnclampedIndex(__m512i grey, __m512i channel, __m512i twiceSaturation) {
  // The grey can reach 255 and the saturated part 32767, so adds_epi16 clamps at 32767 rather than
  // wrapping, and the later clamp still gives 255.
  return _mm512_adds_epi16(grey, Saturated(channel, twiceSaturation));
}

// The same clamped, as bytes.
VEMARO_VBMI inline __m256i ChannelIndex(__m512i grey, __m512i channel, __m512i twiceSaturation) {
  const __m512i v = UnclampedIndex(grey, channel, twiceSaturation);
  return _mm512_cvtepi16_epi8(_mm512_min_epi16(_mm512_max_epi16(v, _mm512_setzero_si512()), _mm512_set1_epi16(255)));
}

// Keeps 2 * saturation within 65534, an unsigned 16-bit lane, and each saturated part within
// 32767, a signed one.
constexpr int kVbmiMaxSaturation = 32767;

// Two registers of table indexes (16-bit lanes) looked up in one go: packing them into
// bytes clamps each to 0..255 and interleaves their 128-bit lanes, unpacking restores
// the order, and a lookup does not care about the order in between.
struct TWordPair {
  __m512i first, second;
};

VEMARO_VBMI inline TWordPair LookUpWords(const TVbmiTable& t, __m512i first, __m512i second) {
  // packus maps negative words to 0 and words above 255 to 255, which is the clamp; unpacking
  // against zero widens the found bytes back to 16-bit levels.
  const __m512i found = LookUp(t, _mm512_packus_epi16(first, second));
  const __m512i zero = _mm512_setzero_si512();
  return {_mm512_unpacklo_epi8(found, zero), _mm512_unpackhi_epi8(found, zero)};
}

VEMARO_VBMI inline __m512i WordsAt(const uint16_t* p) { return _mm512_loadu_si512(p); }

VEMARO_VBMI void MapPlaneVbmi(uint16_t* plane, int count, const TLevelTable& table) {
  const TVbmiTable t = LoadTable(table);
  int i = 0;
  for (; i + 64 <= count; i += 64) {
    const TWordPair found = LookUpWords(t, WordsAt(plane + i), WordsAt(plane + i + 32));
    _mm512_storeu_si512(plane + i, found.first);
    _mm512_storeu_si512(plane + i + 32, found.second);
  }
  MapPlanePortable(plane, i, count, table);
}

// The table indexes of 32 pixels before clamping (LookUpWords clamps them), in 16-bit
// lanes.
struct TPlaneIndexes {
  __m512i blue, green, red;
};

VEMARO_VBMI inline TPlaneIndexes PlaneIndexes(const TBgrPlanes& row, int x, __m512i twiceSaturation) {
  const __m512i b = WordsAt(row.blue + x), g = WordsAt(row.green + x), r = WordsAt(row.red + x);
  const __m512i grey = GreyOf(b, g, r, twiceSaturation);
  return {UnclampedIndex(grey, b, twiceSaturation), UnclampedIndex(grey, g, twiceSaturation),
          UnclampedIndex(grey, r, twiceSaturation)};
}

VEMARO_VBMI inline void StoreWords(uint16_t* p, __m512i first, uint16_t* q, __m512i second) {
  _mm512_storeu_si512(p, first);
  _mm512_storeu_si512(q, second);
}

VEMARO_VBMI void ColourPlanesVbmi(const TBgrPlanes& row, int width, const TColourRule& rule) {
  const TVbmiTable t = LoadTable(rule.Levels());
  // 2 * 32767 = 65534 does not fit int16, but the cast keeps the bit pattern and mulhi_epu16 reads
  // the lanes as unsigned.
  const __m512i twiceSaturation = _mm512_set1_epi16(int16_t(uint16_t(2 * rule.Saturation())));
  int x = 0;
  // 64 pixels at a time: one full lookup per channel.
  for (; x + 64 <= width; x += 64) {
    const TPlaneIndexes a = PlaneIndexes(row, x, twiceSaturation), b = PlaneIndexes(row, x + 32, twiceSaturation);
    const TWordPair blue = LookUpWords(t, a.blue, b.blue), green = LookUpWords(t, a.green, b.green),
                    red = LookUpWords(t, a.red, b.red);
    StoreWords(row.blue + x, blue.first, row.blue + x + 32, blue.second);
    StoreWords(row.green + x, green.first, row.green + x + 32, green.second);
    StoreWords(row.red + x, red.first, row.red + x + 32, red.second);
  }
  // A leftover block of 32 pixels: blue and green share one lookup, and red is looked up paired
  // with itself, keeping only the first half.
  if (x + 32 <= width) {
    const TPlaneIndexes a = PlaneIndexes(row, x, twiceSaturation);
    const TWordPair blueGreen = LookUpWords(t, a.blue, a.green);
    StoreWords(row.blue + x, blueGreen.first, row.green + x, blueGreen.second);
    _mm512_storeu_si512(row.red + x, LookUpWords(t, a.red, a.red).first);
    x += 32;
  }
  // Fewer than 32 pixels remain; this rule has no big table, so the portable loop computes them
  // with ApplyDirect.
  ColourPlanesPortable(row, x, width, rule);
}

VEMARO_VBMI void ColourRowVbmi(uint8_t* row, int width, const TColourRule& rule) {
  const TVbmiTable t = LoadTable(rule.Levels());
  const __m512i twiceSaturation = _mm512_set1_epi16(int16_t(uint16_t(2 * rule.Saturation())));
  const TBgrSplitter split;
  const TBgrPacker pack;
  int x = 0;
  for (; x + 32 <= width; x += 32) {
    uint8_t* p = row + 3 * x;
    const TBgrLanes pixels = split.Load(p);
    const __m512i b = pixels.blue, g = pixels.green, r = pixels.red;
    const __m512i grey = GreyOf(b, g, r, twiceSaturation);
    // Blue's 32 index bytes fill the low half and green's the high half, so one 64-byte lookup
    // serves both; red fills only the low half.
    const __m512i blueGreen = _mm512_inserti64x4(_mm512_zextsi256_si512(ChannelIndex(grey, b, twiceSaturation)),
                                                 ChannelIndex(grey, g, twiceSaturation), 1);
    const __m512i red = _mm512_zextsi256_si512(ChannelIndex(grey, r, twiceSaturation));
    pack.Store(p, LookUp(t, blueGreen), LookUp(t, red));
  }
  for (uint8_t* p = row + 3 * x; x < width; ++x, p += 3) rule.ApplyDirect(p);
}

}  // namespace

TColourRule::TColourRule(const TLevelTable& levels, int saturation) : levels_(levels), saturation_(saturation) {
  // With the vector kernel selected and saturation in 0..32767 the 65536-byte table is not built,
  // and its emptiness is what UsesVectorKernel reports; the choice stays with the rule if the
  // selection changes later.
  if (SelectedPictureKernels() == TPictureKernels::Avx512Vbmi && saturation >= 0 &&
      saturation <= kVbmiMaxSaturation)
    return;
  byAverage_.resize(256 * 256);
  for (int a = 0; a < 256; ++a) {
    const int64_t grey = a - Sat(a);
    uint8_t* results = byAverage_.data() + size_t(a) * 256;
    for (int c = 0; c < 256; ++c) results[c] = levels_[size_t(std::clamp<int64_t>(grey + Sat(c), 0, 255))];
  }
}

void TColourRule::ApplyDirect(uint8_t* p) const {
  const int average = (p[0] + p[1] + p[2]) / 3;
  const int64_t grey = average - Sat(average);
  for (int c = 0; c < 3; ++c) p[c] = levels_[size_t(std::clamp<int64_t>(grey + Sat(p[c]), 0, 255))];
}

bool PictureKernelsAvailable(TPictureKernels kernels) {
  return kernels == TPictureKernels::Portable || CpuHasAvx512Vbmi();
}

bool SelectPictureKernels(TPictureKernels kernels) {
  if (!PictureKernelsAvailable(kernels)) return false;
  Selected().store(kernels);
  return true;
}

TPictureKernels SelectedPictureKernels() { return Selected().load(); }

void MapRowBytes(uint8_t* row, int count, const TLevelTable& table) {
  if (SelectedPictureKernels() == TPictureKernels::Avx512Vbmi)
    MapRowBytesVbmi(row, count, table);
  else
    MapRowBytesPortable(row, count, table);
}

void MapPlane(uint16_t* plane, int count, const TLevelTable& table) {
  if (SelectedPictureKernels() == TPictureKernels::Avx512Vbmi)
    MapPlaneVbmi(plane, count, table);
  else
    MapPlanePortable(plane, 0, count, table);
}

void ColourPlanes(const TBgrPlanes& row, int width, const TColourRule& rule) {
  // Dispatches by the rule, not by the current selection, because only the rule knows whether its
  // portable table exists.
  if (rule.UsesVectorKernel())
    ColourPlanesVbmi(row, width, rule);
  else
    ColourPlanesPortable(row, 0, width, rule);
}

void ColourRow(uint8_t* row, int width, const TColourRule& rule) {
  if (rule.UsesVectorKernel())
    ColourRowVbmi(row, width, rule);
  else
    ColourRowPortable(row, width, rule);
}

}  // namespace vemaro
