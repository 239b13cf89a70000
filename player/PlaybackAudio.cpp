// The sound path: the SDL sound device's callback decodes audio blocks, converts them
// to signed 16-bit with swresample, stretches or shrinks them toward the master clock
// when the master is not the sound, and mixes them at the player's volume.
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
  audioDevice_ = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
  if (!audioDevice_) {
    const std::string text = std::string("SDL_OpenAudio() failed: ") + SDL_GetError();
    host_.Log(llError, text);
    return false;
  }
  audioChannels_ = channels;
  audioRate_ = codec->sample_rate;
  audioBytesPerSecond_ = 2 * channels * audioRate_;
  audioFrame_ = MakeFrame();
  audioBuffer_.clear();
  audioBufferSize_ = audioBufferIndex_ = 0;
  audioDiffCum_ = 0;
  audioDiffCount_ = 0;
  audioDiffThreshold_ = 2.0 * kDeviceSamples / audioRate_;
  visSamples_.assign(kVisualisationSamples, 0);
  return true;
}

void TPlayback::AudioCallback(void* opaque, Uint8* stream, int len) {
  static_cast<TPlayback*>(opaque)->FillAudio(stream, len);
}

// Produces the next block into audioBuffer_; its size in bytes, or -1 when none is
// ready (paused, aborted, no packet yet, end of input). Never waits.
int TPlayback::DecodeAudioBlock(double& blockTime) {
  AVCodecContext* codec = audioCodec_.get();
  for (;;) {
    int err = audioDecoderEnded_ ? AVERROR_EOF : avcodec_receive_frame(codec, audioFrame_.get());
    if (err == 0) {
      AVFrame* f = audioFrame_.get();
      const int64_t dropBefore = audioDropBeforeUs_;
      if (dropBefore != AV_NOPTS_VALUE && f->pts != AV_NOPTS_VALUE && f->sample_rate > 0) {
        const AVRational tb = format_->streams[audioStream_]->time_base;
        const int64_t end = av_rescale_q(f->pts, tb, AV_TIME_BASE_Q) +
                            int64_t(f->nb_samples) * AV_TIME_BASE / f->sample_rate;
        if (end <= dropBefore) {
          av_frame_unref(f);
          continue;
        }
        audioDropBeforeUs_ = AV_NOPTS_VALUE;
      }
      if (f->format != resamplerFormat_ || f->sample_rate != resamplerRate_ ||
          av_channel_layout_compare(&f->ch_layout, &resamplerLayout_) != 0 || !resampler_) {
        AVChannelLayout outLayout;
        av_channel_layout_default(&outLayout, audioChannels_);
        SwrContext* raw = nullptr;
        if (swr_alloc_set_opts2(&raw, &outLayout, AV_SAMPLE_FMT_S16, audioRate_, &f->ch_layout,
                                AVSampleFormat(f->format), f->sample_rate, 0, nullptr) < 0 ||
            swr_init(raw) < 0) {
          swr_free(&raw);
          host_.Log(llError, std::string("Cannot convert ") +
                                 (av_get_sample_fmt_name(AVSampleFormat(f->format)) ?: "?") +
                                 " sample format to s16 sample format");
          av_frame_unref(f);
          continue;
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
      const int samples = swr_convert(resampler_.get(), out, maxOut,
                                      const_cast<const uint8_t**>(f->extended_data), f->nb_samples);
      if (f->pts != AV_NOPTS_VALUE)
        audioClock_ = double(f->pts) * av_q2d(format_->streams[audioStream_]->time_base);
      av_frame_unref(f);
      if (samples <= 0) {
        if (samples < 0) host_.Log(llInfo, "av_audio_convert() failed");
        continue;
      }
      const int bytes = samples * 2 * audioChannels_;
      blockTime = audioClock_;
      audioClock_ = audioClock_ + double(bytes) / audioBytesPerSecond_;
      return bytes;
    }
    if (err != AVERROR(EAGAIN) && err != AVERROR_EOF) {
      host_.Log(llInfo, "avcodec_decode_audio2() failed");
      continue;
    }
    if (paused_) return -1;
    TQueuedPacket item;
    if (audioQueue_.TryPop(item) != QueueStatus::Ok) return -1;
    if (item.Flush) {
      avcodec_flush_buffers(codec);
      audioDecoderEnded_ = false;
      continue;
    }
    if (audioDecoderEnded_) {
      avcodec_flush_buffers(codec);
      audioDecoderEnded_ = false;
    }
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

void TPlayback::FillAudio(Uint8* stream, int len) {
  audioCallbackTime_ = NowSeconds();
  std::memset(stream, 0, size_t(len));
  // The sound starts with the first picture, so neither waits for the other.
  if (videoStream_ >= 0 && !firstPictureQueued_ && !inputEnded_) {
    audioStarved_ = true;
    return;
  }
  const int volume = host_.Muted() ? 0 : std::clamp(host_.Volume(), 0, SDL_MIX_MAXVOLUME);
  while (len > 0) {
    if (audioBufferIndex_ >= audioBufferSize_) {
      if (audioQueue_.Aborted()) break;
      double blockTime = 0;
      const int size = DecodeAudioBlock(blockTime);
      audioStarved_ = size < 0;
      if (size < 0) {
        if (inputEnded_ && audioQueue_.Empty()) audioIdle_ = true;
        // Nothing to play: a short stretch of silence.
        audioBuffer_.assign(1024, 0);
        audioBufferSize_ = 1024;
      } else {
        audioIdle_ = false;
        if (visMode_) {
          std::lock_guard lock(visLock_);
          const int16_t* s = reinterpret_cast<const int16_t*>(audioBuffer_.data());
          for (int i = 0; i < size / 2; ++i) {
            visSamples_[size_t(visIndex_)] = s[i];
            visIndex_ = (visIndex_ + 1) % kVisualisationSamples;
          }
        }
        audioBufferSize_ = SynchronizeAudio(size);
      }
      audioBufferIndex_ = 0;
    }
    const int n = std::min(len, audioBufferSize_ - audioBufferIndex_);
    if (volume > 0)
      SDL_MixAudioFormat(stream, audioBuffer_.data() + audioBufferIndex_, AUDIO_S16SYS, Uint32(n), volume);
    stream += n;
    len -= n;
    audioBufferIndex_ += n;
  }
  // What is heard now: the clock less what the current block still holds and less the
  // device buffer just filled; it then runs on with the wall clock until the next call.
  const double reading = audioClock_ - double(audioBufferSize_ - audioBufferIndex_) / audioBytesPerSecond_ -
                         double(kDeviceSamples) / audioRate_;
  std::lock_guard lock(audioReadingLock_);
  audioReading_ = reading;
  audioReadingTime_ = audioCallbackTime_;
}

double TPlayback::AudioClock() const {
  std::lock_guard lock(audioReadingLock_);
  if (paused_ || audioReadingTime_ == 0) return audioReading_;
  // Never further than one device buffer past the last reading.
  const double elapsed = std::min(NowSeconds() - audioReadingTime_, double(kDeviceSamples) / audioRate_);
  return audioReading_ + std::max(0.0, elapsed);
}

}  // namespace vemaro
