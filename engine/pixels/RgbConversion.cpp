#include "engine/pixels/RgbConversion.h"

#include <algorithm>
#include <cstring>

#include "engine/core/BgrRowPass.h"
#include "engine/pixels/Yuv420Reader.h"
#include "engine/pixels/Yuv420Writer.h"
#include "engine/core/ParallelRows.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace vemaro {
namespace {

constexpr int kScaleFlags = SWS_BICUBIC;

// swscale may read and write whole SIMD blocks past the end of a row. The bitmap's
// rows are packed with no slack, so it is used as the conversion's own source or
// destination only when each row is a whole number of 16-pixel blocks and the
// height is even (the fast 4:2:0 paths need that); other sizes go through the
// padded buffer.
bool DirectSize(int width, int height) { return width % 16 == 0 && height % 2 == 0; }

// The way back is split into bands of a whole number of 16-row blocks (keeping the
// chroma rows and the 8-row dither pattern of each band in step with the whole
// picture), no band shorter than kMinBandRows. Each band is converted together with
// kBandMargin rows above and below it: the vertical chroma filter reaches a few rows
// past the band's edges, and those rows must see the picture's real neighbours.
constexpr int kMinBandRows = 64;
constexpr int kBandMargin = 16;
// Row pairs of a 4:2:0 picture below this are not worth handing to another thread.
constexpr int kMinRowPairs = 16;

// The free function of buffer references over memory someone else owns.
void KeepMemory(void*, uint8_t*) {}

// Points the frame at BGR24 rows the caller owns. The frame's buffer reference is
// kept while the memory and the layout stay the same.
bool WrapBgrRows(AVFrame* frame, uint8_t* rows, size_t size, int stride, int width, int height) {
  if (frame->buf[0] && frame->buf[0]->data == rows && frame->buf[0]->size == size &&
      frame->linesize[0] == stride && frame->width == width && frame->height == height)
    return true;
  av_frame_unref(frame);
  frame->buf[0] = av_buffer_create(rows, size, KeepMemory, nullptr, 0);
  if (!frame->buf[0]) return false;
  frame->data[0] = rows;
  frame->linesize[0] = stride;
  frame->width = width;
  frame->height = height;
  frame->format = AV_PIX_FMT_BGR24;
  return true;
}

// Threads of swscale's own slice pool for a conversion of the given thread count.
// ThreadSanitizer cannot follow libavutil's thread pool (uninstrumented code handing
// work over through atomics) and reports races and lock cycles inside it, so
// sanitizer builds convert to the bitmap in one thread; the way back still splits
// over the bands' own threads, which the sanitizer does follow.
int ScalerThreads(int threads) {
#if defined(__SANITIZE_THREAD__)
  return 1;
#else
  return threads;
#endif
}

int ThreadsFor(int requested) {
  if (requested > 0) return requested;
  return ParallelRowsWidth();
}

}  // namespace

TRgbConversion::TRgbConversion(int threads)
    : threads_(ThreadsFor(threads)),
      bands_(size_t(threads_)),
      bitmapFrame_(MakeFrame()),
      bufferFrame_(MakeFrame()),
      pictureView_(MakeFrame()) {}

TRgbConversion::~TRgbConversion() { Reset(); }

void TRgbConversion::Reset() {
  // The frames refer to the bitmap and the buffer without owning them: they go first.
  for (FramePtr* frame : {&bitmapFrame_, &bufferFrame_, &pictureView_})
    if (*frame) av_frame_unref(frame->get());
  bitmap_.SetSize(0, 0);
  buffer_.reset();
  bufferStride_ = 0;
  bufferSize_ = 0;
  toRgb_ = TScaler{};
  fromRgb_ = TScaler{};
  for (TBand& band : bands_) {
    band.scaler = TScaler{};
    band.rows.reset();
  }
}

SwsContext* TRgbConversion::Scaler(TScaler& scaler, int width, int height, AVPixelFormat from,
                                   AVPixelFormat to, int threads) {
  if (scaler.context && scaler.width == width && scaler.height == height && scaler.from == from &&
      scaler.to == to)
    return scaler.context.get();
  scaler = TScaler{};
  // Made option by option: the thread count has no place in sws_getContext.
  SwsPtr made(sws_alloc_context());
  SwsContext* context = made.get();
  if (!context) return nullptr;
  const bool set = av_opt_set_int(context, "srcw", width, 0) >= 0 &&
                   av_opt_set_int(context, "srch", height, 0) >= 0 &&
                   av_opt_set_pixel_fmt(context, "src_format", from, 0) >= 0 &&
                   av_opt_set_int(context, "dstw", width, 0) >= 0 &&
                   av_opt_set_int(context, "dsth", height, 0) >= 0 &&
                   av_opt_set_pixel_fmt(context, "dst_format", to, 0) >= 0 &&
                   av_opt_set_int(context, "sws_flags", kScaleFlags, 0) >= 0 &&
                   av_opt_set_int(context, "threads", threads, 0) >= 0;
  if (!set || sws_init_context(context, nullptr, nullptr) < 0) return nullptr;
  scaler = TScaler{std::move(made), width, height, from, to};
  return context;
}

bool TRgbConversion::GrowBuffer(int width, int height) {
  const int stride = ((width + 32) * 3 + 63) & ~63;
  const size_t size = size_t(stride) * size_t(height + 2);
  if (size > bufferSize_) {
    if (bufferFrame_) av_frame_unref(bufferFrame_.get());
    buffer_.reset(static_cast<uint8_t*>(av_malloc(size)));
    if (!buffer_) {
      bufferSize_ = 0;
      return false;
    }
    bufferSize_ = size;
  }
  bufferStride_ = stride;
  return true;
}

AVFrame* TRgbConversion::BitmapFrame() {
  const size_t size = size_t(bitmap_.Stride()) * size_t(bitmap_.Height());
  if (!bitmapFrame_ || !WrapBgrRows(bitmapFrame_.get(), bitmap_.Bits(), size, bitmap_.Stride(),
                                    bitmap_.Width(), bitmap_.Height()))
    return nullptr;
  return bitmapFrame_.get();
}

AVFrame* TRgbConversion::BufferFrame(int width, int height) {
  if (!bufferFrame_ || !WrapBgrRows(bufferFrame_.get(), buffer_.get(), bufferSize_, bufferStride_, width, height))
    return nullptr;
  return bufferFrame_.get();
}

AVFrame* TRgbConversion::Counted(AVFrame* picture) {
  if (picture->buf[0]) return picture;
  if (!pictureView_) return nullptr;
  av_frame_unref(pictureView_.get());
  pictureView_->buf[0] = av_buffer_create(picture->data[0], 0, KeepMemory, nullptr, 0);
  if (!pictureView_->buf[0]) return nullptr;
  for (int i = 0; i < AV_NUM_DATA_POINTERS; ++i) {
    pictureView_->data[i] = picture->data[i];
    pictureView_->linesize[i] = picture->linesize[i];
  }
  pictureView_->width = picture->width;
  pictureView_->height = picture->height;
  pictureView_->format = picture->format;
  return pictureView_.get();
}

bool TRgbConversion::Convert(SwsContext* context, AVFrame* target, const AVFrame* source) {
  const bool done = target && source && sws_scale_frame(context, target, source) >= 0;
  av_frame_unref(pictureView_.get());
  return done;
}

bool TRgbConversion::ToBitmap(const AVFrame* picture, const TBgrRowPass* pass) {
  bool passDone = false;
  if (!ConvertToBitmap(picture, pass, passDone)) return false;
  if (pass && !passDone) {
    const int w = bitmap_.Width();
    ParallelRows(bitmap_.Height(), 2 * kMinRowPairs, [&](int first, int last) {
      for (int y = first; y < last; ++y) pass->Apply(bitmap_.Row(y), w);
    });
  }
  return true;
}

bool TRgbConversion::ConvertToBitmap(const AVFrame* picture, const TBgrRowPass* pass, bool& passDone) {
  const int w = picture->width, h = picture->height;
  if (w <= 0 || h <= 0) return false;
  bitmap_.SetSize(w, h);
  const size_t rowBytes = size_t(w) * 3;
  const auto format = AVPixelFormat(picture->format);
  if (format == AV_PIX_FMT_BGR24 && w % 2 == 0 && h % 2 == 0 &&
      picture->linesize[0] == bitmap_.Stride()) {
    for (int y = 0; y < h; ++y)
      std::memcpy(bitmap_.Row(y), picture->data[0] + size_t(y) * picture->linesize[0], rowBytes);
    return true;
  }
  // Our own conversion where the CPU has its vector kernels (swscale's own beats the
  // portable one), row pairs shared out among the row helpers; the pass runs on each
  // row right after it is made, while it is in cache.
  if (Yuv420ReaderFits(picture) && BestYuvReadKernel() != TYuvReadKernel::Portable) {
    auto read = [&](int first, int last) {
      for (int y = first; y < last; ++y) {
        ReadYuv420Row(picture, y, bitmap_.Row(y));
        if (pass) pass->Apply(bitmap_.Row(y), w);
      }
    };
    if (threads_ == 1)
      read(0, h);
    else
      ParallelRows(h / 2, kMinRowPairs, [&](int first, int last) { read(2 * first, 2 * last); });
    passDone = true;
    return true;
  }
  SwsContext* scaler = Scaler(toRgb_, w, h, format, AV_PIX_FMT_BGR24, ScalerThreads(threads_));
  if (!scaler) return false;
  // The source is only read; the view, when one is needed, only points at it.
  const AVFrame* source = Counted(const_cast<AVFrame*>(picture));
  if (DirectSize(w, h)) return Convert(scaler, BitmapFrame(), source);
  if (!GrowBuffer(w, h) || !Convert(scaler, BufferFrame(w, h), source)) return false;
  for (int y = 0; y < h; ++y)
    std::memcpy(bitmap_.Row(y), buffer_.get() + size_t(y) * bufferStride_, rowBytes);
  return true;
}

bool TRgbConversion::ReadyToWrite(const AVFrame* picture) {
  const int w = picture->width, h = picture->height;
  if (w != bitmap_.Width() || h != bitmap_.Height() || w <= 0 || h <= 0) return false;
  if (Yuv420WriterFits(picture)) return true;
  const auto format = AVPixelFormat(picture->format);
  // The whole picture's context, single-threaded: swscale's own slices disagree with
  // the whole picture on the chroma rows next to each slice edge when the target's
  // chroma has fewer rows (4:2:0), and the way back feeds the encoder. Bands do the
  // splitting instead, and this context stands in when they cannot.
  return format == AV_PIX_FMT_BGR24 || Scaler(fromRgb_, w, h, AV_PIX_FMT_BGR24, format, 1);
}

bool TRgbConversion::FromBitmap(AVFrame* picture) {
  if (!ReadyToWrite(picture)) return false;
  const int w = picture->width, h = picture->height;
  const size_t rowBytes = size_t(w) * 3;
  if (picture->format == AV_PIX_FMT_BGR24) {
    for (int y = 0; y < h; ++y)
      std::memcpy(picture->data[0] + size_t(y) * picture->linesize[0], bitmap_.Row(y), rowBytes);
    return true;
  }
  if (Yuv420WriterFits(picture)) {
    // Row pairs are independent: shared out among the row helpers as they are.
    const uint8_t* rows = bitmap_.Bits();
    const int stride = bitmap_.Stride();
    if (threads_ == 1) {
      WriteYuv420Rows(rows, stride, picture, 0, h);
    } else {
      ParallelRows(h / 2, kMinRowPairs, [&](int first, int last) {
        WriteYuv420Rows(rows, stride, picture, 2 * first, 2 * last);
      });
    }
    return true;
  }
  const AVFrame* source = nullptr;
  int bandRows = 0;
  const int bands = BandsFor(h, AVPixelFormat(picture->format), bandRows);
  if (DirectSize(w, h)) {
    if (bands > 1 && FromRowsInBands(picture, bitmap_.Bits(), bitmap_.Stride(), bands, bandRows))
      return true;
    source = BitmapFrame();
  } else {
    if (!GrowBuffer(w, h)) return false;
    // The chroma of an odd width's last column is read from a pixel pair that reaches
    // one pixel past the row: that pixel repeats the row's last one rather than
    // whatever the slack held.
    for (int y = 0; y < h; ++y) {
      uint8_t* row = buffer_.get() + size_t(y) * bufferStride_;
      std::memcpy(row, bitmap_.Row(y), rowBytes);
      std::memcpy(row + rowBytes, row + rowBytes - 3, 3);
    }
    if (bands > 1 && FromRowsInBands(picture, buffer_.get(), bufferStride_, bands, bandRows)) return true;
    source = BufferFrame(w, h);
  }
  return Convert(fromRgb_.context.get(), Counted(picture), source);
}

int TRgbConversion::BandsFor(int height, AVPixelFormat format, int& bandRows) const {
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(format);
  // An odd height gives the chroma a scale other than one half, which a band of
  // another height cannot repeat; chroma of a quarter height is left whole as well.
  if (!desc || height % 2 != 0 || desc->log2_chroma_h > 1 ||
      (desc->flags & (AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_BITSTREAM)))
    return 1;
  const int bands = std::min(threads_, height / kMinBandRows);
  if (bands <= 1) return 1;
  bandRows = ((height + bands - 1) / bands + 15) & ~15;
  return (height + bandRows - 1) / bandRows;
}

bool TRgbConversion::FromRowsInBands(AVFrame* picture, const uint8_t* rows, int stride, int bands,
                                     int bandRows) {
  const int w = picture->width, h = picture->height;
  const auto format = AVPixelFormat(picture->format);
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(format);
  const int planes = av_pix_fmt_count_planes(format);
  int rowBytes[4] = {};
  if (planes <= 0 || planes > 4 || av_image_fill_linesizes(rowBytes, format, w) < 0) return false;
  // Planes holding chroma have the chroma's rows, the others the picture's.
  int shift[4] = {};
  for (int c = 1; c < 3 && c < desc->nb_components; ++c)
    if (!(desc->flags & AV_PIX_FMT_FLAG_RGB)) shift[desc->comp[c].plane] = desc->log2_chroma_h;

  // The bands are shared out among the calling thread and its row helpers.
  auto convertBand = [&](int k) {
    TBand& band = bands_[size_t(k)];
    band.converted = false;
    const int first = k * bandRows, last = std::min(h, first + bandRows);
    const int from = std::max(0, first - kBandMargin), to = std::min(h, last + kBandMargin);
    SwsContext* scaler = Scaler(band.scaler, w, to - from, AV_PIX_FMT_BGR24, format, 1);
    if (!scaler) return;
    FramePtr& rowsFrame = band.rows;
    if (!rowsFrame || rowsFrame->width != w || rowsFrame->height != to - from || rowsFrame->format != format) {
      rowsFrame = MakeFrame();
      if (!rowsFrame) return;
      rowsFrame->format = format;
      rowsFrame->width = w;
      rowsFrame->height = to - from;
      if (av_frame_get_buffer(rowsFrame.get(), 0) < 0) {
        rowsFrame.reset();
        return;
      }
    }
    AVFrame* out = rowsFrame.get();
    const uint8_t* src[4] = {rows + size_t(from) * size_t(stride), nullptr, nullptr, nullptr};
    const int srcStride[4] = {stride, 0, 0, 0};
    sws_scale(scaler, src, srcStride, 0, to - from, out->data, out->linesize);
    for (int p = 0; p < planes; ++p) {
      const int s = shift[p], top = first >> s, bottom = (last + (1 << s) - 1) >> s, skip = from >> s;
      for (int y = top; y < bottom; ++y)
        std::memcpy(picture->data[p] + size_t(y) * picture->linesize[p],
                    out->data[p] + size_t(y - skip) * out->linesize[p], size_t(rowBytes[p]));
    }
    band.converted = true;
  };
  ParallelRows(bands, 1, [&](int first, int last) {
    for (int k = first; k < last; ++k) convertBand(k);
  });
  for (int k = 0; k < bands; ++k)
    if (!bands_[size_t(k)].converted) return false;
  return true;
}

bool TRgbConversion::WritesWholePicture(AVPixelFormat format) {
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(format);
  if (!desc || (desc->flags & (AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_HWACCEL))) return false;
  return format == AV_PIX_FMT_BGR24 || sws_isSupportedOutput(format) > 0;
}

}  // namespace vemaro
