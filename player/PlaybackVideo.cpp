// The video and subtitle threads: decode, skip pictures when the display falls
// behind, turn each picture upright into 4:2:0, run the host's hook, time it against
// the master clock and queue it, stamped with its serial, for the play loop.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/core/MainThread.h"
#include "engine/core/MediaLoader.h"
#include "player/Playback.h"

namespace vemaro {

namespace {

bool IsPlain420(const AVFrame* f) {
  return (f->format == AV_PIX_FMT_YUV420P || f->format == AV_PIX_FMT_YUVJ420P) && !(f->width & 1) &&
         !(f->height & 1);
}

FramePtr AllocPicture(int width, int height) {
  FramePtr f = MakeFrame();
  if (!f) return f;
  f->format = AV_PIX_FMT_YUV420P;
  f->width = width;
  f->height = height;
  if (av_frame_get_buffer(f.get(), 0) < 0) f.reset();
  return f;
}

// Turns each plane of a 4:2:0 picture by a multiple of 90 degrees clockwise.
FramePtr Rotate(const AVFrame* src, int degrees) {
  const bool quarter = degrees == 90 || degrees == 270;
  FramePtr dst = AllocPicture(quarter ? src->height : src->width, quarter ? src->width : src->height);
  if (!dst) return dst;
  for (int p = 0; p < 3; ++p) {
    const int sw = p ? src->width / 2 : src->width, sh = p ? src->height / 2 : src->height;
    const uint8_t* s = src->data[p];
    const int ss = src->linesize[p];
    uint8_t* d = dst->data[p];
    const int ds = dst->linesize[p];
    for (int y = 0; y < sh; ++y)
      for (int x = 0; x < sw; ++x) {
        const uint8_t v = s[y * ss + x];
        switch (degrees) {
          case 90: d[x * ds + (sh - 1 - y)] = v; break;
          case 180: d[(sh - 1 - y) * ds + (sw - 1 - x)] = v; break;
          default: d[(sw - 1 - x) * ds + y] = v; break;
        }
      }
  }
  return dst;
}

}  // namespace

TSubtitle& TSubtitle::operator=(TSubtitle&& other) noexcept {
  if (this != &other) {
    if (Valid) avsubtitle_free(&Sub);
    Pts = other.Pts;
    Sub = other.Sub;
    Valid = other.Valid;
    other.Sub = AVSubtitle{};
    other.Valid = false;
  }
  return *this;
}

TSubtitle::~TSubtitle() {
  if (Valid) avsubtitle_free(&Sub);
}

FramePtr TPlayback::UprightPicture(AVFrame* frame) {
  FramePtr picture;
  const int rotation = int(rotation_);
  if (IsPlain420(frame)) {
    picture = MakeFrame();
    if (!picture || av_frame_ref(picture.get(), frame) < 0) return nullptr;
    picture->format = AV_PIX_FMT_YUV420P;
  } else {
    const int w = frame->width & ~1, h = frame->height & ~1;
    if (w <= 0 || h <= 0) return nullptr;
    picture = AllocPicture(w, h);
    if (!picture) return nullptr;
    SwsContext* sws = sws_getContext(frame->width, frame->height, AVPixelFormat(frame->format), w, h,
                                     AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (!sws) return nullptr;
    SwsPtr owner(sws);
    sws_scale(sws, frame->data, frame->linesize, 0, frame->height, picture->data, picture->linesize);
    av_frame_copy_props(picture.get(), frame);
  }
  if (rotation == 90 || rotation == 180 || rotation == 270) {
    FramePtr turned = Rotate(picture.get(), rotation);
    if (!turned) return nullptr;
    av_frame_copy_props(turned.get(), picture.get());
    if (rotation != 180) turned->sample_aspect_ratio = av_inv_q(picture->sample_aspect_ratio);
    picture = std::move(turned);
  }
  return picture;
}

void TPlayback::FlushVideo() {
  avcodec_flush_buffers(videoCodec_.get());
  // The pictures of the older serial still queued are dropped by the loop; the new
  // stretch starts a fresh schedule.
  pictures_.Visit([&](auto&) {
    frameTimer_ = NowSeconds();
    frameLastPtsValid_ = false;
    frameLastDelay_ = 0;
  });
  skipFactor_ = 1.0;
}

void TPlayback::PublishReady(int serial) {
  if (readySerial_ >= serial) return;
  readySerial_ = serial;
  WakeWaiters();  // a seek with wait on the caller's thread
}

void TPlayback::VideoThread(std::stop_token stop) {
  AVCodecContext* codec = videoCodec_.get();
  AVStream* stream = format_->streams[videoStream_];
  const AVRational timeBase = stream->time_base;
  AVRational rate = av_guess_frame_rate(format_.get(), stream, nullptr);
  const double frameDuration = rate.num > 0 && rate.den > 0 ? av_q2d(av_inv_q(rate)) : 0.04;
  FramePtr frame = MakeFrame();
  double skipCounter = 0;
  bool decoderEnded = false;
  int serial = 0;                          // of the last flush marker taken
  int64_t dropBefore = AV_NOPTS_VALUE;     // an exact seek hides the pictures before its target
  // A picture of this time (stream time base) lies more than half a picture before it.
  const auto hidden = [&](int64_t ts) {
    return dropBefore != AV_NOPTS_VALUE && ts != AV_NOPTS_VALUE &&
           av_rescale_q(ts, timeBase, AV_TIME_BASE_Q) + int64_t(frameDuration * 5e5) < dropBefore;
  };
  while (!abort_ && !stop.stop_requested()) {
    int err = decoderEnded ? AVERROR_EOF : avcodec_receive_frame(codec, frame.get());
    if (err == AVERROR(EAGAIN) || err == AVERROR_EOF) {
      if (err == AVERROR_EOF && !decoderEnded) {
        decoderEnded = true;
        videoDrainedSerial_ = serial;
        PublishReady(serial);
        Poke();
      }
      TQueuedPacket item;
      const QueueStatus got = videoQueue_.Pop(item, TPacketQueue::kNoDeadline, stop);
      if (got != QueueStatus::Ok) break;
      readerWake_.Poke();
      if (item.Flush) {
        FlushVideo();
        serial = item.Serial;
        dropBefore = item.DropBeforeUs;
        decoderEnded = false;
        skipCounter = 0;
        continue;
      }
      if (item.Serial != serial) continue;  // read before the seek that the marker began
      if (decoderEnded) {
        // More input after the end: start afresh.
        avcodec_flush_buffers(codec);
        decoderEnded = false;
      }
      // On the way to an exact seek's target, a picture before it that no other
      // picture refers to is not decoded at all: it would not be shown anyway.
      const AVPacket* packet = item.Packet.get();
      codec->skip_frame = packet && hidden(packet->pts) ? AVDISCARD_NONREF : AVDISCARD_DEFAULT;
      avcodec_send_packet(codec, packet);  // no packet: drain the delayed pictures
      continue;
    }
    if (err < 0) continue;  // a broken picture: go on with the next packet
    const int64_t ts = frame->best_effort_timestamp;
    double pts = ts != AV_NOPTS_VALUE ? double(ts) * av_q2d(timeBase) : 0;
    if (hidden(ts)) {
      av_frame_unref(frame.get());
      continue;
    }
    dropBefore = AV_NOPTS_VALUE;
    skipCounter += 1;
    const double factor = skipFactor_;
    if (skipCounter < factor) {
      std::lock_guard lock(statsLock_);
      ++stats_.Dropped;
      av_frame_unref(frame.get());
      continue;
    }
    skipCounter -= std::max(1.0, factor);
    // Video clock: the picture's time, or the running clock for a picture without one.
    // A picture at time 0 has a time: the file's first picture after a seek to its start.
    if (ts != AV_NOPTS_VALUE)
      videoClock_ = pts;
    else
      pts = videoClock_;
    videoClock_ = videoClock_ + frameDuration * (1 + frame->repeat_pict * 0.5);
    FramePtr picture = UprightPicture(frame.get());
    const int64_t pos = frame->pkt_pos;
    av_frame_unref(frame.get());
    if (!picture) continue;
    if (!QueuePicture(std::move(picture), pts, pos, serial, stop)) break;
    firstPictureQueued_ = true;
    PublishReady(serial);
    Poke();
  }
}

double TPlayback::TargetTime(double pts) {
  double delay = pts - frameLastPts_;
  if (!frameLastPtsValid_ || delay <= 0 || delay >= kNoSyncThreshold)
    delay = frameLastDelay_;
  else
    frameLastDelay_ = delay;
  // The first picture after opening or a seek starts the frame timer: it is shown
  // now, however long opening or seeking took.
  if (!frameLastPtsValid_) frameTimer_ = NowSeconds();
  frameLastPts_ = pts;
  frameLastPtsValid_ = true;
  if ((settings_.SyncMaster == 0 && audioOpen_) || settings_.SyncMaster == 2) {
    const double diff = VideoClock() - MasterClock();
    const double threshold = std::max(kSyncThreshold, delay);
    if (std::fabs(diff) < kNoSyncThreshold) {
      if (diff <= -threshold)
        delay = 0;
      else if (diff >= threshold)
        delay = 2 * delay;
    }
  }
  frameTimer_ += delay;
  return frameTimer_;
}

bool TPlayback::QueuePicture(FramePtr picture, double pts, int64_t pos, int serial, std::stop_token stop) {
  // A full queue means the decoder is ahead: skip less.
  if (pictures_.Items() >= kPictureQueueSize)
    skipFactor_ = std::max(1.0 - kFrameSkipFactor, skipFactor_ * (1.0 - kFrameSkipFactor));
  if (pictures_.WaitForRoom(kPictureQueueSize, TPictureQueue::kNoDeadline, stop) != QueueStatus::Ok)
    return false;
  if (host_.WantsHook()) {
    if (av_frame_make_writable(picture.get()) >= 0)
      host_.HookPicture(picture.get(), int64_t(std::llround(pts * 1e6)) - startTimeUs_);
  }
  picture->pts = std::llround(pts * 1e6);  // µs, read back by CurrentFrame
  TPicture item;
  item.Frame = std::move(picture);
  item.Pts = pts;
  item.Pos = pos;
  item.Serial = serial;
  return pictures_.PushPrepared(item, [&](TPicture& p) { p.Target = TargetTime(p.Pts); },
                                TPictureQueue::kNoDeadline, stop) == QueueStatus::Ok;
}

// ---- subtitles ----

void TPlayback::SubtitleThread(std::stop_token stop) {
  AVCodecContext* codec = subtitleCodec_.get();
  const AVRational timeBase = format_->streams[subtitleStream_]->time_base;
  while (!abort_ && !stop.stop_requested()) {
    TQueuedPacket item;
    if (subtitleQueue_.Pop(item, TPacketQueue::kNoDeadline, stop) != QueueStatus::Ok) break;
    readerWake_.Poke();
    if (item.Flush) {
      avcodec_flush_buffers(codec);
      subtitles_.Flush();
      continue;
    }
    if (!item.Packet) continue;
    TSubtitle sub;
    int got = 0;
    if (avcodec_decode_subtitle2(codec, &sub.Sub, &got, item.Packet.get()) < 0 || !got) continue;
    sub.Valid = true;
    if (sub.Sub.format != 0) continue;  // text subtitles are not drawn
    sub.Pts = item.Packet->pts != AV_NOPTS_VALUE ? double(item.Packet->pts) * av_q2d(timeBase) : 0;
    // Palettes from RGBA to YUVA with studio-range BT.601 coefficients (10-bit fixed point).
    for (unsigned r = 0; r < sub.Sub.num_rects; ++r) {
      AVSubtitleRect* rect = sub.Sub.rects[r];
      uint32_t* palette = reinterpret_cast<uint32_t*>(rect->data[1]);
      for (int i = 0; i < rect->nb_colors; ++i) {
        const uint32_t c = palette[i];
        const int a = int(c >> 24), red = int(c >> 16) & 255, g = int(c >> 8) & 255, b = int(c) & 255;
        const int y = ((263 * red + 516 * g + 100 * b) >> 10) + 16;
        const int u = ((-152 * red - 298 * g + 450 * b) >> 10) + 128;
        const int v = ((450 * red - 377 * g - 73 * b) >> 10) + 128;
        palette[i] = uint32_t(a) << 24 | uint32_t(std::clamp(y, 0, 255)) << 16 |
                     uint32_t(std::clamp(u, 0, 255)) << 8 | uint32_t(std::clamp(v, 0, 255));
      }
    }
    if (subtitles_.Push(sub, TSubtitleQueue::kNoDeadline, stop) != QueueStatus::Ok) break;
  }
}

void TPlayback::BlendSubtitle(AVFrame* picture, const AVSubtitle& sub) const {
  const int codedW = subtitleCodec_->width > 0 ? subtitleCodec_->width : picture->width;
  const int codedH = subtitleCodec_->height > 0 ? subtitleCodec_->height : picture->height;
  for (unsigned r = 0; r < sub.num_rects; ++r) {
    const AVSubtitleRect* rect = sub.rects[r];
    if (rect->type != SUBTITLE_BITMAP || !rect->data[0]) continue;
    const uint32_t* palette = reinterpret_cast<const uint32_t*>(rect->data[1]);
    for (int y = 0; y < picture->height; ++y) {
      const int sy = int(int64_t(y) * codedH / picture->height) - rect->y;
      if (sy < 0 || sy >= rect->h) continue;
      for (int x = 0; x < picture->width; ++x) {
        const int sx = int(int64_t(x) * codedW / picture->width) - rect->x;
        if (sx < 0 || sx >= rect->w) continue;
        const uint32_t c = palette[rect->data[0][sy * rect->linesize[0] + sx]];
        const int a = int(c >> 24);
        if (!a) continue;
        auto mix = [a](uint8_t& dst, int src) { dst = uint8_t((dst * (255 - a) + src * a) / 255); };
        mix(picture->data[0][y * picture->linesize[0] + x], int(c >> 16) & 255);
        if (!(x & 1) && !(y & 1)) {
          mix(picture->data[1][(y / 2) * picture->linesize[1] + x / 2], int(c >> 8) & 255);
          mix(picture->data[2][(y / 2) * picture->linesize[2] + x / 2], int(c) & 255);
        }
      }
    }
  }
}

}  // namespace vemaro
