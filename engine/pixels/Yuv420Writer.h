#pragma once
// Writes 24-bit BGR rows into a limited-range 4:2:0 picture with the BT.601 matrix,
// the one the way to the bitmap uses (Yuv420Reader, as swscale does), so a picture
// that goes there and back unpainted keeps its colours. Luma is computed per pixel; each chroma sample from
// the average of its 2x2 block. Values are fixed-point with 8 fraction bits, rounded to
// nearest. On CPUs with AVX-512 VBMI, 32 pixels of a row pair are converted at once
// (about five times faster than swscale's plain C code for this pair of formats, the
// costliest step of the frame hook); the portable form gives exactly the same bytes.
#include <cstdint>

#include "engine/core/BgrRowPass.h"

extern "C" {
#include <libavutil/frame.h>
}

namespace vemaro {

// One luma value, and the chroma of a 2x2 block from the sums of its four pixels.
uint8_t LumaOf(int blue, int green, int red);
uint8_t BlueDifferenceOf(int blueSum, int greenSum, int redSum);
uint8_t RedDifferenceOf(int blueSum, int greenSum, int redSum);

// True for the pictures this writer is used for: yuv420p of even width and height, on
// CPUs with AVX-512 VBMI. Elsewhere swscale's conversion is the faster one; the
// portable form here only finishes the vector rows' last pixels.
bool Yuv420WriterFits(const AVFrame* picture);

// Converts the BGR rows top and bottom (the picture's width) into rows y (even) and
// y + 1 of a picture Yuv420WriterFits.
void WriteYuv420Pair(const uint8_t* top, const uint8_t* bottom, AVFrame* picture, int y, bool vector = true);
// The same as WriteYuv420Pair from rows of one channel each.
void WriteYuv420PairPlanes(const TBgrPlanes& top, const TBgrPlanes& bottom, AVFrame* picture, int y);
// Converts rows [first, last) (both even) of the BGR rows (stride bytes apart, the
// picture's width) into the same rows of a picture Yuv420WriterFits. vector: use the
// AVX-512 VBMI code where the CPU has it.
void WriteYuv420Rows(const uint8_t* bgr, int stride, AVFrame* picture, int first, int last, bool vector = true);

}  // namespace vemaro
