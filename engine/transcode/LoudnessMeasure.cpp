/*
 * Measures the integrated loudness, loudness range and true peak of one stream section with
 * FFmpeg's ebur128 filter, and turns a target into a filter chain. MeasureLoudness opens the file
 * itself, discards the other streams, seeks to the start and feeds packets to TMeter. TMeter
 * decodes them, keeps the frames inside the window, runs them through the optional chain and
 * ebur128, and keeps the values reported last. PlanLoudness measures once and uses a plain gain
 * when the peak allows it. Otherwise it adds resampling and a limiter, then re-measures up to
 * twice to correct the gain.
 */
#include "engine/transcode/LoudnessMeasure.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <mutex>

#include "engine/core/AvHandles.h"
#include "engine/core/MediaIO.h"
#include "engine/core/MediaLoader.h"
#include "engine/transcode/AudioFilterGraph.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace vemaro {

namespace {

// A number with a decimal point whatever the locale says (filter arguments).
std::string Decimal(double v) {
  char text[64];
  // to_chars ignores the locale, so 3.456 is written "3.46" with a dot; if conversion fails the
  // text is "0".
  auto [end, err] = std::to_chars(text, text + sizeof text, v, std::chars_format::fixed, 2);
  return err == std::errc() ? std::string(text, end) : "0";
}

// The measuring side: decoder, filter graph (the chain, then "ebur128") and the last
// values "ebur128" reported.
class TMeter {
 public:
  // ebur128 always comes last, so a plan's chain is measured as it will sound; metadata=1 makes it
  // attach its values to the output frames, which Collect reads.
  explicit TMeter(const std::string& chain)
      : chain_((chain.empty() ? "" : chain + ",") + "ebur128=peak=true:metadata=1") {}

  bool Open(AVStream* st) {
    const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
    dec_.reset(avcodec_alloc_context3(codec));
    if (!codec || !dec_ || avcodec_parameters_to_context(dec_.get(), st->codecpar) < 0) return false;
    // The packet time base lets Feed rescale frame timestamps to microseconds.
    dec_->pkt_timebase = st->time_base;
    std::lock_guard lock(CodecLock());
    return avcodec_open2(dec_.get(), codec, nullptr) >= 0;
  }

  // Decodes a packet (null: the end) and measures what falls in [from, to) microseconds.
  void Feed(const AVPacket* pkt, int64_t from, int64_t to) {
    // A packet that fails to send is skipped; for the null end packet the error is ignored so the
    // decoder is still drained.
    if (avcodec_send_packet(dec_.get(), pkt) < 0 && pkt) return;  // damaged data is skipped
    while (avcodec_receive_frame(dec_.get(), frame_.get()) >= 0) {
      const int64_t ts = frame_->best_effort_timestamp;
      // A frame with no timestamp counts as being at the window start, so it is measured.
      const int64_t us = ts == AV_NOPTS_VALUE ? from : av_rescale_q(ts, dec_->pkt_timebase, AV_TIME_BASE_Q);
      if (us >= from && us < to) Measure(frame_.get());
      av_frame_unref(frame_.get());
    }
    // At the end the graph is flushed so frames still held in the chain come out and are read.
    if (!pkt && graph_.Built()) {
      graph_.Push(nullptr);
      Collect();
    }
  }

  std::optional<TLoudness> Result() const {
    // Below the absolute gate (-70 LUFS) there is nothing to normalise.
    if (!measured_ || !(integrated_ > -70.0) || !std::isfinite(integrated_)) return std::nullopt;
    // A peak never reported stays 0 and is given as -99 dBTP.
    return TLoudness{integrated_, range_, peak_ > 0 ? 20.0 * std::log10(peak_) : -99.0};
  }

 private:
  void Measure(AVFrame* frame) {
    // A frame of another shape first flushes the old graph and reads it out, then a new graph is
    // built for it; if that build fails the frame is not measured.
    if (!graph_.Fits(frame)) {
      if (graph_.Built()) {
        graph_.Push(nullptr);
        Collect();
      }
      std::string error;
      if (graph_.Build(frame, AVRational{1, frame->sample_rate}, chain_, &error) < 0) return;
    }
    // pts is rewritten as a running sample count in the 1/sample_rate time base, so timestamps
    // stay continuous across gaps and rebuilds.
    frame->pts = samples_;
    samples_ += frame->nb_samples;
    if (graph_.Push(frame) >= 0) Collect();
  }

  void Collect() {
    // Each frame that comes out carries running values: later frames overwrite the integrated
    // value and the range, while the peak keeps the highest value seen.
    while (graph_.Pull(out_.get()) >= 0) {
      const AVDictionary* meta = out_->metadata;
      if (const AVDictionaryEntry* e = av_dict_get(meta, "lavfi.r128.I", nullptr, 0)) {
        integrated_ = std::strtod(e->value, nullptr);
        measured_ = true;
      }
      if (const AVDictionaryEntry* e = av_dict_get(meta, "lavfi.r128.LRA", nullptr, 0))
        range_ = std::strtod(e->value, nullptr);
      if (const AVDictionaryEntry* e = av_dict_get(meta, "lavfi.r128.true_peak", nullptr, 0))
        peak_ = std::max(peak_, std::strtod(e->value, nullptr));
      av_frame_unref(out_.get());
    }
  }

  std::string chain_;
  CodecContextPtr dec_;
  FramePtr frame_ = MakeFrame();
  FramePtr out_ = MakeFrame();
  TAudioFilterGraph graph_;
  int64_t samples_ = 0;
  bool measured_ = false;
  double integrated_ = -99.0, range_ = 0.0, peak_ = 0.0;  // peak: linear
};

}  // namespace

std::optional<TLoudness> MeasureLoudness(const TLoudnessSource& source, const std::string& chain,
                                         const std::function<bool()>& stopRequested) {
  AVFormatContext* opened = nullptr;
  if (OpenMediaInput(&opened, source.FileName, nullptr, nullptr) < 0) return std::nullopt;
  MediaInputPtr ic(opened);
  const int index = source.Stream;
  // A failed probe or an index outside the streams gives no result.
  if (avformat_find_stream_info(ic.get(), nullptr) < 0 || index < 0 || index >= int(ic->nb_streams))
    return std::nullopt;
  for (unsigned i = 0; i < ic->nb_streams; i++)
    if (int(i) != index) ic->streams[i]->discard = AVDISCARD_ALL;
  TMeter meter(chain);
  if (!meter.Open(ic->streams[index])) return std::nullopt;
  // Seeking backward lands at or before Start, so packets before it are decoded but fall outside
  // the window and are not measured.
  if (source.Start > 0) av_seek_frame(ic.get(), -1, source.Start, AVSEEK_FLAG_BACKWARD);
  // A negative Length measures to the end of the file.
  const int64_t end = source.Length < 0 ? INT64_MAX : source.Start + source.Length;
  PacketPtr packet = MakePacket();
  if (!packet) return std::nullopt;
  while (av_read_frame(ic.get(), packet.get()) >= 0) {
    // A stop request gives no result at once.
    if (stopRequested && stopRequested()) return std::nullopt;
    if (packet->stream_index == index) meter.Feed(packet.get(), source.Start, end);
    av_packet_unref(packet.get());
  }
  meter.Feed(nullptr, source.Start, end);
  return meter.Result();
}

std::optional<TLoudnessPlan> PlanLoudness(const TLoudnessSource& source, double target,
                                          const std::function<bool()>& stopRequested) {
  const auto measured = MeasureLoudness(source, "", stopRequested);
  if (!measured) return std::nullopt;
  TLoudnessPlan plan;
  plan.Measured = *measured;
  double gain = target - measured->Integrated;
  // Lossy encoders let peaks grow a little: a plain gain keeps half a decibel in hand.
  if (measured->TruePeak + gain <= kLoudnessTruePeak - 0.5) {
    plan.Chain = "volume=" + Decimal(gain) + "dB";
    return plan;
  }
  plan.Limited = true;
  // The limiter lowers the loudness, so each pass re-measures the limited chain and adds the
  // shortfall to the gain; e.g. a limited -23.6 against target -23 adds 0.6 dB.
  for (int correction = 0;; correction++) {
    // The limiter sees the sound at four times 48 kHz or more, where its sample peaks
    // stand for the true peaks; it holds them a decibel under the allowed peak.
    plan.Chain = "volume=" + Decimal(gain) + "dB,aresample=192000,alimiter=limit=" +
                 Decimal(std::pow(10.0, (kLoudnessTruePeak - 1.0) / 20.0)) +
                 ":level=false:latency=true:attack=1:release=20";
    // The third chain is returned without measuring, so at most two re-measures run.
    if (correction == 2) return plan;
    const auto limited = MeasureLoudness(source, plan.Chain, stopRequested);
    // If re-measuring fails, the current chain is still used unless a stop was requested.
    if (!limited) return stopRequested && stopRequested() ? std::nullopt : std::optional(plan);
    // A result within 0.2 LU of the target ends the corrections.
    if (std::fabs(limited->Integrated - target) < 0.2) return plan;
    gain += target - limited->Integrated;
  }
}

}  // namespace vemaro
