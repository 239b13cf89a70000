#pragma once
// AVX-512 VBMI building blocks shared by the kernels that work on packed 24-bit BGR
// rows: 32 pixels (96 bytes) at a time, split into their three channels. Include only
// from code that calls these on CPUs CpuHasAvx512Vbmi() accepts, and only in functions
// marked VEMARO_VBMI.
//
// GCC 12 reports the intrinsics' own "undefined" pass-through registers as maybe
// uninitialised; they are deliberately undefined and never read.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>

#include <cstdint>

#define VEMARO_VBMI __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi")))

namespace vemaro {

// The three channels of 32 pixels, as levels in 16-bit lanes.
struct TBgrLanes {
  __m512i blue, green, red;
};

// Loads 32 pixels (exactly 96 bytes) and splits them into their channels.
class TBgrSplitter {
 public:
  VEMARO_VBMI TBgrSplitter() : blue_(Picker(0)), green_(Picker(1)), red_(Picker(2)) {}

  VEMARO_VBMI TBgrLanes Load(const uint8_t* p) const {
    const __m512i low = _mm512_loadu_si512(p);
    const __m512i high = _mm512_zextsi256_si512(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 64)));
    return {Channel(low, blue_, high), Channel(low, green_, high), Channel(low, red_, high)};
  }

 private:
  // Byte indexes that pick one channel of the 32 pixels out of the 96 bytes held in two
  // registers (bytes 64..95 in the second).
  VEMARO_VBMI static __m512i Picker(int channel) {
    alignas(64) uint8_t index[64] = {};
    for (int i = 0; i < 32; ++i) index[i] = uint8_t(3 * i + channel);
    return _mm512_load_si512(index);
  }
  VEMARO_VBMI static __m512i Channel(__m512i low, __m512i picker, __m512i high) {
    return _mm512_cvtepu8_epi16(_mm512_castsi512_si256(_mm512_permutex2var_epi8(low, picker, high)));
  }

  __m512i blue_, green_, red_;
};

}  // namespace vemaro
