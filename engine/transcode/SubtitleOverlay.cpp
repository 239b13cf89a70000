/*
 * Collects the bitmap rectangles of decoded subtitle events in a start-ordered deque, turns
 * palette indices into ARGB pieces, and renders the due event on demand. Each piece is drawn on
 * the stream's canvas, and the canvas is scaled and converted to the video's size and YUVA format
 * with swscale. PictureAt drops events that have passed, then reuses the cached picture or renders
 * a new one. SetCanvas must come before the first picture, since rendering uses its size and
 * format.
 */
#include "engine/transcode/SubtitleOverlay.h"

#include <algorithm>
#include <cstring>

#include "engine/core/MediaException.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

namespace vemaro {

// The first component's depth picks the format: a 10-bit video gets YUVA420P10, and an 8-bit or
// unknown one gets YUVA420P.
AVPixelFormat SubtitleOverlayFormat(AVPixelFormat video) {
  const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(video);
  return d && d->comp[0].depth > 8 ? AV_PIX_FMT_YUVA420P10 : AV_PIX_FMT_YUVA420P;
}

const char* SubtitleOverlayFilterFormat(AVPixelFormat overlay) {
  return overlay == AV_PIX_FMT_YUVA420P10 ? "yuv420p10" : "yuv420";
}

void TSubtitleOverlay::SetCanvas(int width, int height, AVPixelFormat format) {
  if (width == width_ && height == height_ && format == format_) return;
  width_ = width;
  height_ = height;
  format_ = format;
  // The cached pictures were made at the old size or format; the events stay, as they carry their
  // own canvas.
  shown_.reset();
  blank_.reset();
  shownId_ = 0;
}

void TSubtitleOverlay::Add(const AVSubtitle& sub, int trackWidth, int trackHeight) {
  TEvent event;
  event.id = nextId_++;
  // pts is in microseconds and display times in milliseconds: pts 5000000 with start_display_time
  // 200 gives a start of 5200000.
  event.start = sub.pts + int64_t(sub.start_display_time) * 1000;
  // An end the stream does not know (0 or "never") leaves the event until the next one.
  if (sub.end_display_time > sub.start_display_time && sub.end_display_time != UINT32_MAX)
    event.end = sub.pts + int64_t(sub.end_display_time) * 1000;
  event.width = trackWidth;
  event.height = trackHeight;
  for (unsigned i = 0; i < sub.num_rects; i++) {
    const AVSubtitleRect* r = sub.rects[i];
    if (r->type != SUBTITLE_BITMAP || r->w <= 0 || r->h <= 0 || !r->data[0] || !r->data[1]) continue;
    if (forcedOnly_ && !(r->flags & AV_SUBTITLE_FLAG_FORCED)) continue;
    TPiece piece;
    piece.x = r->x;
    piece.y = r->y;
    piece.w = r->w;
    piece.h = r->h;
    piece.argb.resize(size_t(r->w) * size_t(r->h));
    const auto* palette = reinterpret_cast<const uint32_t*>(r->data[1]);
    for (int y = 0; y < r->h; y++) {
      const uint8_t* row = r->data[0] + ptrdiff_t(y) * r->linesize[0];
      uint32_t* out = piece.argb.data() + size_t(y) * size_t(r->w);
      // Each index becomes its palette's ARGB word, and an index past nb_colors becomes
      // transparent 0.
      for (int x = 0; x < r->w; x++) out[x] = row[x] < r->nb_colors ? palette[row[x]] : 0;
    }
    event.pieces.push_back(std::move(piece));
  }
  // upper_bound places the event after others with the same start, so the last one added wins in
  // PictureAt.
  auto at = std::upper_bound(events_.begin(), events_.end(), event.start,
                             [](int64_t start, const TEvent& e) { return start < e.start; });
  events_.insert(at, std::move(event));
}

FramePtr TSubtitleOverlay::NewPicture() {
  FramePtr frame = MakeFrame();
  if (!frame) throw MediaException("Out of memory");
  frame->width = width_;
  frame->height = height_;
  frame->format = format_;
  if (av_frame_get_buffer(frame.get(), 0) < 0) throw MediaException("Out of memory");
  picturesMade_++;
  return frame;
}

FramePtr TSubtitleOverlay::Render(const TEvent& event) {
  FramePtr frame = NewPicture();
  if (event.pieces.empty()) {
    // Transparent: the alpha plane is all zero, the colour planes black.
    ptrdiff_t lines[4];
    for (int i = 0; i < 4; i++) lines[i] = frame->linesize[i];
    av_image_fill_black(frame->data, lines, format_, AVCOL_RANGE_MPEG, width_, height_);
    std::memset(frame->data[3], 0, size_t(frame->linesize[3]) * size_t(height_));
    return frame;
  }
  // The pieces on the stream's own canvas, then scaled and converted in one step.
  const int cw = event.width > 0 && event.height > 0 ? event.width : width_;
  const int ch = event.width > 0 && event.height > 0 ? event.height : height_;
  std::vector<uint32_t> canvas(size_t(cw) * size_t(ch), 0);
  for (const TPiece& p : event.pieces) {
    // The piece is clipped to the canvas: at x = -10 with w = 50 on a 720-wide canvas it fills
    // columns 0 to 39.
    const int x0 = std::max(p.x, 0), y0 = std::max(p.y, 0);
    const int x1 = std::min(p.x + p.w, cw), y1 = std::min(p.y + p.h, ch);
    for (int y = y0; y < y1; y++)
      for (int x = x0; x < x1; x++) {
        const uint32_t v = p.argb[size_t(y - p.y) * size_t(p.w) + size_t(x - p.x)];
        // Pixels with zero alpha are skipped, so a clear part of a later piece keeps what an
        // earlier piece drew.
        if (v >> 24) canvas[size_t(y) * size_t(cw) + size_t(x)] = v;
      }
  }
  scaler_.reset(sws_getCachedContext(scaler_.release(), cw, ch, AV_PIX_FMT_RGB32, width_, height_, format_,
                                     SWS_BICUBIC, nullptr, nullptr, nullptr));
  if (!scaler_) throw MediaException("Cannot get resampling context");
  // HD pictures are BT.709, smaller ones BT.601, as their encoders assume.
  const int* coefficients = sws_getCoefficients(height_ > 576 ? SWS_CS_ITU709 : SWS_CS_ITU601);
  // Full-range RGB in, limited-range YUV out with the matrix chosen above; brightness 0, contrast
  // and saturation 1.0 in 16.16 fixed point.
  sws_setColorspaceDetails(scaler_.get(), sws_getCoefficients(SWS_CS_DEFAULT), 1, coefficients, 0, 0, 1 << 16,
                           1 << 16);
  const uint8_t* src[4] = {reinterpret_cast<const uint8_t*>(canvas.data()), nullptr, nullptr, nullptr};
  const int srcStride[4] = {cw * 4, 0, 0, 0};
  sws_scale(scaler_.get(), src, srcStride, 0, ch, frame->data, frame->linesize);
  return frame;
}

AVFrame* TSubtitleOverlay::PictureAt(int64_t pts) {
  // Events that ended, or that a later event replaced, by now.
  while (!events_.empty()) {
    // With events starting at 0 s and 2 s, pts 2.5 s drops the first even when its end is later.
    const bool replaced = events_.size() > 1 && events_[1].start <= pts;
    if (!replaced && events_.front().end > pts) break;
    events_.pop_front();
  }
  // An event without pieces shows the blank picture, exactly as when no event is due.
  const TEvent* due = !events_.empty() && events_.front().start <= pts && !events_.front().pieces.empty()
                          ? &events_.front()
                          : nullptr;
  AVFrame* picture;
  if (!due) {
    if (!blank_) blank_ = Render(TEvent{});
    // Dropping shown_ makes the next due event render afresh.
    shown_.reset();
    shownId_ = 0;
    picture = blank_.get();
  } else {
    if (!shown_ || shownId_ != due->id) {
      shown_ = Render(*due);
      shownId_ = due->id;
    }
    picture = shown_.get();
  }
  picture->pts = pts;
  return picture;
}

}  // namespace vemaro
