// The audio path: volume, resampling and sample-format conversion, drift handling,
// the FIFO that cuts whole encoder frames, encoding.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/transcode/Transcoder.h"
#include "engine/transcode/TranscoderTexts.h"
#include "engine/core/EngineLogger.h"
#include "engine/core/MediaException.h"

extern "C" {
#include <libavutil/opt.h>
#include <libavutil/time.h>
}

namespace vemaro {

namespace {

// Scales n integer samples in place by volume / 256 with rounding, doing the arithmetic in the
// wider type and clipping to [low, high]; e.g. an int16 sample of 1000 at volume 512 gives (512000
// + 128) >> 8 = 2000.
template <typename T, typename Wide>
void ScaleSamples(T* p, size_t n, int volume, Wide low, Wide high) {
  for (size_t i = 0; i < n; i++) {
    Wide v = (Wide(p[i]) * volume + 128) >> 8;
    p[i] = T(v < low ? low : v > high ? high : v);
  }
}

// Volume 256 is unchanged; integer samples are scaled as (s * volume + 128) >> 8
// and clipped, float samples multiplied by volume / 256.
void ApplyVolume(AVFrame* frame, int volume) {
  AVSampleFormat format = AVSampleFormat(frame->format);
  bool planar = av_sample_fmt_is_planar(format);
  int channels = frame->ch_layout.nb_channels;
  int planes = planar ? channels : 1;
  // Planar audio has one plane per channel holding nb_samples each; packed audio has one plane
  // with the channels interleaved. For example, 1024 stereo samples are 2 planes of 1024 when
  // planar, and 1 plane of 2048 when packed.
  size_t count = size_t(frame->nb_samples) * (planar ? 1 : channels);
  for (int p = 0; p < planes; p++) {
    uint8_t* data = frame->extended_data[p];
    // Mapping each format to its packed form lets a single case serve both the planar and the
    // packed variant.
    switch (av_get_packed_sample_fmt(format)) {
      case AV_SAMPLE_FMT_U8:
        for (size_t i = 0; i < count; i++) {
          // Unsigned 8-bit samples are centred on 128, so they are shifted to signed, scaled,
          // shifted back and clipped to 0..255; e.g. 192 at volume 128 gives ((64 * 128 + 128) >>
          // 8) + 128 = 160.
          int v = (((int(data[i]) - 128) * volume + 128) >> 8) + 128;
          data[i] = uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
        }
        break;
      case AV_SAMPLE_FMT_S16:
        ScaleSamples<int16_t, int32_t>(reinterpret_cast<int16_t*>(data), count, volume, -32768, 32767);
        break;
      case AV_SAMPLE_FMT_S32:
        ScaleSamples<int32_t, int64_t>(reinterpret_cast<int32_t*>(data), count, volume, INT32_MIN, INT32_MAX);
        break;
      case AV_SAMPLE_FMT_FLT: {
        auto* f = reinterpret_cast<float*>(data);
        float k = volume / 256.0f;
        // Float and double samples are multiplied without clipping.
        for (size_t i = 0; i < count; i++) f[i] *= k;
        break;
      }
      case AV_SAMPLE_FMT_DBL: {
        auto* d = reinterpret_cast<double*>(data);
        double k = volume / 256.0;
        for (size_t i = 0; i < count; i++) d[i] *= k;
        break;
      }
      // Any other sample format is left unscaled.
      default:
        break;
    }
  }
}

// The DV muxer packs each video frame with the audio of its duration and fails when a
// frame has none; its audio is therefore kept in step with the video from the first
// frame (silence before a late start, an early start cut) and made as long as the video.
bool PacksAudioIntoVideoFrames(const AVFormatContext* oc) {
  // Only the muxer named "dv" matches; a null context or a null output format gives false.
  return oc && oc->oformat && std::strcmp(oc->oformat->name, "dv") == 0;
}

// Appends `samples` samples of silence to the FIFO, in blocks of at most one second.
void WriteSilence(AVAudioFifo* fifo, const AVCodecContext* enc, int64_t samples) {
  if (samples <= 0) return;
  // One silent buffer of at most a second (at least one sample) is reused for every write; e.g.
  // 100000 samples at 44100 Hz are written as 44100, 44100 and 11800.
  const int block = int(std::min<int64_t>(samples, std::max(1, enc->sample_rate)));
  uint8_t** planes = nullptr;
  if (av_samples_alloc_array_and_samples(&planes, nullptr, enc->ch_layout.nb_channels, block, enc->sample_fmt, 0) < 0)
    throw MediaException("Out of memory in do_audio_out");
  SamplePlanesPtr silence(planes);
  av_samples_set_silence(planes, 0, block, enc->ch_layout.nb_channels, enc->sample_fmt);
  bool written = true;
  // The loop stops at the first short write, which then throws below.
  for (int64_t left = samples; left > 0 && written; left -= block) {
    const int n = int(std::min<int64_t>(left, block));
    written = av_audio_fifo_write(fifo, reinterpret_cast<void**>(planes), n) >= n;
  }
  if (!written) throw MediaException("av_fifo_realloc2() failed");
}

}  // namespace

void TCustomTranscoder::HandleAudioFrame(TInputStream& ist, AVFrame* frame) {
  int64_t pts = ist.framePts;
  // Timestamps here are in AV_TIME_BASE units; the frame ends at pts + nb_samples * 1000000 /
  // rate. For example, on a seeked input a frame at -30000 with 1024 samples at 48000 Hz ends at
  // -8667 and is skipped.
  if (inputs_[size_t(ist.file)].seeked && pts + int64_t(frame->nb_samples) * AV_TIME_BASE / std::max(1, frame->sample_rate) <= 0)
    return;  // wholly before the requested start
  if (options_.AudioVolume != 256) {
    // The volume is applied in place to the decoded frame, so the frame is made writable first;
    // every audio output fed by this input gets the scaled samples.
    if (av_frame_make_writable(frame) < 0) throw MediaException("Out of memory in do_audio_out");
    ApplyVolume(frame, options_.AudioVolume);
  }
  if (options_.RateEmulation) {
    // With rate emulation, the thread sleeps until the wall-clock time since the stream started
    // catches up with pts, but only when it is more than 1 ms ahead.
    int64_t ahead = pts - (av_gettime_relative() - ist.rateEmulationStart);
    if (ahead > 1000) av_usleep(unsigned(ahead));
  }
  if (!WithinStartTime(pts)) return;
  // The index comes from pointer arithmetic, so ist must be an element of ist_.
  int self = int(&ist - ist_.data());
  for (auto& ost : ost_)
    if (ost.source == self && ost.encodingNeeded && ost.type == AVMEDIA_TYPE_AUDIO) FilterAudio(ost, ist, frame, pts);
}

void TCustomTranscoder::FilterAudio(TOutputStream& ost, TInputStream& ist, AVFrame* frame, int64_t framePts) {
  // Without a filter chain the frame goes straight to the encoder side; a null (flush) frame then
  // does nothing.
  if (ost.audioChain.empty()) {
    if (frame) DoAudioOut(ost, ist, frame, framePts);
    return;
  }
  // The graph is built from the first frame and rebuilt whenever a frame no longer fits it. The
  // recursive null call flushes the old graph into DoAudioOut and releases it before the
  // replacement is made.
  if (frame && (!ost.audioFilter || !ost.audioFilter->Fits(frame))) {
    if (ost.audioFilter) FilterAudio(ost, ist, nullptr, 0);  // what the old shape still holds
    ost.audioFilter = std::make_unique<TAudioFilterGraph>();
    std::string error;
    if (ost.audioFilter->Build(frame, AV_TIME_BASE_Q, ost.audioChain, &error) < 0)
      throw MediaException("Error opening audio filters: " + (error.empty() ? ost.audioChain : error));
  }
  // A flush with no graph (none built yet, or already flushed) has nothing to push.
  if (!ost.audioFilter) return;
  // The graph was built with an AV_TIME_BASE_Q input, so the frame carries the microsecond pts.
  if (frame) frame->pts = framePts;
  if (ost.audioFilter->Push(frame) < 0) throw MediaException("Audio filtering failed");
  const AVRational tb = ost.audioFilter->OutputTimeBase();
  FramePtr out = MakeFrame();
  if (!out) throw MediaException("Out of memory in do_audio_out");
  while (ost.audioFilter->Pull(out.get()) >= 0) {
    // Filtered timestamps are rescaled back to microseconds; a frame without one takes the pushed
    // block's pts.
    const int64_t pts = out->pts == AV_NOPTS_VALUE ? framePts : av_rescale_q(out->pts, tb, AV_TIME_BASE_Q);
    DoAudioOut(ost, ist, out.get(), pts);
    av_frame_unref(out.get());
  }
  // After a flush the graph is dropped, so the next frame builds a fresh one.
  if (!frame) ost.audioFilter.reset();
}

void TCustomTranscoder::DoAudioOut(TOutputStream& ost, TInputStream& ist, AVFrame* frame, int64_t framePts) {
  auto& log = TEngineLogger::Instance();
  AVCodecContext* enc = ost.enc.get();
  int outRate = enc->sample_rate;
  // audioDelay moves the whole block on the timeline before any sync decision.
  framePts += ost.audioDelay;
  AVSampleFormat inFormat = AVSampleFormat(frame->format);
  // The resampler is rebuilt only when the input rate, channel count or sample format differs from
  // the shape it was built for.
  if (!ost.swr || ost.swrInRate != frame->sample_rate || ost.swrInChannels != frame->ch_layout.nb_channels ||
      ost.swrInFormat != inFormat) {
    ost.swr.reset();
    SwrContext* swr = nullptr;
    int ret = swr_alloc_set_opts2(&swr, &enc->ch_layout, enc->sample_fmt, outRate, &frame->ch_layout, inFormat,
                                  frame->sample_rate, 0, nullptr);
    ost.swr.reset(swr);
    if (ret >= 0) {
      av_opt_set_int(swr, "filter_size", 16, 0);
      av_opt_set_int(swr, "phase_shift", 10, 0);
      av_opt_set_int(swr, "linear_interp", 0, 0);
      av_opt_set_double(swr, "cutoff", 0.8, 0);
      ret = swr_init(swr);
    }
    // On failure no resampler is kept, so the next frame tries to build one again.
    if (ret < 0) {
      ost.swr.reset();
      throw MediaException(Format("Can not resample %d channels @ %d Hz to %d channels @ %d Hz",
                                  frame->ch_layout.nb_channels, frame->sample_rate, enc->ch_layout.nb_channels,
                                  outRate));
    }
    ost.swrInRate = frame->sample_rate;
    ost.swrInChannels = frame->ch_layout.nb_channels;
    ost.swrInFormat = inFormat;
  }
  int64_t fifoSamples = av_audio_fifo_size(ost.fifo.get());
  // Where this block's first converted sample lies on the output timeline.
  double blockStart = double(framePts - options_.StartTime) * outRate / AV_TIME_BASE -
                      double(swr_get_delay(ost.swr.get(), outRate));
  int64_t dropSamples = 0;
  int syncMethod = options_.AudioSyncMethod;
  // DV output needs its audio in step with the video, so at least sync method 1 is used.
  if (PacksAudioIntoVideoFrames(outputs_[size_t(ost.file)].ctx.get())) syncMethod = std::max(syncMethod, 1);
  if (syncMethod) {
    // delta is the gap between where this block belongs and where the queued output will end
    // (syncOpts plus the FIFO contents).
    double delta = blockStart - double(ost.syncOpts) - double(fifoSamples);
    if (std::fabs(delta) > 50) {
      // Once audio has started, a drift within AudioDriftThreshold seconds is compensated
      // gradually (method 2 and up) or tolerated (method 1). A larger gap, or the first block, is
      // closed by dropping samples or adding silence.
      if (ost.audioStarted && std::fabs(delta) <= outRate * options_.AudioDriftThreshold) {
        if (syncMethod >= 2) {
          // The correction is clamped to ±syncMethod samples per outRate samples; e.g. a delta of
          // 37.6 with method 10 becomes 10.
          int comp = int(std::clamp<double>(std::round(delta), -syncMethod, syncMethod));
          swr_set_compensation(ost.swr.get(), comp, outRate);
          if (options_.Verbose > 2)
            log.LogFormat(this, llVerbose, "compensating audio timestamp drift:%f compensation:%d in:%d", delta, comp,
                          frame->nb_samples);
        }
      } else {
        // A negative gap drops this block's leading samples; a positive gap adds silence capped at
        // 60 seconds (e.g. 2880000 samples at 48000 Hz).
        int64_t samples = llround(delta);
        if (samples < 0) {
          dropSamples = -samples;
          if (options_.Verbose > 2) log.LogFormat(this, llVerbose, "discarding %d audio samples", int(dropSamples));
        } else if (samples > 0) {
          // Silence before the block fills the gap (at most a minute of it).
          const int n = int(std::min<int64_t>(samples, int64_t(outRate) * 60));
          WriteSilence(ost.fifo.get(), enc, n);
          if (options_.Verbose > 2) log.LogFormat(this, llVerbose, "adding %d audio samples of silence", n);
        }
        ost.audioStarted = true;
      }
    }
  } else {
    // Without sync, the FIFO timeline follows the timestamps: syncOpts + fifoSamples lands on
    // blockStart.
    ost.syncOpts = llround(blockStart) - fifoSamples;
    // Sound moved earlier than the start of the output is cut.
    if (ost.syncOpts < 0 && fifoSamples == 0) {
      dropSamples = -ost.syncOpts;
      ost.syncOpts = 0;
    }
  }
  ost.audioStarted = true;

  int capacity = swr_get_out_samples(ost.swr.get(), frame->nb_samples);
  if (capacity < 0) throw MediaException("Buffer sizes too large in do_audio_out");
  // The buffer grows to at least twice its old size, to limit reallocations; e.g. a need of 1100
  // with 1024 allocated gives 2048.
  if (capacity > ost.convertCapacity) {
    int grown = std::max(capacity, ost.convertCapacity * 2);
    // The old buffer is released and the capacity zeroed first, so a failed allocation leaves the
    // two consistent.
    ost.convertBuffer.reset();
    ost.convertCapacity = 0;
    uint8_t** planes = nullptr;
    if (av_samples_alloc_array_and_samples(&planes, nullptr, enc->ch_layout.nb_channels, grown, enc->sample_fmt, 0) < 0)
      throw MediaException("Out of memory in do_audio_out");
    ost.convertBuffer.reset(planes);
    ost.convertCapacity = grown;
  }
  int got = swr_convert(ost.swr.get(), ost.convertBuffer.get(), ost.convertCapacity,
                        const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
  if (got < 0) {
    // Unless ExitOnError is set, a failed conversion logs the error and skips this block.
    if (options_.ExitOnError) throw MediaException("av_audio_convert() failed");
    log.Log(this, llError, "av_audio_convert() failed");
    return;
  }
  // Only the samples converted from this block can be dropped; any remaining drop count is not
  // carried to the next block.
  int skip = int(std::min<int64_t>(dropSamples, got));
  if (got - skip > 0) {
    uint8_t* planes[AV_NUM_DATA_POINTERS * 8];
    // Planar output advances each channel plane by the skipped samples; packed output advances its
    // single plane by the skipped samples times the channels.
    int planeCount = av_sample_fmt_is_planar(enc->sample_fmt) ? enc->ch_layout.nb_channels : 1;
    int bytesPerSample = av_get_bytes_per_sample(enc->sample_fmt) *
                         (av_sample_fmt_is_planar(enc->sample_fmt) ? 1 : enc->ch_layout.nb_channels);
    for (int p = 0; p < planeCount && p < int(sizeof planes / sizeof planes[0]); p++)
      planes[p] = ost.convertBuffer.get()[p] + size_t(skip) * size_t(bytesPerSample);
    if (av_audio_fifo_write(ost.fifo.get(), reinterpret_cast<void**>(planes), got - skip) < got - skip)
      throw MediaException("av_fifo_realloc2() failed");
  }
  // Each block ends by encoding as many whole frames as the FIFO now holds.
  EncodeAudioFromFifo(ost, false);
}

void TCustomTranscoder::EncodeAudioFromFifo(TOutputStream& ost, bool flush) {
  AVCodecContext* enc = ost.enc.get();
  // Encoders that take any frame size (or report frame_size ≤ 1) get whatever is queued, up to
  // 65536 samples per frame.
  bool variable = (enc->codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE) || enc->frame_size <= 1;
  int frameSize = variable ? 0 : enc->frame_size;
  for (;;) {
    int available = av_audio_fifo_size(ost.fifo.get());
    int take;
    if (frameSize == 0) {
      if (available <= 0) break;
      take = std::min(available, 1 << 16);
    } else if (available >= frameSize) {
      take = frameSize;
    } else if (flush && available > 0) {
      take = available;
    } else {
      break;
    }
    // Once MaxAudioFrames is reached, everything queued is discarded.
    if (ost.frames >= options_.MaxAudioFrames) {
      av_audio_fifo_drain(ost.fifo.get(), available);
      break;
    }
    AVFrame* f = ost.audioFrame.get();
    av_frame_unref(f);
    // A short last frame is padded with silence unless the encoder takes it as it is.
    bool pad = frameSize && take < frameSize && !(enc->codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME);
    f->nb_samples = pad ? frameSize : take;
    f->format = enc->sample_fmt;
    f->sample_rate = enc->sample_rate;
    if (av_channel_layout_copy(&f->ch_layout, &enc->ch_layout) < 0 || av_frame_get_buffer(f, 0) < 0)
      throw MediaException("Out of memory in do_audio_out");
    if (av_audio_fifo_read(ost.fifo.get(), reinterpret_cast<void**>(f->extended_data), take) < take)
      throw MediaException("frame_bytes invalid.");
    if (pad)
      av_samples_set_silence(f->extended_data, take, frameSize - take, enc->ch_layout.nb_channels, enc->sample_fmt);
    int64_t pts = ost.syncOpts;
    // The pts counts samples from syncOpts but never falls below the previous frame's end. It
    // advances by the samples taken, not by the padded size.
    if (ost.nextAudioPts != AV_NOPTS_VALUE && pts < ost.nextAudioPts) pts = ost.nextAudioPts;
    f->pts = pts;
    ost.nextAudioPts = pts + take;
    ost.syncOpts += take;
    // Every frame sent is followed at once by collecting the packets it produced.
    if (avcodec_send_frame(enc, f) < 0) throw MediaException("Audio encoding failed");
    ReceiveEncodedPackets(ost);
  }
}

void TCustomTranscoder::DrainAudio(TOutputStream& ost) {
  // The filter graph is flushed first, so its remaining output reaches the FIFO.
  if (ost.audioFilter) FilterAudio(ost, ist_[size_t(ost.source)], nullptr, 0);
  if (ost.fifo && PacksAudioIntoVideoFrames(outputs_[size_t(ost.file)].ctx.get())) {
    // Audio that ends early is padded with silence to the end of the (drained) video,
    // audio still waiting beyond it is dropped.
    for (const auto& video : ost_) {
      // Only the file's first video stream with an encoder is compared. For example, video at 250
      // frames in 1/25 is 480000 samples at 1/48000; with 470000 queued, 10000 samples of silence
      // are added.
      if (video.file != ost.file || video.type != AVMEDIA_TYPE_VIDEO || !video.enc) continue;
      const int64_t videoEnd = av_rescale_q(video.syncOpts, video.enc->time_base, ost.enc->time_base);
      const int64_t queued = ost.syncOpts + av_audio_fifo_size(ost.fifo.get());
      if (queued < videoEnd) WriteSilence(ost.fifo.get(), ost.enc.get(), videoEnd - queued);
      else av_audio_fifo_drain(ost.fifo.get(), int(std::min<int64_t>(queued - videoEnd, av_audio_fifo_size(ost.fifo.get()))));
      break;
    }
  }
  // The flush lets a partial last frame through.
  if (ost.fifo) EncodeAudioFromFifo(ost, true);
  int ret = avcodec_send_frame(ost.enc.get(), nullptr);
  // AVERROR_EOF means the encoder was already flushed and is accepted.
  if (ret < 0 && ret != AVERROR_EOF) throw MediaException("Audio encoding failed");
  ReceiveEncodedPackets(ost);
}

}  // namespace vemaro
