// Throughput of the per-frame picture kernels on a 1920x1080 frame: the colour and
// exposure passes of the picture adjustments and the watermark blend.
#include <benchmark/benchmark.h>

#include <random>

#include "edit/PictureAdjust.h"
#include "edit/WatermarkCompositor.h"
#include "engine/RgbConversion.h"

extern "C" {
#include <libavutil/frame.h>
}

namespace {

void FillNoise(vemaro::TBitmap& b) {
  std::mt19937 rng(7);
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Stride(); ++x) b.Row(y)[x] = uint8_t(rng());
}

void SetBytes(benchmark::State& state, const vemaro::TBitmap& b) {
  state.SetBytesProcessed(int64_t(state.iterations()) * b.Width() * b.Height() * 3);
}

void BM_AdjustColors(benchmark::State& state) {
  vemaro::TBitmap frame(1920, 1080);
  FillNoise(frame);
  const int saturation = int(state.range(0));
  for (auto _ : state) {
    vemaro::AdjustColors(frame, 300, 20, saturation);
    benchmark::ClobberMemory();
  }
  SetBytes(state, frame);
}
// 256: saturation untouched (one table per byte); 300: the full per-pixel rule.
BENCHMARK(BM_AdjustColors)->Arg(256)->Arg(300)->Unit(benchmark::kMillisecond);

void BM_AdjustExposure(benchmark::State& state) {
  vemaro::TBitmap frame(1920, 1080);
  FillNoise(frame);
  for (auto _ : state) {
    vemaro::AdjustExposure(frame, 100.0f);
    benchmark::ClobberMemory();
  }
  SetBytes(state, frame);
}
BENCHMARK(BM_AdjustExposure)->Unit(benchmark::kMillisecond);

void BM_BlendBitmap(benchmark::State& state) {
  vemaro::TBitmap frame(1920, 1080), overlay(1920, 1080);
  FillNoise(frame);
  FillNoise(overlay);
  for (auto _ : state) {
    vemaro::BlendBitmap(frame, overlay, 0, 0, 125);
    benchmark::ClobberMemory();
  }
  SetBytes(state, frame);
}
BENCHMARK(BM_BlendBitmap)->Unit(benchmark::kMillisecond);

// The hook's two crossings between the decoder's 4:2:0 frame and the 24-bit bitmap.
void BM_FrameToBitmapAndBack(benchmark::State& state) {
  AVFrame* frame = av_frame_alloc();
  frame->format = AV_PIX_FMT_YUV420P;
  frame->width = 1920;
  frame->height = 1080;
  av_frame_get_buffer(frame, 0);
  for (int p = 0; p < 3; ++p)
    for (int y = 0; y < (p ? 540 : 1080); ++y)
      for (int x = 0; x < (p ? 960 : 1920); ++x) frame->data[p][y * frame->linesize[p] + x] = uint8_t(x ^ y);
  vemaro::TRgbConversion conversion;
  const bool back = state.range(0) != 0;
  for (auto _ : state) {
    conversion.ToBitmap(frame);
    if (back) conversion.FromBitmap(frame);
    benchmark::ClobberMemory();
  }
  SetBytes(state, conversion.Bitmap());
  av_frame_free(&frame);
}
// 0: to the bitmap only; 1: there and back.
BENCHMARK(BM_FrameToBitmapAndBack)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
