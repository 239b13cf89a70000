// Throughput of the per-frame picture kernels on a 1920x1080 frame: the colour and
// exposure passes of the picture adjustments, the watermark blend, and the frame
// hook's conversions between the decoded frame and the bitmap.
#include <benchmark/benchmark.h>

#include <random>

#include "edit/PictureAdjust.h"
#include "edit/PictureKernels.h"
#include "edit/WatermarkCompositor.h"
#include "edit/PictureAdjustment.h"
#include "engine/pixels/HookPicture.h"
#include "engine/pixels/RgbConversion.h"
#include "engine/pixels/Yuv420Reader.h"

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

// Selects the kernel set of the benchmark's argument for its duration (0 portable,
// 1 AVX-512 VBMI); false, with the run skipped, when the CPU lacks it.
class TKernelChoice {
 public:
  TKernelChoice(benchmark::State& state, int64_t choice) : before_(vemaro::SelectedPictureKernels()) {
    const auto kernels = choice ? vemaro::TPictureKernels::Avx512Vbmi : vemaro::TPictureKernels::Portable;
    ok_ = vemaro::SelectPictureKernels(kernels);
    if (!ok_) state.SkipWithError("this CPU lacks these kernels");
  }
  ~TKernelChoice() { vemaro::SelectPictureKernels(before_); }
  bool Ok() const { return ok_; }

 private:
  vemaro::TPictureKernels before_;
  bool ok_ = false;
};

void BM_AdjustColors(benchmark::State& state) {
  TKernelChoice kernels(state, state.range(1));
  if (!kernels.Ok()) return;
  vemaro::TBitmap frame(1920, 1080);
  FillNoise(frame);
  const int saturation = int(state.range(0));
  for (auto _ : state) {
    vemaro::AdjustColors(frame, 300, 20, saturation);
    benchmark::ClobberMemory();
  }
  SetBytes(state, frame);
}
// Saturation 256: untouched (one table per byte); 300: the full per-pixel rule.
// Second argument: the kernel set. Wall time counts, the rows are split across CPUs.
BENCHMARK(BM_AdjustColors)
    ->ArgsProduct({{256, 300}, {0, 1}})
    ->ArgNames({"saturation", "vbmi"})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

void BM_AdjustExposure(benchmark::State& state) {
  TKernelChoice kernels(state, state.range(0));
  if (!kernels.Ok()) return;
  vemaro::TBitmap frame(1920, 1080);
  FillNoise(frame);
  for (auto _ : state) {
    vemaro::AdjustExposure(frame, 100.0f);
    benchmark::ClobberMemory();
  }
  SetBytes(state, frame);
}
BENCHMARK(BM_AdjustExposure)->ArgName("vbmi")->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);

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

// A 1920x1080 4:2:0 frame with a pattern in every plane.
AVFrame* PatternFrame() {
  AVFrame* frame = av_frame_alloc();
  frame->format = AV_PIX_FMT_YUV420P;
  frame->width = 1920;
  frame->height = 1080;
  av_frame_get_buffer(frame, 0);
  for (int p = 0; p < 3; ++p)
    for (int y = 0; y < (p ? 540 : 1080); ++y)
      for (int x = 0; x < (p ? 960 : 1920); ++x) frame->data[p][y * frame->linesize[p] + x] = uint8_t(x ^ y);
  return frame;
}

// The reader's kernels alone, in one thread: 0 portable, 1 AVX2, 2 AVX-512 VBMI.
void BM_ReadYuv420Rows(benchmark::State& state) {
  const auto kernel = vemaro::TYuvReadKernel(state.range(0));
  if (!vemaro::YuvReadKernelAvailable(kernel)) {
    state.SkipWithError("this CPU lacks this kernel");
    return;
  }
  AVFrame* frame = PatternFrame();
  vemaro::TBitmap bitmap(1920, 1080);
  for (auto _ : state) {
    vemaro::ReadYuv420Rows(frame, bitmap.Bits(), bitmap.Stride(), 0, 1080, kernel);
    benchmark::ClobberMemory();
  }
  SetBytes(state, bitmap);
  av_frame_free(&frame);
}
BENCHMARK(BM_ReadYuv420Rows)->ArgName("kernel")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// The hook's two crossings between the decoder's 4:2:0 frame and the 24-bit bitmap.
void BM_FrameToBitmapAndBack(benchmark::State& state) {
  AVFrame* frame = PatternFrame();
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

// The frame hook painting the picture adjustments as a row pass (1080p, saturation
// changed) on a picture rewritten in place (0) or one the decoder still holds (1), which
// gets fresh buffers. Wall time counts, the rows are split across CPUs.
void BM_HookPaintsRowPass(benchmark::State& state) {
  AVFrame* frame = PatternFrame();
  AVFrame* decoderCopy = av_frame_alloc();
  const bool held = state.range(0) != 0;
  const vemaro::TPictureAdjustment adjustments(280, 10, 300, 0);
  vemaro::THookPicture hook;
  for (auto _ : state) {
    if (held) av_frame_ref(decoderCopy, frame);
    hook.Paint(frame, adjustments);
    av_frame_unref(decoderCopy);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * 1920 * 1080 * 3);
  av_frame_free(&decoderCopy);
  av_frame_free(&frame);
}
BENCHMARK(BM_HookPaintsRowPass)->ArgName("held")->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
