#include "engine/pixels/Yuv420Writer.h"

#include "engine/core/BgrVectors.h"
#include "engine/core/CpuFeatures.h"

namespace vemaro {
namespace {

// BT.601 limited-range coefficients times 65536. Each term is taken as the high half
// of a 16-bit product with the level shifted up (by 8 for one pixel, by 6 for a sum
// of four), which leaves it scaled by 256; the sums stay within 16 bits unsigned.
constexpr int kLumaRed = 16829, kLumaGreen = 33039, kLumaBlue = 6416;  // .256788 .504129 .097906
constexpr int kChromaHigh = 28784;                                     // .439216
constexpr int kBlueDiffRed = 9714, kBlueDiffGreen = 19071;             // .148223 .290993
constexpr int kRedDiffGreen = 24103, kRedDiffBlue = 4681;              // .367788 .071427
constexpr int kLumaBase = 16 * 256 + 128, kChromaBase = 128 * 256 + 128;

inline int HighHalf(int a, int k) { return int((uint32_t(a) * uint32_t(k)) >> 16); }

}  // namespace

uint8_t LumaOf(int blue, int green, int red) {
  return uint8_t((kLumaBase + HighHalf(red << 8, kLumaRed) + HighHalf(green << 8, kLumaGreen) +
                  HighHalf(blue << 8, kLumaBlue)) >> 8);
}

uint8_t BlueDifferenceOf(int blueSum, int greenSum, int redSum) {
  return uint8_t((kChromaBase + HighHalf(blueSum << 6, kChromaHigh) - HighHalf(redSum << 6, kBlueDiffRed) -
                  HighHalf(greenSum << 6, kBlueDiffGreen)) >> 8);
}

uint8_t RedDifferenceOf(int blueSum, int greenSum, int redSum) {
  return uint8_t((kChromaBase + HighHalf(redSum << 6, kChromaHigh) - HighHalf(greenSum << 6, kRedDiffGreen) -
                  HighHalf(blueSum << 6, kRedDiffBlue)) >> 8);
}

bool Yuv420WriterFits(const AVFrame* picture) {
  return picture->format == AV_PIX_FMT_YUV420P && picture->width > 0 && picture->height > 0 &&
         picture->width % 2 == 0 && picture->height % 2 == 0 && CpuHasAvx512Vbmi();
}

namespace {

// Pixels [from, to) (even bounds) of one row pair. Pixel(row, x, c) gives channel c
// of pixel x of the top (row 0) or bottom row.
template <class TPixel>
void WritePairPortable(const TPixel& pixel, uint8_t* lumaTop, uint8_t* lumaBottom, uint8_t* blueDiff,
                       uint8_t* redDiff, int from, int to) {
  for (int x = from; x < to; x += 2) {
    int sums[3] = {};
    for (int row = 0; row < 2; ++row) {
      uint8_t* luma = row == 0 ? lumaTop : lumaBottom;
      for (int i = 0; i < 2; ++i) {
        const int b = pixel(row, x + i, 0), g = pixel(row, x + i, 1), r = pixel(row, x + i, 2);
        luma[x + i] = LumaOf(b, g, r);
        sums[0] += b, sums[1] += g, sums[2] += r;
      }
    }
    blueDiff[x / 2] = BlueDifferenceOf(sums[0], sums[1], sums[2]);
    redDiff[x / 2] = RedDifferenceOf(sums[0], sums[1], sums[2]);
  }
}

// Packed rows, or one row per channel.
struct TPackedPair {
  const uint8_t* rows[2];
  int operator()(int row, int x, int c) const { return rows[row][3 * x + c]; }
};
struct TPlanesPair {
  const TBgrPlanes* rows[2];
  int operator()(int row, int x, int c) const {
    const TBgrPlanes& p = *rows[row];
    return (c == 0 ? p.blue : c == 1 ? p.green : p.red)[x];
  }
};

VEMARO_VBMI inline __m512i Term(__m512i level, int shift, int k) {
  return _mm512_mulhi_epu16(_mm512_slli_epi16(level, unsigned(shift)), _mm512_set1_epi16(int16_t(uint16_t(k))));
}

VEMARO_VBMI inline __m256i Luma(const TBgrLanes& c) {
  __m512i y = _mm512_add_epi16(_mm512_set1_epi16(kLumaBase), Term(c.red, 8, kLumaRed));
  y = _mm512_add_epi16(y, Term(c.green, 8, kLumaGreen));
  y = _mm512_add_epi16(y, Term(c.blue, 8, kLumaBlue));
  return _mm512_cvtepi16_epi8(_mm512_srli_epi16(y, 8));
}

// Sums of the horizontal pixel pairs of a 2x2 block's two rows: 16 sums in 16-bit lanes.
VEMARO_VBMI inline __m512i PairSums(__m512i top, __m512i bottom) {
  const __m512i pairs = _mm512_madd_epi16(_mm512_add_epi16(top, bottom), _mm512_set1_epi16(1));
  return _mm512_zextsi256_si512(_mm512_cvtepi32_epi16(pairs));
}

VEMARO_VBMI inline __m128i Chroma(__m512i high, __m512i low1, __m512i low2, int kLow1, int kLow2) {
  __m512i v = _mm512_add_epi16(_mm512_set1_epi16(int16_t(uint16_t(kChromaBase))), Term(high, 6, kChromaHigh));
  v = _mm512_sub_epi16(v, Term(low1, 6, kLow1));
  v = _mm512_sub_epi16(v, Term(low2, 6, kLow2));
  return _mm256_castsi256_si128(_mm512_cvtepi16_epi8(_mm512_srli_epi16(v, 8)));
}

VEMARO_VBMI inline __m512i WordsOf(const uint16_t* p) { return _mm512_loadu_si512(p); }

// The rows of a picture that one row pair is written into.
struct TPairDestination {
  uint8_t *lumaTop, *lumaBottom, *blueDiff, *redDiff;
};

TPairDestination DestinationOf(AVFrame* picture, int y) {
  uint8_t* lumaTop = picture->data[0] + size_t(y) * size_t(picture->linesize[0]);
  return {lumaTop, lumaTop + picture->linesize[0], picture->data[1] + size_t(y / 2) * size_t(picture->linesize[1]),
          picture->data[2] + size_t(y / 2) * size_t(picture->linesize[2])};
}

// Packed rows top and bottom, or (planes) rows of 16-bit levels of one channel each.
// The rows of the next pair are fetched into the cache for writing on the way: the
// picture's buffers are usually fresh from the pool and no longer cached, and every
// store would otherwise wait for its line.
//
// Its arguments are pointers and numbers only, and the picture's rows are found here:
// the plain x86-64 code of the callers would otherwise copy structures with SSE
// instructions, which after AVX-512 code cost far more than the copies themselves.
__attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi,prfchw"))) void WritePairVbmi(
    const uint8_t* top, const uint8_t* bottom, const TBgrPlanes* topPlanes, const TBgrPlanes* bottomPlanes,
    AVFrame* picture, int y) {
  const int width = picture->width;
  const TPairDestination to = DestinationOf(picture, y);
  const TPairDestination next = DestinationOf(picture, y + 2 < picture->height ? y + 2 : y);
  uint8_t *lumaTop = to.lumaTop, *lumaBottom = to.lumaBottom, *blueDiff = to.blueDiff, *redDiff = to.redDiff;
  const bool planes = topPlanes != nullptr;
  const TBgrSplitter split;
  int x = 0;
  for (; x + 32 <= width; x += 32) {
    if (x % 64 == 0) {
      __builtin_prefetch(next.lumaTop + x, 1);
      __builtin_prefetch(next.lumaBottom + x, 1);
      if (x % 128 == 0) {
        __builtin_prefetch(next.blueDiff + x / 2, 1);
        __builtin_prefetch(next.redDiff + x / 2, 1);
      }
    }
    TBgrLanes a, c;
    if (planes) {
      a = {WordsOf(topPlanes->blue + x), WordsOf(topPlanes->green + x), WordsOf(topPlanes->red + x)};
      c = {WordsOf(bottomPlanes->blue + x), WordsOf(bottomPlanes->green + x), WordsOf(bottomPlanes->red + x)};
    } else {
      a = split.Load(top + 3 * x);
      c = split.Load(bottom + 3 * x);
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(lumaTop + x), Luma(a));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(lumaBottom + x), Luma(c));
    const __m512i b = PairSums(a.blue, c.blue), g = PairSums(a.green, c.green), r = PairSums(a.red, c.red);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(blueDiff + x / 2), Chroma(b, r, g, kBlueDiffRed, kBlueDiffGreen));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(redDiff + x / 2), Chroma(r, g, b, kRedDiffGreen, kRedDiffBlue));
  }
  if (planes)
    WritePairPortable(TPlanesPair{{topPlanes, bottomPlanes}}, lumaTop, lumaBottom, blueDiff, redDiff, x, width);
  else
    WritePairPortable(TPackedPair{{top, bottom}}, lumaTop, lumaBottom, blueDiff, redDiff, x, width);
}

// Packed rows top and bottom, or (planes: the top's and the bottom's) rows of 16-bit
// levels of one channel each.
void WritePair(const uint8_t* top, const uint8_t* bottom, const TBgrPlanes* topPlanes,
               const TBgrPlanes* bottomPlanes, AVFrame* picture, int y, bool vector) {
  if (vector && CpuHasAvx512Vbmi()) return WritePairVbmi(top, bottom, topPlanes, bottomPlanes, picture, y);
  const TPairDestination to = DestinationOf(picture, y);
  if (topPlanes)
    WritePairPortable(TPlanesPair{{topPlanes, bottomPlanes}}, to.lumaTop, to.lumaBottom, to.blueDiff, to.redDiff, 0,
                      picture->width);
  else
    WritePairPortable(TPackedPair{{top, bottom}}, to.lumaTop, to.lumaBottom, to.blueDiff, to.redDiff, 0,
                      picture->width);
}

}  // namespace

void WriteYuv420Pair(const uint8_t* top, const uint8_t* bottom, AVFrame* picture, int y, bool vector) {
  WritePair(top, bottom, nullptr, nullptr, picture, y, vector);
}

void WriteYuv420PairPlanes(const TBgrPlanes& top, const TBgrPlanes& bottom, AVFrame* picture, int y) {
  WritePair(nullptr, nullptr, &top, &bottom, picture, y, true);
}

void WriteYuv420Rows(const uint8_t* bgr, int stride, AVFrame* picture, int first, int last, bool vector) {
  for (int y = first; y < last; y += 2) {
    const uint8_t* top = bgr + size_t(y) * size_t(stride);
    WriteYuv420Pair(top, top + stride, picture, y, vector);
  }
}

}  // namespace vemaro
