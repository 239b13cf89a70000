#include "engine/pixels/Yuv420Reader.h"

#include <algorithm>

#include "engine/core/BgrVectors.h"
#include "engine/core/CpuFeatures.h"

#define VEMARO_AVX2 __attribute__((target("avx2")))

namespace vemaro {
namespace {

// The matrix as 16-bit factors (value × 8192): the high half of a level difference
// shifted up by 3 times a factor is the term in whole levels, rounded down. The green
// factors are negative, so their terms round down as well.
struct TMatrix {
  int16_t lumaOffset;  // 16 << 3 for limited range
  int16_t luma, redFromV, greenFromU, greenFromV, blueFromU;
};

// swscale's BT.601 factors: 1.164383 (255/219), 1.596027, 0.391762, 0.812968, 2.017232;
// in full range luma is taken as it is and the chroma factors are scaled by 224/255.
constexpr TMatrix kLimited{16 << 3, 9539, 13075, -3209, -6660, 16525};
constexpr TMatrix kFull{0, 8192, 11485, -2819, -5850, 14516};

// What _mm_mulhi_epi16 computes for one lane.
inline int HighHalf(int a, int k) { return (a * k) >> 16; }
inline uint8_t Level(int v) { return uint8_t(std::clamp(v, 0, 255)); }

// Pixels [from, width) of one row, packed (out) or one row per channel.
void ReadRowPortable(const uint8_t* luma, const uint8_t* cb, const uint8_t* cr, uint8_t* out, int from, int width,
                     const TMatrix& m, const TBgrPlanes* planes = nullptr) {
  for (int x = from; x < width; ++x) {
    const int y = HighHalf((luma[x] << 3) - m.lumaOffset, m.luma);
    const int u = (cb[x / 2] - 128) << 3, v = (cr[x / 2] - 128) << 3;
    const uint8_t b = Level(y + HighHalf(u, m.blueFromU));
    const uint8_t g = Level(y + HighHalf(u, m.greenFromU) + HighHalf(v, m.greenFromV));
    const uint8_t r = Level(y + HighHalf(v, m.redFromV));
    if (planes) {
      planes->blue[x] = b, planes->green[x] = g, planes->red[x] = r;
    } else {
      uint8_t* p = out + 3 * x;
      p[0] = b, p[1] = g, p[2] = r;
    }
  }
}

// ---- AVX2: 16 pixels at a time ----

// Byte indexes that place 16 levels of one channel into block `block` (bytes 16 × block
// onwards) of 16 packed BGR pixels; 0x80 leaves a byte zero.
struct alignas(16) TShuffle {
  uint8_t at[16];
};
constexpr TShuffle Interleaver(int block, int channel) {
  TShuffle s{};
  for (int o = 0; o < 16; ++o) {
    const int byte = 16 * block + o;
    s.at[o] = byte % 3 == channel ? uint8_t(byte / 3) : uint8_t(0x80);
  }
  return s;
}
constexpr TShuffle kInterleave[3][3] = {
    {Interleaver(0, 0), Interleaver(0, 1), Interleaver(0, 2)},
    {Interleaver(1, 0), Interleaver(1, 1), Interleaver(1, 2)},
    {Interleaver(2, 0), Interleaver(2, 1), Interleaver(2, 2)},
};

VEMARO_AVX2 inline __m128i LevelsAvx2(__m256i levels) {
  const __m256i packed = _mm256_packus_epi16(levels, _mm256_setzero_si256());  // 8 per lane
  return _mm256_castsi256_si128(_mm256_permute4x64_epi64(packed, 0x08));
}

// 8 chroma samples, each twice, as 16 level differences shifted up by 3.
VEMARO_AVX2 inline __m256i ChromaAvx2(const uint8_t* p) {
  const __m128i c = _mm_sub_epi16(_mm_cvtepu8_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))),
                                  _mm_set1_epi16(128));
  const __m256i twice = _mm256_set_m128i(_mm_unpackhi_epi16(c, c), _mm_unpacklo_epi16(c, c));
  return _mm256_slli_epi16(twice, 3);
}

VEMARO_AVX2 void ReadRowAvx2(const uint8_t* luma, const uint8_t* cb, const uint8_t* cr, uint8_t* out, int width,
                             const TMatrix& m) {
  const __m256i offset = _mm256_set1_epi16(m.lumaOffset), kLuma = _mm256_set1_epi16(m.luma);
  const __m256i kRed = _mm256_set1_epi16(m.redFromV), kBlue = _mm256_set1_epi16(m.blueFromU);
  const __m256i kGreenU = _mm256_set1_epi16(m.greenFromU), kGreenV = _mm256_set1_epi16(m.greenFromV);
  int x = 0;
  for (; x + 16 <= width; x += 16) {
    const __m256i level = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(luma + x)));
    const __m256i y = _mm256_mulhi_epi16(_mm256_sub_epi16(_mm256_slli_epi16(level, 3), offset), kLuma);
    const __m256i u = ChromaAvx2(cb + x / 2), v = ChromaAvx2(cr + x / 2);
    const __m128i channel[3] = {
        LevelsAvx2(_mm256_add_epi16(y, _mm256_mulhi_epi16(u, kBlue))),
        LevelsAvx2(_mm256_add_epi16(_mm256_add_epi16(y, _mm256_mulhi_epi16(u, kGreenU)),
                                    _mm256_mulhi_epi16(v, kGreenV))),
        LevelsAvx2(_mm256_add_epi16(y, _mm256_mulhi_epi16(v, kRed))),
    };
    for (int block = 0; block < 3; ++block) {
      __m128i bytes = _mm_setzero_si128();
      for (int c = 0; c < 3; ++c)
        bytes = _mm_or_si128(bytes, _mm_shuffle_epi8(channel[c], _mm_load_si128(reinterpret_cast<const __m128i*>(
                                                                      kInterleave[block][c].at))));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 3 * x + 16 * block), bytes);
    }
  }
  ReadRowPortable(luma, cb, cr, out, x, width, m);
}

// ---- AVX-512 VBMI: 32 pixels at a time ----

struct alignas(64) TWordIndex {
  uint16_t at[32];
};
constexpr TWordIndex Doubler() {
  TWordIndex index{};
  for (int i = 0; i < 32; ++i) index.at[i] = uint16_t(i / 2);
  return index;
}
constexpr TWordIndex kEachTwice = Doubler();

// Levels clamped to 0..255, still in 16-bit lanes.
VEMARO_VBMI inline __m512i ClampedVbmi(__m512i levels) {
  return _mm512_min_epi16(_mm512_max_epi16(levels, _mm512_setzero_si512()), _mm512_set1_epi16(255));
}

VEMARO_VBMI inline __m256i LevelsVbmi(__m512i levels) { return _mm512_cvtepi16_epi8(ClampedVbmi(levels)); }

// 16 chroma samples, each twice, as 32 level differences shifted up by 3.
VEMARO_VBMI inline __m512i ChromaVbmi(const uint8_t* p, __m512i eachTwice) {
  const __m256i c = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
  const __m512i twice = _mm512_permutexvar_epi16(eachTwice, _mm512_zextsi256_si512(c));
  return _mm512_slli_epi16(_mm512_sub_epi16(twice, _mm512_set1_epi16(128)), 3);
}

VEMARO_VBMI void ReadRowVbmi(const uint8_t* luma, const uint8_t* cb, const uint8_t* cr, uint8_t* out, int width,
                             const TMatrix& m) {
  const TBgrPacker pack;
  const __m512i eachTwice = _mm512_load_si512(kEachTwice.at);
  const __m512i offset = _mm512_set1_epi16(m.lumaOffset), kLuma = _mm512_set1_epi16(m.luma);
  const __m512i kRed = _mm512_set1_epi16(m.redFromV), kBlue = _mm512_set1_epi16(m.blueFromU);
  const __m512i kGreenU = _mm512_set1_epi16(m.greenFromU), kGreenV = _mm512_set1_epi16(m.greenFromV);
  int x = 0;
  for (; x + 32 <= width; x += 32) {
    const __m512i level = _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(luma + x)));
    const __m512i y = _mm512_mulhi_epi16(_mm512_sub_epi16(_mm512_slli_epi16(level, 3), offset), kLuma);
    const __m512i u = ChromaVbmi(cb + x / 2, eachTwice), v = ChromaVbmi(cr + x / 2, eachTwice);
    const __m256i blue = LevelsVbmi(_mm512_add_epi16(y, _mm512_mulhi_epi16(u, kBlue)));
    const __m256i green = LevelsVbmi(
        _mm512_add_epi16(_mm512_add_epi16(y, _mm512_mulhi_epi16(u, kGreenU)), _mm512_mulhi_epi16(v, kGreenV)));
    const __m256i red = LevelsVbmi(_mm512_add_epi16(y, _mm512_mulhi_epi16(v, kRed)));
    pack.Store(out + 3 * x, _mm512_inserti64x4(_mm512_zextsi256_si512(blue), green, 1), _mm512_zextsi256_si512(red));
  }
  ReadRowPortable(luma, cb, cr, out, x, width, m);
}

// The source rows of one row pair.
struct TPairRows {
  const uint8_t* luma[2];
  const uint8_t *cb, *cr;
};

TPairRows PairRows(const AVFrame* picture, int y) {
  const uint8_t* luma = picture->data[0] + ptrdiff_t(y) * picture->linesize[0];
  return {{luma, luma + picture->linesize[0]},
          picture->data[1] + ptrdiff_t(y / 2) * picture->linesize[1],
          picture->data[2] + ptrdiff_t(y / 2) * picture->linesize[2]};
}

// Rows y and y + 1 into planes of 16-bit levels: the chroma terms, shared by the two
// rows, are worked out once. The rows of the next pair are fetched into the cache on the
// way: a decoded picture is usually in another core's cache or in memory, and waiting
// for its rows took half of this loop's time. Its arguments are pointers and numbers
// only, and the picture's rows are found here: the plain x86-64 code of the caller
// would otherwise copy structures with SSE instructions, which after AVX-512 code cost
// far more than the copies themselves.
VEMARO_VBMI void ReadPairPlanesVbmi(const AVFrame* picture, int y, const TBgrPlanes& top, const TBgrPlanes& bottom,
                                    const TMatrix& m) {
  const int width = picture->width;
  const TPairRows rows = PairRows(picture, y), next = PairRows(picture, y + 2 < picture->height ? y + 2 : y);
  const __m512i eachTwice = _mm512_load_si512(kEachTwice.at);
  const __m512i offset = _mm512_set1_epi16(m.lumaOffset), kLuma = _mm512_set1_epi16(m.luma);
  const __m512i kRed = _mm512_set1_epi16(m.redFromV), kBlue = _mm512_set1_epi16(m.blueFromU);
  const __m512i kGreenU = _mm512_set1_epi16(m.greenFromU), kGreenV = _mm512_set1_epi16(m.greenFromV);
  int x = 0;
  const TBgrPlanes planes[2] = {top, bottom};  // copies the compiler knows the stores leave alone
  for (; x + 32 <= width; x += 32) {
    if (x % 64 == 0) {
      _mm_prefetch(reinterpret_cast<const char*>(next.luma[0] + x), _MM_HINT_T0);
      _mm_prefetch(reinterpret_cast<const char*>(next.luma[1] + x), _MM_HINT_T0);
      if (x % 128 == 0) {
        _mm_prefetch(reinterpret_cast<const char*>(next.cb + x / 2), _MM_HINT_T0);
        _mm_prefetch(reinterpret_cast<const char*>(next.cr + x / 2), _MM_HINT_T0);
      }
    }
    const __m512i u = ChromaVbmi(rows.cb + x / 2, eachTwice), v = ChromaVbmi(rows.cr + x / 2, eachTwice);
    const __m512i blueTerm = _mm512_mulhi_epi16(u, kBlue), redTerm = _mm512_mulhi_epi16(v, kRed);
    const __m512i greenTerm = _mm512_add_epi16(_mm512_mulhi_epi16(u, kGreenU), _mm512_mulhi_epi16(v, kGreenV));
    for (int row = 0; row < 2; ++row) {
      const __m512i level =
          _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows.luma[row] + x)));
      const __m512i y = _mm512_mulhi_epi16(_mm512_sub_epi16(_mm512_slli_epi16(level, 3), offset), kLuma);
      _mm512_storeu_si512(planes[row].blue + x, ClampedVbmi(_mm512_add_epi16(y, blueTerm)));
      _mm512_storeu_si512(planes[row].green + x, ClampedVbmi(_mm512_add_epi16(y, greenTerm)));
      _mm512_storeu_si512(planes[row].red + x, ClampedVbmi(_mm512_add_epi16(y, redTerm)));
    }
  }
  for (int row = 0; row < 2; ++row)
    ReadRowPortable(rows.luma[row], rows.cb, rows.cr, nullptr, x, width, m, &planes[row]);
}

}  // namespace

bool YuvReadKernelAvailable(TYuvReadKernel kernel) {
  switch (kernel) {
    case TYuvReadKernel::Portable: return true;
    case TYuvReadKernel::Avx2: return CpuHasAvx2();
    case TYuvReadKernel::Avx512Vbmi: return CpuHasAvx512Vbmi();
  }
  return false;
}

TYuvReadKernel BestYuvReadKernel() {
  static const TYuvReadKernel best = CpuHasAvx512Vbmi() ? TYuvReadKernel::Avx512Vbmi
                                     : CpuHasAvx2()     ? TYuvReadKernel::Avx2
                                                        : TYuvReadKernel::Portable;
  return best;
}

bool Yuv420ReaderFits(const AVFrame* picture) {
  return (picture->format == AV_PIX_FMT_YUV420P || picture->format == AV_PIX_FMT_YUVJ420P) && picture->width > 0 &&
         picture->height > 0 && picture->height % 2 == 0 && picture->data[0] && picture->data[1] &&
         picture->data[2];
}

void ReadYuv420Row(const AVFrame* picture, int y, uint8_t* out, TYuvReadKernel kernel) {
  const TMatrix& m = picture->format == AV_PIX_FMT_YUVJ420P ? kFull : kLimited;
  const uint8_t* luma = picture->data[0] + ptrdiff_t(y) * picture->linesize[0];
  const uint8_t* cb = picture->data[1] + ptrdiff_t(y / 2) * picture->linesize[1];
  const uint8_t* cr = picture->data[2] + ptrdiff_t(y / 2) * picture->linesize[2];
  const int width = picture->width;
  switch (YuvReadKernelAvailable(kernel) ? kernel : TYuvReadKernel::Portable) {
    case TYuvReadKernel::Avx512Vbmi: ReadRowVbmi(luma, cb, cr, out, width, m); break;
    case TYuvReadKernel::Avx2: ReadRowAvx2(luma, cb, cr, out, width, m); break;
    case TYuvReadKernel::Portable: ReadRowPortable(luma, cb, cr, out, 0, width, m); break;
  }
}

void ReadYuv420PairPlanes(const AVFrame* picture, int y, const TBgrPlanes& top, const TBgrPlanes& bottom) {
  const TMatrix& m = picture->format == AV_PIX_FMT_YUVJ420P ? kFull : kLimited;
  if (CpuHasAvx512Vbmi()) {
    ReadPairPlanesVbmi(picture, y, top, bottom, m);
  } else {
    const TPairRows rows = PairRows(picture, y);
    ReadRowPortable(rows.luma[0], rows.cb, rows.cr, nullptr, 0, picture->width, m, &top);
    ReadRowPortable(rows.luma[1], rows.cb, rows.cr, nullptr, 0, picture->width, m, &bottom);
  }
}

void ReadYuv420Rows(const AVFrame* picture, uint8_t* bgr, int stride, int first, int last, TYuvReadKernel kernel) {
  for (int y = first; y < last; ++y) ReadYuv420Row(picture, y, bgr + ptrdiff_t(y) * stride, kernel);
}

}  // namespace vemaro
