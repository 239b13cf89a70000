// Subtitles on the pictures: the subtitle thread decodes the chosen subtitle stream,
// queuing bitmap subtitles (DVD, PGS, DVB) with their palettes in YUVA and handing
// text ones to libass (player/TextSubtitles.h); the play loop draws what is due into
// a copy of each picture it shows, and draws again when a subtitle arrives for the
// picture held on screen (paused, or the first picture after a seek).
#include <algorithm>

#include "engine/core/MediaLoader.h"
#include "player/Playback.h"
#include "player/TextSubtitles.h"

namespace vemaro {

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

// Reader, while opening: text subtitles of the chosen stream or file get libass.
void TPlayback::OpenTextSubtitles() {
  if (!settings_.SubtitleFile.empty()) {
    // A subtitle file counts from the file's start, as when it is burnt in.
    std::string error;
    text_ = TTextSubtitles::FromFile(settings_.SubtitleFile, startTimeUs_, error);
    if (!text_) host_.Log(llError, error);
    return;
  }
  if (!subtitleCodec_) return;
  const AVCodecDescriptor* kind = avcodec_descriptor_get(subtitleCodec_->codec_id);
  if (!kind || !(kind->props & AV_CODEC_PROP_TEXT_SUB)) return;
  text_ = std::make_unique<TTextSubtitles>(subtitleCodec_->subtitle_header, subtitleCodec_->subtitle_header_size,
                                           format_.get());
  if (!text_->Valid()) {
    host_.Log(llError, "libass could not be set up: text subtitles are not shown");
    text_.reset();
  }
}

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
      LookBackForSubtitles(item.DropBeforeUs, stop);
      continue;
    }
    if (!item.Packet) continue;
    TSubtitle sub;
    int got = 0;
    if (avcodec_decode_subtitle2(codec, &sub.Sub, &got, item.Packet.get()) < 0 || !got) continue;
    sub.Valid = true;
    if (sub.Sub.format != 0) {
      // Text: libass keeps it with its times; the held picture may need it now.
      if (text_ && text_->AddEvents(sub.Sub)) Post({.Kind = TCommandKind::Redraw});
      continue;
    }
    sub.Pts = item.Packet->pts != AV_NOPTS_VALUE ? double(item.Packet->pts) * av_q2d(timeBase) : 0;
    // Palettes from RGBA to YUVA, as the pictures are blended in YUV.
    for (unsigned r = 0; r < sub.Sub.num_rects; ++r) {
      AVSubtitleRect* rect = sub.Sub.rects[r];
      uint32_t* palette = reinterpret_cast<uint32_t*>(rect->data[1]);
      for (int i = 0; i < rect->nb_colors; ++i) {
        const uint32_t c = palette[i];
        const auto [y, u, v] = StudioYuv(int(c >> 16) & 255, int(c >> 8) & 255, int(c) & 255);
        palette[i] = (c & 0xFF000000u) | uint32_t(y) << 16 | uint32_t(u) << 8 | uint32_t(v);
      }
    }
    if (subtitles_.Push(sub, TSubtitleQueue::kNoDeadline, stop) != QueueStatus::Ok) break;
    Post({.Kind = TCommandKind::Redraw});
  }
}

// After a seek, the reader goes on from the key frame before the target: a text
// subtitle that began earlier and still shows at the target would be missed. A second
// demuxer of the file reads the subtitle packets of the stretch before the target
// (the video packets only tell how far it has come); libass keeps each event once.
void TPlayback::LookBackForSubtitles(int64_t targetUs, std::stop_token stop) {
  if (!text_ || !settings_.SubtitleFile.empty() || targetUs == AV_NOPTS_VALUE) return;
  if (!lookBack_) {
    AVFormatContext* raw = avformat_alloc_context();
    if (!raw) return;
    raw->interrupt_callback = {&TPlayback::InterruptCallback, this};
    const std::string name = ToFFmpegName(settings_.FileName);
    if (avformat_open_input(&raw, name.c_str(), nullptr, nullptr) < 0) return;  // frees raw
    lookBack_.reset(raw);
  }
  AVFormatContext* input = lookBack_.get();
  if (unsigned(subtitleStream_) >= input->nb_streams) return;
  for (unsigned i = 0; i < input->nb_streams; ++i)
    input->streams[i]->discard = int(i) == subtitleStream_ || int(i) == videoStream_ ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
  // From a key frame at or before the stretch's start; near the file's start there is
  // none, and the first one will do.
  const int64_t from = targetUs - kSubtitleLookBackUs;
  if (avformat_seek_file(input, -1, INT64_MIN, from, from, 0) < 0 &&
      avformat_seek_file(input, -1, INT64_MIN, from, targetUs, 0) < 0)
    return;
  AVCodecContext* codec = subtitleCodec_.get();
  PacketPtr packet = MakePacket();
  while (!abort_ && !stop.stop_requested() && av_read_frame(input, packet.get()) >= 0) {
    const AVStream* stream = input->streams[packet->stream_index];
    const bool past = packet->pts != AV_NOPTS_VALUE &&
                      av_rescale_q(packet->pts, stream->time_base, AV_TIME_BASE_Q) > targetUs;
    if (packet->stream_index == subtitleStream_ && !past) {
      AVSubtitle sub{};
      int got = 0;
      if (avcodec_decode_subtitle2(codec, &sub, &got, packet.get()) >= 0 && got) {
        if (sub.format != 0 && text_->AddEvents(sub)) Post({.Kind = TCommandKind::Redraw});
        avsubtitle_free(&sub);
      }
    }
    av_packet_unref(packet.get());
    if (past) break;
  }
  avcodec_flush_buffers(codec);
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

FramePtr TPlayback::WithSubtitles(const AVFrame* raw, double pts) {
  FramePtr picture = MakeFrame();
  if (!picture || av_frame_ref(picture.get(), raw) < 0) return nullptr;
  // The first bitmap subtitle whose time has come; those that ended are dropped.
  bool bitmapDue = false;
  for (;;) {
    const int verdict = subtitles_.Visit([&](auto& items) {
      if (items.empty()) return 0;
      const TSubtitle& s = items[0];
      const double end = s.Pts + s.Sub.end_display_time / 1000.0;
      const bool nextStarted =
          items.size() > 1 && pts >= items[1].Pts + items[1].Sub.start_display_time / 1000.0;
      if ((s.Sub.end_display_time && pts > end) || nextStarted) return 1;  // stale
      return pts >= s.Pts + s.Sub.start_display_time / 1000.0 ? 2 : 0;
    });
    if (verdict != 1) {
      bitmapDue = verdict == 2;
      break;
    }
    TSubtitle stale;
    subtitles_.TryPop(stale);
  }
  if (bitmapDue) {
    FramePtr copy = MakeFrame();
    if (copy && av_frame_ref(copy.get(), picture.get()) >= 0 && av_frame_make_writable(copy.get()) >= 0) {
      subtitles_.Visit([&](auto& items) {
        if (!items.empty()) BlendSubtitle(copy.get(), items[0].Sub);
      });
      picture = std::move(copy);
    }
  }
  if (text_) text_->Draw(picture, std::llround(pts * 1000));
  return picture;
}

void TPlayback::RedrawSubtitles() {
  if (state_ == TLoopState::Playing || !curRaw_ || shownSerial_ != serial_) return;
  FramePtr picture = WithSubtitles(curRaw_.get(), curPts_);
  if (!picture) return;
  {
    std::lock_guard lock(shownLock_);
    curPicture_ = std::move(picture);
  }
  Display();
}

}  // namespace vemaro
