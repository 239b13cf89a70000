#include "engine/pixels/FrameBufferPool.h"

#include <sys/mman.h>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

#include <algorithm>
#include <cstdlib>

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/macros.h>
}

namespace vemaro {
namespace {

// Row starts aligned for the widest SIMD loads of encoders and filters; the rows
// below a renewed picture up to a multiple of 32 are there for the codecs that read
// whole blocks, and the slack after each plane for code that reads past a row's end.
constexpr int kRowAlign = 64;
constexpr int kHeightAlign = 32;
constexpr size_t kPlaneSlack = 64 + 16;

constexpr size_t kHugePage = size_t(2) << 20;

size_t RoundedToHugePages(size_t size) { return (size + kHugePage - 1) / kHugePage * kHugePage; }

// The memory past the buffer's size up to its last huge page is marked unusable for
// the address sanitizer, so a codec writing past a picture is caught as it would be
// with a buffer of the exact size.
void FreeHugeBuffer(void* rounded, uint8_t* data) {
#if defined(__SANITIZE_ADDRESS__)
  ASAN_UNPOISON_MEMORY_REGION(data, reinterpret_cast<uintptr_t>(rounded));
#else
  (void)rounded;
#endif
  std::free(data);
}

AVBufferRef* AllocateHugeBuffer(size_t size) {
  // Below half a huge page, rounding up would waste more than it saves.
  if (size < kHugePage / 2) return av_buffer_alloc(size);
  const size_t rounded = RoundedToHugePages(size);
  void* data = nullptr;
  if (posix_memalign(&data, kHugePage, rounded) != 0) return nullptr;
  madvise(data, rounded, MADV_HUGEPAGE);  // a hint: small pages work as well
  AVBufferRef* buffer = av_buffer_create(static_cast<uint8_t*>(data), size, FreeHugeBuffer,
                                         reinterpret_cast<void*>(uintptr_t(rounded)), 0);
  if (!buffer) {
    std::free(data);
    return nullptr;
  }
#if defined(__SANITIZE_ADDRESS__)
  ASAN_POISON_MEMORY_REGION(static_cast<uint8_t*>(data) + size, rounded - size);
#endif
  return buffer;
}

}  // namespace

TFrameBufferPool::TFrameBufferPool() : fresh_(MakeFrame()) {}

bool TFrameBufferPool::Configure(AVPixelFormat format, const int linesizes[4], int rows) {
  if (pool_ && format == format_ && rows == rows_ && std::equal(linesizes, linesizes + 4, linesizes_)) return true;
  pool_.reset();
  ptrdiff_t strides[4] = {};
  for (int i = 0; i < 4; ++i) strides[i] = linesizes[i];
  size_t sizes[4] = {};
  if (rows <= 0 || av_image_fill_plane_sizes(sizes, format, rows, strides) < 0) return false;
  size_t total = 0;
  planes_ = 0;
  for (int i = 0; i < 4; ++i) {
    linesizes_[i] = linesizes[i];
    offsets_[i] = total;
    if (sizes[i]) {
      total += FFALIGN(sizes[i] + kPlaneSlack, size_t(kRowAlign));
      planes_ = i + 1;
    }
  }
  pool_.reset(av_buffer_pool_init(total, AllocateHugeBuffer));
  if (!pool_) return false;
  format_ = format;
  rows_ = rows;
  return true;
}

bool TFrameBufferPool::Provide(AVFrame* frame, AVPixelFormat format, const int linesizes[4], int rows) {
  if (!Configure(format, linesizes, rows)) return false;
  frame->buf[0] = av_buffer_pool_get(pool_.get());
  if (!frame->buf[0]) return false;
  for (int i = 0; i < planes_; ++i) {
    frame->data[i] = frame->buf[0]->data + offsets_[i];
    frame->linesize[i] = linesizes_[i];
  }
  frame->extended_data = frame->data;
  return true;
}

bool TFrameBufferPool::Renew(AVFrame* frame) {
  const auto format = AVPixelFormat(frame->format);
  int linesizes[4] = {};
  if (!fresh_ || frame->width <= 0 || frame->height <= 0 ||
      av_image_fill_linesizes(linesizes, format, frame->width) < 0)
    return false;
  for (int& linesize : linesizes) linesize = FFALIGN(linesize, kRowAlign);
  av_frame_unref(fresh_.get());
  if (!Provide(fresh_.get(), format, linesizes, FFALIGN(frame->height, kHeightAlign))) return false;
  fresh_->format = frame->format;
  fresh_->width = frame->width;
  fresh_->height = frame->height;
  if (av_frame_copy_props(fresh_.get(), frame) < 0) {
    av_frame_unref(fresh_.get());
    return false;
  }
  av_frame_unref(frame);
  av_frame_move_ref(frame, fresh_.get());
  return true;
}

}  // namespace vemaro
