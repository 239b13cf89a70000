#pragma once
// Reads a 4:2:0 picture into 24-bit BGR rows the way swscale's unscaled conversion does
// for the frame hook and the previews: the BT.601 matrix (swscale's default, which the
// way back in Yuv420Writer assumes too), limited range for yuv420p and full range for
// yuvj420p, and each chroma sample standing for its 2x2 block of pixels. Each term is
// the high half of a 16-bit product, in whole levels rounded down, as swscale's own
// x86 code computes it, so the bytes come out as swscale's do. Every kernel gives
// exactly the same bytes: AVX-512 VBMI does 32 pixels of a row at once, AVX2 16, and
// the portable form the rest.
#include <cstdint>

#include "engine/core/BgrRowPass.h"

extern "C" {
#include <libavutil/frame.h>
}

namespace vemaro {

enum class TYuvReadKernel { Portable, Avx2, Avx512Vbmi };

// The fastest kernel the CPU has.
TYuvReadKernel BestYuvReadKernel();
bool YuvReadKernelAvailable(TYuvReadKernel kernel);

// True for the pictures this reader takes: yuv420p or yuvj420p of even height.
bool Yuv420ReaderFits(const AVFrame* picture);

// Converts row y of a picture Yuv420ReaderFits into out (the picture's width × 3 bytes).
void ReadYuv420Row(const AVFrame* picture, int y, uint8_t* out, TYuvReadKernel kernel = BestYuvReadKernel());
// The same as ReadYuv420Row for rows y (even) and y + 1, the levels of each channel in
// a row of 16-bit words of their own.
void ReadYuv420PairPlanes(const AVFrame* picture, int y, const TBgrPlanes& top, const TBgrPlanes& bottom);
// Converts rows [first, last) of a picture Yuv420ReaderFits into the same
// rows of the BGR rows (stride bytes apart, at least the picture's width × 3 each).
void ReadYuv420Rows(const AVFrame* picture, uint8_t* bgr, int stride, int first, int last,
                    TYuvReadKernel kernel = BestYuvReadKernel());

}  // namespace vemaro
