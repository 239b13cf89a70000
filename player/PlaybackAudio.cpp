// The sound path: the audio thread decodes audio blocks, converts them to signed
// 16-bit with swresample, stretches or shrinks them toward the master clock when the
// master is not the sound, and writes them into the sound ring; the SDL sound
// device's callback copies from the ring at the player's volume and does nothing else.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "player/Playback.h"

namespace vemaro {

bool TPlayback::OpenAudioDevice() {
  AVCodecContext* codec = audioCodec_.get();
  const int channels = codec->ch_layout.nb_channels == 1 ? 1 : 2;
  SDL_AudioSpec wanted{}, obtained{};
  wanted.freq = codec->sample_rate;
  wanted.format = AUDIO_S16SYS;
  wanted.channels = Uint8(channels);
  wanted.samples = kDeviceSamples;
  wanted.callback = &TPlayback::AudioCallback;
  wanted.userdata = this;
  if (wanted.freq <= 0) {
    host_.StoreError("SDL_OpenAudio() failed: no sample rate");
    host_.Log(llError, "SDL_OpenAudio() failed: no sample rate");
    return false;
  }
  // The ring exists before the device can call back.
  audioChannels_ = channels;
  audioRate_ = codec->sample_rate;
  audioBytesPerSecond_ = 2 * channels * audioRate_;
  ring_.assign(size_t(kRingDeviceBuffers) * kDeviceSamples * 2 * size_t(channels), 0);
  ringRead_ = ringFill_ = 0;
  audioDiffCum_ = 0;
  audioDiffCount_ = 0;
  audioDiffThreshold_ = 2.0 * kDeviceSamples / audioRate_;
  visSamples_.assign(kVisualisationSamples, 0);
  audioDevice_ = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
  if (!audioDevice_) {
    const std::string text = std::string("SDL_OpenAudio() failed: ") + SDL_GetError();
    host_.Log(llError, text);
    return false;
  }
  return true;
}

// Converts the decoded frame into audioBuffer_ (signed 16-bit at the device's rate and
// channels); false when nothing came out.
bool TPlayback::Resample(AVFrame* f) {
  if (f->format != resamplerFormat_ || f->sample_rate != resamplerRate_ ||
      av_channel_layout_compare(&f->ch_layout, &resamplerLayout_) != 0 || !resampler_) {
    AVChannelLayout outLayout;
    av_channel_layout_default(&outLayout, audioChannels_);
    SwrContext* raw = nullptr;
    if (swr_alloc_set_opts2(&raw, &outLayout, AV_SAMPLE_FMT_S16, audioRate_, &f->ch_layout,
                            AVSampleFormat(f->format), f->sample_rate, 0, nullptr) < 0 ||
        swr_init(raw) < 0) {
      swr_free(&raw);
      host_.Log(llError, std::string("Cannot convert ") + (av_get_sample_fmt_name(AVSampleFormat(f->format)) ?: "?") +
                             " sample format to s16 sample format");
      return false;
    }
    resampler_.reset(raw);
    resamplerFormat_ = f->format;
    resamplerRate_ = f->sample_rate;
    av_channel_layout_uninit(&resamplerLayout_);
    av_channel_layout_copy(&resamplerLayout_, &f->ch_layout);
  }
  const int maxOut = swr_get_out_samples(resampler_.get(), f->nb_samples) + 16;
  audioBuffer_.resize(size_t(maxOut) * 2 * size_t(audioChannels_));
  uint8_t* out[1] = {audioBuffer_.data()};
  const int samples =
      swr_convert(resampler_.get(), out, maxOut, const_cast<const uint8_t**>(f->extended_data), f->nb_samples);
  if (samples < 0) host_.Log(llInfo, "av_audio_convert() failed");
  if (samples <= 0) return false;
  audioBuffer_.resize(size_t(samples) * 2 * size_t(audioChannels_));
  return true;
}

void TPlayback::AudioThread(std::stop_token stop) {
  AVCodecContext* codec = audioCodec_.get();
  const AVRational timeBase = format_->streams[audioStream_]->time_base;
  FramePtr frame = MakeFrame();
  int serial = 0;
  int64_t dropBefore = AV_NOPTS_VALUE;
  bool decoderEnded = false;
  while (!abort_ && !stop.stop_requested()) {
    const int err = decoderEnded ? AVERROR_EOF : avcodec_receive_frame(codec, frame.get());
    if (err == 0) {
      AVFrame* f = frame.get();
      // An exact seek or a start position: sound before the target is not played.
      if (dropBefore != AV_NOPTS_VALUE && f->pts != AV_NOPTS_VALUE && f->sample_rate > 0) {
        const int64_t end =
            av_rescale_q(f->pts, timeBase, AV_TIME_BASE_Q) + int64_t(f->nb_samples) * AV_TIME_BASE / f->sample_rate;
        if (end <= dropBefore) {
          av_frame_unref(f);
          continue;
        }
        dropBefore = AV_NOPTS_VALUE;
      }
      if (f->pts != AV_NOPTS_VALUE) audioClock_ = double(f->pts) * av_q2d(timeBase);
      const bool converted = Resample(f);
      av_frame_unref(f);
      if (!converted) continue;
      const int bytes = int(audioBuffer_.size());
      const double blockTime = audioClock_;
      audioClock_ += double(bytes) / audioBytesPerSecond_;
      if (visMode_) {
        std::lock_guard lock(visLock_);
        const int16_t* s = reinterpret_cast<const int16_t*>(audioBuffer_.data());
        for (int i = 0; i < bytes / 2; ++i) {
          visSamples_[size_t(visIndex_)] = s[i];
          visIndex_ = (visIndex_ + 1) % kVisualisationSamples;
        }
      }
      if (!WriteRing(serial, blockTime, SynchronizeAudio(bytes), stop)) break;
      continue;
    }
    if (err == AVERROR_EOF && !decoderEnded) {
      // The last sound of this stretch is in the ring: once it was heard, the sound
      // is idle and the loop may report the end.
      decoderEnded = true;
      WaitUntilPlayedOut(serial, stop);
      if (abort_ || stop.stop_requested()) break;
      audioIdleSerial_ = serial;
      Poke();
    } else if (err != AVERROR(EAGAIN) && err != AVERROR_EOF) {
      host_.Log(llInfo, "avcodec_decode_audio2() failed");
      continue;
    }
    TQueuedPacket item;
    if (audioQueue_.Pop(item, TPacketQueue::kNoDeadline, stop) != QueueStatus::Ok) break;
    readerWake_.Poke();
    if (item.Flush) {
      avcodec_flush_buffers(codec);
      serial = item.Serial;
      dropBefore = item.DropBeforeUs;
      decoderEnded = false;
      audioDiffCum_ = 0;
      audioDiffCount_ = 0;
      continue;
    }
    if (item.Serial != serial) continue;
    if (decoderEnded) {
      avcodec_flush_buffers(codec);
      decoderEnded = false;
    }
    // No packet (the end of the input): the decoder gives out what it holds.
    if (avcodec_send_packet(codec, item.Packet.get()) < 0) host_.Log(llInfo, "avcodec_decode_audio2() failed");
  }
}

// Shrinks or grows the block in audioBuffer_ toward the master clock; the new size.
int TPlayback::SynchronizeAudio(int size) {
  const bool slave = (settings_.SyncMaster == 1 && videoStream_ >= 0) || settings_.SyncMaster == 2;
  if (!slave) return size;
  const double diff = AudioClock() - MasterClock();
  if (diff >= kNoSyncThreshold) {
    audioDiffCum_ = 0;
    audioDiffCount_ = 0;
    return size;
  }
  audioDiffCum_ = diff + kAudioDiffAverageCoef * audioDiffCum_;
  if (audioDiffCount_ < kAudioDiffAverageCount) {
    ++audioDiffCount_;
    return size;
  }
  if (std::fabs(audioDiffCum_ * (1.0 - kAudioDiffAverageCoef)) < audioDiffThreshold_) return size;
  const int frameBytes = 2 * audioChannels_;
  int wanted = size + int(std::lround(diff * audioRate_)) * frameBytes;
  const int minSize = size * (100 - kSampleCorrectionPercent) / 100 / frameBytes * frameBytes;
  const int maxSize = size * (100 + kSampleCorrectionPercent) / 100 / frameBytes * frameBytes;
  wanted = std::clamp(wanted, minSize, maxSize);
  if (wanted > size) {
    audioBuffer_.resize(size_t(wanted));
    for (int at = size; at + frameBytes <= wanted; at += frameBytes)
      std::memcpy(audioBuffer_.data() + at, audioBuffer_.data() + size - frameBytes, size_t(frameBytes));
  }
  return wanted;
}

// Writes the first size bytes of audioBuffer_ (sound from blockTime on) into the ring,
// sleeping while it is full: until the callback has made room, by the time the room
// takes to play, or until the loop pokes (state change, seek, close). A block of an
// older serial than the ring's is dropped. False on close.
bool TPlayback::WriteRing(int serial, double blockTime, int size, std::stop_token stop) {
  size_t written = 0;
  const size_t total = size_t(size);
  while (written < total) {
    if (abort_ || stop.stop_requested()) return false;
    std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
    {
      std::lock_guard lock(ringLock_);
      if (ringSerial_ != serial) return true;
      const size_t room = ring_.size() - ringFill_;
      if (room > 0) {
        const size_t n = std::min(room, total - written);
        size_t at = (ringRead_ + ringFill_) % ring_.size();
        const size_t first = std::min(n, ring_.size() - at);
        std::memcpy(ring_.data() + at, audioBuffer_.data() + written, first);
        std::memcpy(ring_.data(), audioBuffer_.data() + written + first, n - first);
        ringFill_ += n;
        written += n;
        ringEndClock_ = blockTime + double(written) / audioBytesPerSecond_;
        continue;
      }
      // Playing, the room comes as the device takes one buffer; paused, only a poke helps.
      if (state_ == TLoopState::Playing)
        deadline = std::chrono::steady_clock::now() +
                   std::chrono::microseconds(int64_t(1e6 * kDeviceSamples / audioRate_));
    }
    audioWake_.Wait(stop, deadline);
  }
  return true;
}

// Sleeps until the ring of this serial has been played out (or another serial began).
void TPlayback::WaitUntilPlayedOut(int serial, std::stop_token stop) {
  while (!abort_ && !stop.stop_requested()) {
    std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
    {
      std::lock_guard lock(ringLock_);
      if (ringSerial_ != serial || ringFill_ == 0) return;
      if (state_ == TLoopState::Playing)
        deadline = std::chrono::steady_clock::now() +
                   std::chrono::microseconds(int64_t(1e6 * double(ringFill_) / audioBytesPerSecond_) + 1000);
    }
    audioWake_.Wait(stop, deadline);
  }
}

// Play loop, at a seek: the ring forgets its sound and takes only the new serial's.
void TPlayback::ClearRing(int serial) {
  {
    std::lock_guard lock(ringLock_);
    ringSerial_ = serial;
    ringRead_ = ringFill_ = 0;
  }
  {
    std::lock_guard lock(heardLock_);
    heardSerial_ = serial;
    heardFlowing_ = heardAny_ = false;
    heardTime_ = 0;
  }
  audioWake_.Poke();
}

void TPlayback::AudioCallback(void* opaque, Uint8* stream, int len) {
  static_cast<TPlayback*>(opaque)->FillAudio(stream, len);
}

void TPlayback::FillAudio(Uint8* stream, int len) {
  std::memset(stream, 0, size_t(len));
  // The ring is busy for a moment (a block being written): silence this once.
  std::unique_lock lock(ringLock_, std::try_to_lock);
  if (!lock.owns_lock()) return;
  // Held, or before the first picture (the sound starts with it, so neither waits for
  // the other): silence, and the ring keeps its sound.
  const bool held = state_ != TLoopState::Playing ||
                   (videoStream_ >= 0 && !firstPictureQueued_ && inputEndedSerial_ != serial_);
  const size_t n = held ? 0 : std::min(size_t(len), ringFill_);
  const int volume = mixVolume_;
  const size_t first = std::min(n, ring_.size() - ringRead_);
  if (volume > 0) {
    SDL_MixAudioFormat(stream, ring_.data() + ringRead_, AUDIO_S16SYS, Uint32(first), volume);
    SDL_MixAudioFormat(stream + first, ring_.data(), AUDIO_S16SYS, Uint32(n - first), volume);
  }
  ringRead_ = (ringRead_ + n) % ring_.size();
  ringFill_ -= n;
  // What is heard now: the time after the newest byte in the ring, less what the ring
  // still holds and the device buffer just filled.
  std::unique_lock heard(heardLock_, std::try_to_lock);
  if (!heard.owns_lock()) return;
  heardClock_ = ringEndClock_ - double(ringFill_) / audioBytesPerSecond_ - double(kDeviceSamples) / audioRate_;
  heardTime_ = held ? 0 : NowSeconds();
  heardFlowing_ = n > 0;
  heardAny_ = heardAny_ || n > 0;
  heardSerial_ = ringSerial_;
}

// The callback's last reading of what is heard, run on with the wall clock until the
// next call, never further than one device buffer.
double TPlayback::AudioClock() const {
  std::lock_guard lock(heardLock_);
  if (state_ != TLoopState::Playing || heardTime_ == 0) return heardClock_;
  const double elapsed = std::min(NowSeconds() - heardTime_, double(kDeviceSamples) / audioRate_);
  return heardClock_ + std::max(0.0, elapsed);
}

}  // namespace vemaro
