// The video thread: decodes, skips pictures when the display falls behind, turns
// each picture upright into 4:2:0, runs the host's hook, times it against the master
// clock and queues it, stamped with its serial, for the play loop.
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

}  // namespace vemaro
