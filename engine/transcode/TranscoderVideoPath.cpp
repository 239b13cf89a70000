// The video path: frame hook, filtering (crop, scale, the user's chain), frame-rate
// synchronisation (drop and duplicate), encoding.
#include <cmath>

#include "engine/transcode/Transcoder.h"
#include "engine/transcode/TranscoderTexts.h"
#include "engine/core/EngineLogger.h"
#include "engine/core/MediaException.h"

extern "C" {
#include <libavutil/pixdesc.h>
#include <libavutil/time.h>
}

namespace vemaro {

namespace {

// The per-output cap on written video frames; DoVideoOut uses it to limit how many copies of a
// frame it writes.
int FrameLimitOf(const TOptionValues& o) { return o.MaxVideoFrames; }

}  // namespace

// Runs the custom hook with the running count of decoded frames; an exception is logged and counts
// as keep, while a false return removes the hook, so later frames go to the vhook chain instead.
void TCustomTranscoder::CallFrameHook(AVFrame* frame, int64_t pts) {
  auto& log = TEngineLogger::Instance();
  // The frame goes as decoded, possibly still held by the decoder: a hook that paints
  // makes it writable itself, and one that leaves it alone costs no copy.
  bool keep = true;
  try {
    keep = frameHook_(frame, pts, decodedVideoFrames_);
  } catch (const std::exception& e) {
    log.Log(this, llError, std::string("Error occurs OnCustomHook: ") + e.what());
  } catch (...) {
    log.Log(this, llError, "Error occurs OnCustomHook: unknown exception");
  }
  if (!keep) frameHook_ = nullptr;
}

void TCustomTranscoder::HandleVideoFrame(TInputStream& ist, AVFrame* decoded) {
  decodedVideoFrames_++;
  // The time comes from ist.framePts in microseconds, not from the decoded frame; frames of a
  // seeked input that fall before 0 are dropped but still counted in decodedVideoFrames_.
  int64_t pts = ist.framePts;
  if (inputs_[size_t(ist.file)].seeked && pts < 0) return;  // before the requested start
  // From here on the picture is upright and SDR.
  AVFrame* frame = ist.picture ? ist.picture->Apply(decoded) : decoded;
  if (frameHook_) {
    CallFrameHook(frame, pts);
  } else if (!videoHooks_.Empty()) {
    // The vhook modules write into the planes in place, so the frame must own writable buffers
    // first; if that fails, only the hooks are skipped and the frame still goes on to encoding.
    if (av_frame_make_writable(frame) < 0)
      TEngineLogger::Instance().Log(this, llError, "hook buf malloc error.");
    else
      videoHooks_.Process(frame, pts);
  }
  // Rate emulation sleeps until the wall clock since the stream's start catches up with the frame
  // time; for example, pts 2,000,000 µs after 1,500,000 µs elapsed sleeps 500,000 µs, and gaps of
  // 1 ms or less are not waited for.
  if (options_.RateEmulation) {
    int64_t ahead = pts - (av_gettime_relative() - ist.rateEmulationStart);
    if (ahead > 1000) av_usleep(unsigned(ahead));
  }
  if (!WithinStartTime(pts)) return;
  // The index of this record in ist_, found by pointer difference, so ist must be an element of
  // ist_; every encoding video output with this index as source gets the frame.
  int self = int(&ist - ist_.data());
  // The frame carries its microsecond time into the filters, and the burn-in overlay is looked up
  // by that same time.
  frame->pts = pts;
  for (auto& ost : ost_)
    if (ost.source == self && ost.encodingNeeded && ost.type == AVMEDIA_TYPE_VIDEO) FilterAndEncodeVideo(ost, ist, frame);
}

void TCustomTranscoder::FilterAndEncodeVideo(TOutputStream& ost, TInputStream& ist, AVFrame* frame) {
  AVPixelFormat format = AVPixelFormat(frame->format);
  if (frame->width != ost.refWidth || frame->height != ost.refHeight || format != ost.refFormat) {
    // A new picture size or format: scale the crops with it and rebuild the graph.
    const char* name = av_get_pix_fmt_name(format);
    TEngineLogger::Instance().LogFormat(this, llQuiet, "Input Stream #%d.%d frame size changed to %dx%d, %s", ist.file,
                                        ist.index, frame->width, frame->height, name ? name : "none");
    if (ost.refWidth > 0 && ost.refHeight > 0) {
      // Each crop scales with the new size and is rounded down to even; for example, cropTop 25 at
      // height 480 becoming 720 gives 25*720/480 = 37, cleared to 36.
      auto scaled = [](int crop, int now, int before) { return (int(int64_t(crop) * now / before)) & ~1; };
      ost.cropTop = scaled(ost.cropTop, frame->height, ost.refHeight);
      ost.cropBottom = scaled(ost.cropBottom, frame->height, ost.refHeight);
      ost.cropLeft = scaled(ost.cropLeft, frame->width, ost.refWidth);
      ost.cropRight = scaled(ost.cropRight, frame->width, ost.refWidth);
    }
    // Frames still in the old graph are passed on first.
    if (ost.filter && ost.filter->Built()) {
      // Pushing null flushes the old graph, so its buffered frames are encoded before it is
      // replaced; a frame without a time keeps AV_NOPTS_VALUE, which DoVideoOut replaces with
      // ist.framePts.
      ost.filter->Push(nullptr);
      while (ost.filter->Pull(filtered_.get()) == 0) {
        AVRational tb = ost.filter->OutputTimeBase();
        int64_t t = filtered_->pts == AV_NOPTS_VALUE ? AV_NOPTS_VALUE : av_rescale_q(filtered_->pts, tb, AV_TIME_BASE_Q);
        DoVideoOut(ost, ist, filtered_.get(), t);
        av_frame_unref(filtered_.get());
      }
    }
    try {
      BuildVideoFilter(ost, frame->width, frame->height, format);
    } catch (const MediaException&) {
      throw MediaException("Cannot get resampling context");
    }
  }
  // With burn-in, the overlay picture for this frame's time is pushed before the frame itself; a
  // negative result from either push stops the conversion.
  int ret = ost.burn ? ost.filter->PushOverlay(ost.burn->PictureAt(frame->pts)) : 0;
  if (ret >= 0) ret = ost.filter->Push(frame);
  if (ret < 0) throw MediaException("Error while filtering video: " + std::to_string(ret));
  for (;;) {
    ret = ost.filter->Pull(filtered_.get());
    if (ret < 0) break;
    AVRational tb = ost.filter->OutputTimeBase();
    // Frame times come back from the graph's time base to microseconds; a frame without a time
    // takes the input item's time.
    int64_t t = filtered_->pts == AV_NOPTS_VALUE ? ist.framePts : av_rescale_q(filtered_->pts, tb, AV_TIME_BASE_Q);
    DoVideoOut(ost, ist, filtered_.get(), t);
    av_frame_unref(filtered_.get());
  }
}

void TCustomTranscoder::DoVideoOut(TOutputStream& ost, TInputStream& ist, AVFrame* frame, int64_t framePts) {
  auto& log = TEngineLogger::Instance();
  AVCodecContext* enc = ost.enc.get();
  if (framePts == AV_NOPTS_VALUE) framePts = ist.framePts;
  // This is the frame's position in encoder time-base units, counted from the start time; for
  // example, 2,000,000 µs with StartTime 0 and time base 1/25 gives 2.0/0.04 = 50.
  double syncIpts = double(framePts - options_.StartTime) / AV_TIME_BASE / av_q2d(enc->time_base);
  int64_t nb = 1;
  int vsync = options_.VideoSyncMethod;
  // An unset method becomes 2 for formats with a variable frame rate and 1 otherwise.
  if (vsync < 0) vsync = (outputs_[size_t(ost.file)].ctx->oformat->flags & AVFMT_VARIABLE_FPS) ? 2 : 1;
  if (vsync == 0) {
    // Method 0 writes exactly one frame at the rounded input position.
    ost.syncOpts = llround(syncIpts);
  } else {
    // vdelta is how far the frame lies past the next output slot; below -1.1 it is dropped by
    // every method, method 2 also drops from -0.6 and jumps the slot forward when more than 0.6
    // ahead, and method 1 fills a gap over 1.1 with copies, so vdelta 3.4 gives 3 frames, 2 of
    // them duplicates.
    double vdelta = syncIpts - double(ost.syncOpts);
    if (vdelta < -1.1) {
      nb = 0;
    } else if (vsync == 2) {
      if (vdelta <= -0.6)
        nb = 0;
      else if (vdelta > 0.6)
        ost.syncOpts = llround(syncIpts);
    } else if (vdelta > 1.1) {
      nb = llround(vdelta);
    }
  }
  if (nb == 0) {
    dropFrames_++;
    dupDropFlag_ = true;
    if (options_.Verbose > 2) log.Log(this, llVerbose, "*** drop!");
  } else if (nb > 1) {
    dupFrames_ += int(nb - 1);
    dupDropFlag_ = true;
    if (options_.Verbose > 2) log.LogFormat(this, llVerbose, "*** %d dup!", int(nb - 1));
  }
  // The drop and duplicate counters are already updated at this point, so the cap only trims what
  // is written; once ost.frames reaches the limit, nb is zero or below and nothing is sent.
  nb = std::min<int64_t>(nb, int64_t(FrameLimitOf(options_)) - ost.frames);
  for (int64_t i = 0; i < nb; i++) {
    // A stop request ends the duplication, but the first copy is still sent.
    if (i > 0 && StopRequested()) break;
    // Each copy takes the next consecutive slot in the encoder time base, and the picture type is
    // cleared so the encoder chooses it.
    frame->pts = ost.syncOpts;
    frame->pict_type = AV_PICTURE_TYPE_NONE;
    // The interlace flags are set only when a field order was given and the encoder uses
    // interlaced DCT or motion estimation.
    if (options_.TopFieldFirst != -1 && (enc->flags & (AV_CODEC_FLAG_INTERLACED_DCT | AV_CODEC_FLAG_INTERLACED_ME))) {
      frame->interlaced_frame = 1;
      frame->top_field_first = options_.TopFieldFirst;
    }
    // Same-quality mode hands on the quality of the last encoded video frame.
    if (options_.SameQuality) frame->quality = ost.lastQuality;
    EncodeVideoFrame(ost, frame);
    ost.syncOpts++;
    ost.frames++;
  }
}

void TCustomTranscoder::EncodeVideoFrame(TOutputStream& ost, AVFrame* frame) {
  if (onEncodedFrame_) {
    // The encoded-frame callback sees the time converted from the encoder time base back to
    // microseconds, before the frame is sent.
    int64_t pts = av_rescale_q(frame->pts, ost.enc->time_base, AV_TIME_BASE_Q);
    onEncodedFrame_(frame, pts, decodedVideoFrames_);
  }
  int ret = avcodec_send_frame(ost.enc.get(), frame);
  // A send failure aborts the conversion; on success, every packet the encoder has ready is
  // collected.
  if (ret < 0) throw MediaException("Video encoding failed");
  ReceiveEncodedPackets(ost);
}

// At the stream's end, the filter graph is flushed through DoVideoOut, then the encoder gets its
// end signal and its remaining packets are written; AVERROR_EOF, returned when the encoder was
// already drained, is not treated as an error.
void TCustomTranscoder::DrainVideo(TOutputStream& ost, TInputStream& ist) {
  if (ost.filter && ost.filter->Built()) {
    ost.filter->Push(nullptr);
    while (ost.filter->Pull(filtered_.get()) == 0) {
      AVRational tb = ost.filter->OutputTimeBase();
      int64_t t = filtered_->pts == AV_NOPTS_VALUE ? ist.framePts : av_rescale_q(filtered_->pts, tb, AV_TIME_BASE_Q);
      DoVideoOut(ost, ist, filtered_.get(), t);
      av_frame_unref(filtered_.get());
    }
  }
  int ret = avcodec_send_frame(ost.enc.get(), nullptr);
  if (ret < 0 && ret != AVERROR_EOF) throw MediaException("Video encoding failed");
  ReceiveEncodedPackets(ost);
}

}  // namespace vemaro
