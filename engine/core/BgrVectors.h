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

namespace bgr_vectors {

struct alignas(64) TByteIndex {
  uint8_t at[64];
};

// Byte indexes that pick one channel of 32 pixels out of their 96 bytes held in two
// registers (bytes 64..95 in the second).
constexpr TByteIndex Picker(int channel) {
  TByteIndex index{};
  for (int i = 0; i < 32; ++i) index.at[i] = uint8_t(3 * i + channel);
  return index;
}

// Byte indexes that pack bytes [first, first + 64) of 32 BGR pixels from blue in bytes
// 0..31 and green in bytes 32..63 of one register and red in bytes 0..31 of another.
constexpr TByteIndex Packer(int first) {
  TByteIndex index{};
  for (int o = 0; o < 64 && first + o < 96; ++o) {
    const int pixel = (first + o) / 3, channel = (first + o) % 3;
    index.at[o] = uint8_t(channel * 32 + pixel);
  }
  return index;
}

inline constexpr TByteIndex kPickBlue = Picker(0), kPickGreen = Picker(1), kPickRed = Picker(2);
inline constexpr TByteIndex kPackLow = Packer(0), kPackHigh = Packer(64);

}  // namespace bgr_vectors

// The three channels of 32 pixels, as levels in 16-bit lanes.
struct TBgrLanes {
  __m512i blue, green, red;
};

// Loads 32 pixels (exactly 96 bytes) and splits them into their channels.
class TBgrSplitter {
 public:
  VEMARO_VBMI TBgrSplitter()
      : blue_(_mm512_load_si512(bgr_vectors::kPickBlue.at)),
        green_(_mm512_load_si512(bgr_vectors::kPickGreen.at)),
        red_(_mm512_load_si512(bgr_vectors::kPickRed.at)) {}

  VEMARO_VBMI TBgrLanes Load(const uint8_t* p) const {
    const __m512i low = _mm512_loadu_si512(p);
    const __m512i high = _mm512_zextsi256_si512(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 64)));
    return {Channel(low, blue_, high), Channel(low, green_, high), Channel(low, red_, high)};
  }

 private:
  VEMARO_VBMI static __m512i Channel(__m512i low, __m512i picker, __m512i high) {
    return _mm512_cvtepu8_epi16(_mm512_castsi512_si256(_mm512_permutex2var_epi8(low, picker, high)));
  }

  __m512i blue_, green_, red_;
};

// Stores 32 pixels (exactly 96 bytes) from their channels as bytes: blue in bytes 0..31
// and green in bytes 32..63 of one register, red in bytes 0..31 of another.
class TBgrPacker {
 public:
  VEMARO_VBMI TBgrPacker()
      : low_(_mm512_load_si512(bgr_vectors::kPackLow.at)), high_(_mm512_load_si512(bgr_vectors::kPackHigh.at)) {}

  VEMARO_VBMI void Store(uint8_t* p, __m512i blueGreen, __m512i red) const {
    _mm512_storeu_si512(p, _mm512_permutex2var_epi8(blueGreen, low_, red));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + 64),
                        _mm512_castsi512_si256(_mm512_permutex2var_epi8(blueGreen, high_, red)));
  }

 private:
  __m512i low_, high_;
};

}  // namespace vemaro
