// The reader thread: opens the input, picks and opens the streams, then reads packets
// into the three packet queues, keeping them within their limits, executing the seeks
// the play loop hands it and noticing the end of the input. It sleeps on its own
// wake-up mark whenever it has nothing to do.
#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <thread>

#include "engine/core/MainThread.h"
#include "engine/core/MediaErrors.h"
#include "engine/core/MediaLoader.h"
#include "engine/core/TextFormat.h"
#include "player/Playback.h"
#include "player/TextSubtitles.h"

extern "C" {
#include <libavutil/display.h>
#include <libavutil/time.h>
}

namespace vemaro {

namespace {

size_t PacketBytes(const TQueuedPacket& p) { return (p.Packet ? size_t(p.Packet->size) : 0) + kPacketOverhead; }

}  // namespace

double NowSeconds() { return double(av_gettime_relative()) / 1e6; }

TPlayback::TPlayback(TPlaybackHost& host, TPlaybackSettings settings)
    : host_(host),
      settings_(std::move(settings)),
      audioQueue_(SIZE_MAX, SIZE_MAX, PacketBytes),
      videoQueue_(SIZE_MAX, SIZE_MAX, PacketBytes),
      subtitleQueue_(SIZE_MAX, SIZE_MAX, PacketBytes),
      pictures_(kPictureQueueSize),
      subtitles_(kSubtitleQueueSize),
      commands_(SIZE_MAX) {
  if (settings_.StartPaused) {
    state_ = TLoopState::StartPaused;
    owed_ = 2;
  }
  mixVolume_ = settings_.Mute ? 0 : std::clamp(settings_.Volume, 0, SDL_MIX_MAXVOLUME);
}

TPlayback::~TPlayback() { Close(); }

bool TPlayback::Open() {
  reader_ = std::jthread([this](std::stop_token stop) { ReaderThread(stop); });
  // An input that does not answer within 30 s (a stalled pipe or network source) is
  // given up: the abort makes the demuxer return.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  const auto opened = [this] { return openResult_ != 0; };
  if (!WaitPumping(opened, {}, deadline)) {
    RequestAbort();
    WaitPumping(opened);
  }
  if (openResult_ < 0) {
    Close();
    return false;
  }
  host_.AttachProbe(format_.get());
  readerGo_ = true;
  readerWake_.Poke();
  return true;
}

int TPlayback::InterruptCallback(void* opaque) { return static_cast<TPlayback*>(opaque)->abort_ ? 1 : 0; }

void TPlayback::RequestAbort() {
  abort_ = true;
  for (TPacketQueue* q : {&audioQueue_, &videoQueue_, &subtitleQueue_}) q->Abort();
  pictures_.Abort();
  subtitles_.Abort();
  readerWake_.Poke();
  audioWake_.Poke();
}

void TPlayback::Close() {
  std::call_once(closed_, [this] {
    RequestAbort();
    // No command is taken from here on; those still queued are answered, so no
    // caller is left waiting for the loop.
    commands_.EndOutput();
    TCommand left;
    while (commands_.TryPop(left) == QueueStatus::Ok)
      if (left.Reply) left.Reply->Set(kNoStateChange);
    reader_.request_stop();
    if (reader_.joinable()) reader_.join();
  });
}

void TPlayback::ReaderThread(std::stop_token stop) {
  bool opened = OpenInput();
  if (opened) {
    OpenStreams();
    if (!audioOpen_ && videoStream_ < 0) {
      host_.StoreError(Format("%s: could not open codecs, no stream to play.", settings_.FileName.c_str()));
      opened = false;
    }
  }
  if (!opened) {
    CloseStreams();
    format_.reset();
    openResult_ = -1;
    WakeWaiters();  // the caller waits in Open
    return;
  }
  // Sound without pictures is shown as its waveform, or its spectrum when asked for.
  if (videoStream_ < 0 && settings_.Output && visMode_ == 0) visMode_ = settings_.Spectrum ? 2 : 1;
  // The device starts once every stream is set up: its callback reads their fields.
  if (audioDevice_) SDL_PauseAudioDevice(audioDevice_, 0);
  openResult_ = 1;
  WakeWaiters();  // the caller waits in Open
  while (!readerGo_ && !abort_ && !stop.stop_requested()) readerWake_.Wait(stop);
  ReadLoop(stop);
  CloseStreams();
  host_.DetachProbe();
  format_.reset();
}

bool TPlayback::OpenInput() {
  AVFormatContext* raw = avformat_alloc_context();
  if (!raw) {
    host_.StoreError("av_mallocz() failed.");
    return false;
  }
  raw->interrupt_callback = {&TPlayback::InterruptCallback, this};
  AVDictionary* rawOptions = nullptr;
  if (settings_.FrameWidth > 0 && settings_.FrameHeight > 0)
    av_dict_set(&rawOptions, "video_size",
                Format("%dx%d", settings_.FrameWidth, settings_.FrameHeight).c_str(), 0);
  DictionaryPtr options(rawOptions);
  const std::string name = ToFFmpegName(settings_.FileName);
  rawOptions = options.release();
  int err = avformat_open_input(&raw, name.c_str(), nullptr, &rawOptions);
  options.reset(rawOptions);
  if (err < 0) {
    host_.StoreError(settings_.FileName + ": " + MediaErrorText(err));
    return false;
  }
  format_.reset(raw);
  {
    std::lock_guard lock(CodecLock());
    err = avformat_find_stream_info(format_.get(), nullptr);
  }
  if (err < 0) {
    host_.StoreError(Format("%s: could not find codec parameters", settings_.FileName.c_str()));
    return false;
  }
  const AVInputFormat* input = format_->iformat;
  startTimeUs_ = format_->start_time != AV_NOPTS_VALUE ? format_->start_time : 0;
  imageSequence_ = input && std::string(input->name) == "image2";
  durationUs_ = imageSequence_ ? 0 : (format_->duration != AV_NOPTS_VALUE ? format_->duration : -1);
  live_ = input && input->priv_class && AV_IS_INPUT_DEVICE(input->priv_class->category);
  if (settings_.StartPosition != AV_NOPTS_VALUE) {
    const int64_t target = settings_.StartPosition + startTimeUs_;
    // Playing starts at the start position itself, not at the key frame before it.
    startDropUs_ = target;
    // The key frame to decode from must not lie past the target.
    if (avformat_seek_file(format_.get(), -1, INT64_MIN, target, target, 0) < 0)
      host_.Log(llError, Format("%s: could not seek to position %0.3f", settings_.FileName.c_str(),
                                double(target) / AV_TIME_BASE));
  }
  return true;
}

void TPlayback::OpenStreams() {
  for (unsigned i = 0; i < format_->nb_streams; ++i) format_->streams[i]->discard = AVDISCARD_ALL;
  // The stream asked for, or the best one of its kind when it is none of that kind.
  const auto pick = [&](AVMediaType type, int wanted, int related) {
    if (wanted >= 0) {
      const int found = av_find_best_stream(format_.get(), type, wanted, related, nullptr, 0);
      if (found >= 0) return found;
      host_.Log(llWarning, Format("%s: stream #%d cannot be played, playing the default %s stream",
                                  settings_.FileName.c_str(), wanted, av_get_media_type_string(type)));
    }
    return av_find_best_stream(format_.get(), type, -1, related, nullptr, 0);
  };
  int video = -1, audio = -1, subtitle = -1;
  if (!settings_.DisableVideo) video = pick(AVMEDIA_TYPE_VIDEO, -1, -1);
  if (!settings_.DisableAudio && settings_.AudioStream != kStreamNone)
    audio = pick(AVMEDIA_TYPE_AUDIO, settings_.AudioStream, video);
  if (!settings_.DisableVideo && settings_.SubtitleStream != kStreamNone && settings_.SubtitleFile.empty())
    subtitle = pick(AVMEDIA_TYPE_SUBTITLE, settings_.SubtitleStream, video >= 0 ? video : audio);
  if (audio >= 0) OpenStream(audio);
  if (video >= 0 && !OpenStream(video) && settings_.Output) visMode_ = 2;
  if (subtitle >= 0 && videoStream_ >= 0) OpenStream(subtitle);
  if (videoStream_ >= 0 && !settings_.SubtitleFile.empty()) OpenTextSubtitles();
}

bool TPlayback::OpenStream(int index) {
  AVStream* stream = format_->streams[index];
  const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
  CodecContextPtr context(codec ? avcodec_alloc_context3(codec) : nullptr);
  if (!context || avcodec_parameters_to_context(context.get(), stream->codecpar) < 0) {
    host_.Log(llError, "avcodec_open() failed.");
    return false;
  }
  context->pkt_timebase = stream->time_base;
  context->error_concealment = 3;
  // Pictures decode on several threads (one per core, at most kMaxVideoThreads): an
  // exact seek decodes everything from the key frame before its target, and playing
  // large pictures keeps up with less delay. Sound and subtitles need one.
  if (context->codec_type == AVMEDIA_TYPE_VIDEO) {
    context->thread_count = std::clamp(int(std::thread::hardware_concurrency()), 1, kMaxVideoThreads);
    context->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
  } else {
    context->thread_count = 1;
  }
  int err;
  {
    std::lock_guard lock(CodecLock());
    err = avcodec_open2(context.get(), codec, nullptr);
  }
  if (err < 0) {
    host_.Log(llError, "avcodec_open() failed.");
    return false;
  }
  switch (context->codec_type) {
    case AVMEDIA_TYPE_AUDIO:
      audioCodec_ = std::move(context);
      audioStream_ = index;
      if (!OpenAudioDevice()) {
        std::lock_guard lock(CodecLock());
        audioCodec_.reset();
        audioStream_ = -1;
        return false;
      }
      audioDurationUs_ = stream->duration != AV_NOPTS_VALUE
                             ? av_rescale_q(stream->duration, stream->time_base, AV_TIME_BASE_Q)
                             : -1;
      PushFlush(audioQueue_, startDropUs_);
      audioOpen_ = true;
      audio_ = std::jthread([this](std::stop_token stop) { AudioThread(stop); });
      break;
    case AVMEDIA_TYPE_VIDEO: {
      videoCodec_ = std::move(context);
      videoStream_ = index;
      codedWidth_ = stream->codecpar->width;
      codedHeight_ = stream->codecpar->height;
      if (const uint8_t* matrix = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, nullptr)) {
        const double angle = -av_display_rotation_get(reinterpret_cast<const int32_t*>(matrix));
        if (!std::isnan(angle)) rotation_ = std::fmod(std::round(angle / 90) * 90 + 360, 360);
      }
      PushFlush(videoQueue_, startDropUs_);
      video_ = std::jthread([this](std::stop_token stop) { VideoThread(stop); });
      break;
    }
    case AVMEDIA_TYPE_SUBTITLE:
      subtitleCodec_ = std::move(context);
      subtitleStream_ = index;
      OpenTextSubtitles();
      PushFlush(subtitleQueue_, startDropUs_);
      subtitle_ = std::jthread([this](std::stop_token stop) { SubtitleThread(stop); });
      break;
    default:
      return false;
  }
  stream->discard = AVDISCARD_DEFAULT;
  return true;
}

void TPlayback::CloseStreams() {
  for (TPacketQueue* q : {&audioQueue_, &videoQueue_, &subtitleQueue_}) q->Abort();
  pictures_.Abort();
  subtitles_.Abort();
  if (audioDevice_) {
    SDL_CloseAudioDevice(audioDevice_);  // returns once the callback has finished
    audioDevice_ = 0;
  }
  audioWake_.Poke();
  for (std::jthread* t : {&video_, &subtitle_, &audio_}) {
    t->request_stop();
    if (t->joinable()) t->join();
  }
  std::lock_guard lock(CodecLock());
  audioCodec_.reset();
  videoCodec_.reset();
  subtitleCodec_.reset();
}

bool TPlayback::InputDrained() const {
  const int serial = serial_;
  return inputEndedSerial_ == serial && audioQueue_.Empty() && videoQueue_.Empty() && subtitleQueue_.Empty() &&
         (videoStream_ < 0 || (videoDrainedSerial_ == serial && pictures_.Empty())) &&
         (!audioOpen_ || audioIdleSerial_ == serial);
}

void TPlayback::PushFlush(TPacketQueue& queue, int64_t dropBeforeUs) {
  TQueuedPacket marker;
  marker.Flush = true;
  marker.Serial = readerSerial_;
  marker.DropBeforeUs = dropBeforeUs;
  queue.TryPush(marker);
}

void TPlayback::ExecuteSeek(const TSeekRequest& request) {
  int64_t target = request.Target;
  const int64_t rel = request.Rel;
  int flags = request.Flags;
  // An exact seek goes to the key frame before the target; the pictures before it are
  // decoded but not shown, so the first picture shown is the one at the target.
  const bool exact = (flags & AVSEEK_FLAG_ANY) && !(flags & AVSEEK_FLAG_BYTE) && videoStream_ >= 0;
  if (exact) flags &= ~AVSEEK_FLAG_ANY;
  const int64_t minTs = rel > 0 ? target - rel + 2 : INT64_MIN;
  int64_t maxTs = rel < 0 ? target - rel - 2 : INT64_MAX;
  // An exact seek decodes from a key frame at or before its target: one past it
  // would start the pictures late, and the sound (cut at the target) apart from them.
  if (exact) maxTs = std::min(maxTs, target);
  int err = avformat_seek_file(format_.get(), -1, minTs, target, maxTs, flags);
  if (err < 0) err = av_seek_frame(format_.get(), -1, target, flags);
  if (err < 0) err = av_seek_frame(format_.get(), -1, target, flags ^ AVSEEK_FLAG_BACKWARD);
  if (err < 0) host_.Log(llError, Format("%s: error while seeking", settings_.FileName.c_str()));
  // Even a failed seek starts the new serial: the decoders go on from where the
  // reader is, and nothing of the older serial is played.
  const int64_t dropBefore = exact && err >= 0 ? target : AV_NOPTS_VALUE;
  readerSerial_ = request.Serial;
  if (audioOpen_) {
    audioQueue_.Flush();
    PushFlush(audioQueue_, dropBefore);
  }
  if (subtitleStream_ >= 0) {
    subtitleQueue_.Flush();
    PushFlush(subtitleQueue_, request.Flags & AVSEEK_FLAG_BYTE ? AV_NOPTS_VALUE : target);
  }
  if (videoStream_ >= 0) {
    videoQueue_.Flush();
    PushFlush(videoQueue_, dropBefore);
  } else {
    PublishReady(request.Serial);
  }
}

void TPlayback::ReadLoop(std::stop_token stop) {
  bool errorReported = false;
  bool ended = false;  // the input of the current serial has ended
  PacketPtr packet = MakePacket();
  while (!abort_ && !stop.stop_requested()) {
    const bool paused = state_ != TLoopState::Playing;
    if (paused != readPaused_) {
      readPaused_ = paused;
      if (paused)
        readPauseUnsupported_ = av_read_pause(format_.get()) == AVERROR(ENOSYS);
      else
        av_read_play(format_.get());
    }
    std::optional<TSeekRequest> seek;
    {
      std::lock_guard lock(seekLock_);
      seek.swap(seekRequest_);
    }
    if (seek) {
      ExecuteSeek(*seek);
      errorReported = false;
      ended = false;
    }
    const size_t total = audioQueue_.Bytes() + videoQueue_.Bytes() + subtitleQueue_.Bytes();
    const bool enough = (!audioOpen_ || audioQueue_.Bytes() > kMinAudioQueueBytes) &&
                        (videoStream_ < 0 || videoQueue_.Items() > kMinPackets) &&
                        (subtitleStream_ < 0 || subtitleQueue_.Items() > kMinPackets);
    // Enough read, or nothing more to read: sleep until a decoder takes a packet, the
    // loop hands over a seek or a state change, or the playback closes.
    if (total > kMaxQueueBytes || enough || ended) {
      readerWake_.Wait(stop);
      continue;
    }
    const int err = av_read_frame(format_.get(), packet.get());
    if (abort_) break;
    if (err < 0) {
      if (err == AVERROR(EAGAIN)) {
        // A live source with nothing yet: try again shortly.
        readerWake_.Wait(stop, std::chrono::steady_clock::now() + std::chrono::milliseconds(10));
        continue;
      }
      const bool eof = err == AVERROR_EOF || avio_feof(format_->pb);
      if (!imageSequence_ && !errorReported) {
        if (eof)
          host_.Log(llInfo, Format("reach end of file: %s", settings_.FileName.c_str()));
        else
          host_.Log(llError, Format("error #%d while reading file: %s", err, settings_.FileName.c_str()));
        errorReported = true;
      }
      // Any read error ends the input: what was read is played, then the end is
      // reported. The decoders are asked for their delayed output.
      ended = true;
      inputEndedSerial_ = readerSerial_.load();
      for (TPacketQueue* q : {&videoQueue_, &audioQueue_}) {
        if ((q == &videoQueue_ && videoStream_ < 0) || (q == &audioQueue_ && !audioOpen_)) continue;
        TQueuedPacket drain;
        drain.Serial = readerSerial_;
        q->TryPush(drain);
      }
      Poke();
      continue;
    }
    TQueuedPacket item;
    item.Packet = MakePacket();
    item.Serial = readerSerial_;
    av_packet_move_ref(item.Packet.get(), packet.get());
    const int index = item.Packet->stream_index;
    if (index == audioStream_ && audioOpen_)
      audioQueue_.TryPush(item);
    else if (index == videoStream_)
      videoQueue_.TryPush(item);
    else if (index == subtitleStream_)
      subtitleQueue_.TryPush(item);
  }
}

}  // namespace vemaro
