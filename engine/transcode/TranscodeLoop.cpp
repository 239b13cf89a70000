// The packet loop: choosing the input, reading, fixing time stamps, decoding and
// handing frames or packets to the output paths, then flushing and the trailers.
// With more than one thread for the task, reading and decoding run on a thread of
// their own, ahead of the output paths, which stay on the calling thread; the two
// meet in one bounded queue (DecodedQueue.h). With one thread (or when inputs are
// joined, where each input continues where the outputs stand) everything runs on
// the calling thread, one packet at a time.
#include <chrono>
#include <cmath>
#include <exception>
#include <thread>

#include "engine/transcode/Transcoder.h"
#include "engine/transcode/TranscoderTexts.h"
#include "engine/core/EngineLogger.h"
#include "engine/core/MediaErrors.h"
#include "engine/core/MediaException.h"

extern "C" {
#include <libavutil/time.h>
}

namespace vemaro {

namespace {

int FrameLimit(const TOptionValues& o, AVMediaType type) {
  switch (type) {
    case AVMEDIA_TYPE_VIDEO: return o.MaxVideoFrames;
    case AVMEDIA_TYPE_AUDIO: return o.MaxAudioFrames;
    case AVMEDIA_TYPE_SUBTITLE: return o.MaxSubtitleFrames;
    default: return o.MaxDataFrames;
  }
}

}  // namespace

bool TCustomTranscoder::WithinStartTime(int64_t pts) const {
  return options_.StartTime == 0 || pts >= options_.StartTime;
}

bool TCustomTranscoder::OutputLimitReached() const {
  for (const auto& ost : ost_)
    if (ost.active && ost.source >= 0 && ost.frames >= FrameLimit(options_, ost.type)) return true;
  return options_.FileSizeLimit != 0 && outputs_[0].ctx->pb &&
         avio_tell(outputs_[0].ctx->pb) >= options_.FileSizeLimit;
}

void TCustomTranscoder::ReportWhenDue(int fileIndex) {
  if (av_gettime_relative() - lastReport_ > progressInterval_) {
    Report(false, fileIndex);
    lastReport_ = av_gettime_relative();
  }
}

int TCustomTranscoder::ChooseInputFile(bool& leave) {
  leave = false;
  if (join_) {
    // Joined inputs are read one after another.
    for (const auto& ost : ost_) {
      if (ost.active && ost.frames >= FrameLimit(options_, ost.type)) {
        leave = true;
        return -1;
      }
    }
    for (size_t f = 0; f < inputs_.size(); f++)
      if (!inputs_[f].ended) return int(f);
    leave = true;
    return -1;
  }
  int chosen = -1;
  double best = 1e300;
  int noPacketCount = 0;
  // The decoding thread of a pipelined run does not look at the outputs: it reads the
  // input that is furthest behind, and the output side ends the reading at a limit.
  const bool byInput = options_.InputSync || decodedQueue_;
  if (!decodedQueue_ && OutputLimitReached()) {
    leave = true;
    return -1;
  }
  for (const auto& ost : ost_) {
    if (!ost.active || ost.source < 0) continue;
    const TInputStream& ist = ist_[size_t(ost.source)];
    const TInputFile& file = inputs_[size_t(ist.file)];
    if (ist.pastRecordingTime || file.ended) continue;
    if (file.noPacket) {
      noPacketCount++;
      continue;
    }
    double key = byInput ? double(ist.pts) : double(ost.muxTime) / AV_TIME_BASE;
    if (key < best) {
      best = key;
      chosen = ist.file;
    }
  }
  if (chosen < 0) {
    if (join_ || noPacketCount == 0) {
      leave = true;
      return -1;
    }
    for (auto& f : inputs_) f.noPacket = false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return chosen;
}

void TCustomTranscoder::Loop() {
  loopStart_ = av_gettime_relative();
  lastReport_ = loopStart_;
  outputsClosed_ = false;
  if (!join_ && CodecThreads() != 1)
    RunPipelined();
  else
    ReadAndDecode();
  DrainEncoders();
  for (auto& of : outputs_) {
    if (!of.headerWritten) continue;
    int ret = av_write_trailer(of.ctx.get());
    if (ret < 0) throw MediaException(OutputWriteFailure(of, ret, of.name + ": " + MediaErrorText(ret)));
  }
  Report(true, -1);
  CloseOpenCodecs();
  // Only a file that reached the disk whole is a conversion.
  CloseOutputFiles();
  if (!AnythingConverted()) {
    // A file with a header and no content is no conversion: it is not left behind,
    // and unless the run was stopped that is a failure.
    discardOutputs_ = true;
    if (!StopRequested()) throw MediaException(lastDecodeError_.empty() ? kNothingConvertedText : lastDecodeError_);
  }
  outcome_ = StopRequested() ? TTranscodeResult::Stopped : TTranscodeResult::Finished;
}

void TCustomTranscoder::RunPipelined() {
  TDecodedQueue queue(kDecodedQueueItems, kDecodedQueueBytes, DecodedItemBytes);
  std::exception_ptr decodingFailure;
  {
    decodedQueue_ = &queue;
    struct TDetach {
      TCustomTranscoder* self;
      ~TDetach() { self->decodedQueue_ = nullptr; }
    } detach{this};
    // Joined (after a stop request, which ends a wait to push) when this scope ends,
    // also when the output side fails.
    std::jthread decoding([&](std::stop_token stop) {
      decodingStop_ = stop;
      try {
        ReadAndDecode();
      } catch (...) {
        decodingFailure = std::current_exception();
      }
      queue.EndInput();
    });
    bool limitReached = false;
    for (;;) {
      if (pauseGate_) pauseGate_();
      TDecodedItem item;
      QueueStatus status = queue.Pop(item, TDecodedQueue::Clock::now() + std::chrono::seconds(1));
      if (status == QueueStatus::Timeout) continue;
      if (status != QueueStatus::Ok) break;
      // At a limit the decoding side stops; what it read ahead is not converted, as a
      // run on one thread would not have read it.
      if (limitReached) continue;
      HandleDecoded(item);
      if (OutputLimitReached()) {
        limitReached = true;
        queue.EndOutput();
      }
      ReportWhenDue(ist_[size_t(item.stream)].file);
    }
  }
  if (decodingFailure) std::rethrow_exception(decodingFailure);
}

void TCustomTranscoder::ReadAndDecode() {
  auto& log = TEngineLogger::Instance();
  PacketPtr packet = MakePacket();
  if (!packet) throw MediaException("Out of memory");
  AVPacket* pkt = packet.get();

  while (!StopRequested() && !outputsClosed_) {
    if (pauseGate_ && !decodedQueue_) {
      pauseGate_();
      if (StopRequested()) break;
    }
    bool leave = false;
    int fileIndex = ChooseInputFile(leave);
    if (leave) break;
    if (fileIndex < 0) continue;
    TInputFile& file = inputs_[size_t(fileIndex)];
    int ret = av_read_frame(file.ctx.get(), pkt);
    if (ret == AVERROR(EAGAIN)) {
      file.noPacket = true;
      continue;
    }
    if (ret < 0 && file.loop && file.ctx->duration > 0) {
      // "loop_input": read it again from the start, later on the timeline.
      int64_t start = file.ctx->start_time != AV_NOPTS_VALUE ? file.ctx->start_time : 0;
      if (av_seek_frame(file.ctx.get(), -1, start, AVSEEK_FLAG_BACKWARD) >= 0) {
        file.tsOffset += file.ctx->duration;
        continue;
      }
    }
    if (ret < 0 && ret != AVERROR_EOF) CheckReadFailure(file, ret);
    if (ret < 0) {
      file.ended = true;
      if (options_.Shortest && !join_) break;
      if (join_) {
        // The next input continues the outputs where this one ended.
        int64_t end = 0;
        for (auto& ost : ost_) end = std::max(end, ost.muxTime);
        int next = fileIndex + 1;
        if (next >= int(inputs_.size())) break;
        // Flush the ended file's decoders; the encoders go on with the next file.
        for (int s = 0; s < file.streamCount; s++) {
          TInputStream& ist = ist_[size_t(file.firstStream + s)];
          if (ist.decodingNeeded && !ist.flushed) ProcessPacket(ist, nullptr);
        }
        inputs_[size_t(next)].tsOffset += end;
        for (auto& ost : ost_)
          if (size_t(next) < ost.joinSources.size() && ost.joinSources[size_t(next)] >= 0)
            ost.source = ost.joinSources[size_t(next)];
      }
      continue;
    }
    for (auto& f : inputs_) f.noPacket = false;
    if (options_.PacketDump)
      av_pkt_dump_log2(nullptr, AV_LOG_INFO, pkt, options_.HexDump,
                       file.ctx->streams[pkt->stream_index < int(file.ctx->nb_streams) ? pkt->stream_index : 0]);
    if (pkt->stream_index >= file.streamCount) {
      av_packet_unref(pkt);
      continue;
    }
    TInputStream& ist = ist_[size_t(file.firstStream + pkt->stream_index)];
    if (!ist.used) {
      av_packet_unref(pkt);
      continue;
    }
    AVRational tb = ist.st->time_base;
    int64_t offset = av_rescale_q(file.tsOffset, AV_TIME_BASE_Q, tb);
    if (pkt->dts != AV_NOPTS_VALUE) pkt->dts += offset;
    if (pkt->pts != AV_NOPTS_VALUE) pkt->pts += offset;
    double scale = ist.index < kMaxStreams ? file.tsScale[size_t(ist.index)] : 0.0;
    if (scale != 0.0) {
      if (pkt->dts != AV_NOPTS_VALUE) pkt->dts = llround(double(pkt->dts) * scale);
      if (pkt->pts != AV_NOPTS_VALUE) pkt->pts = llround(double(pkt->pts) * scale);
    }
    // Time stamps that jump in formats that allow it: keep the output continuous.
    if (pkt->dts != AV_NOPTS_VALUE && ist.nextPts != AV_NOPTS_VALUE && (file.ctx->iformat->flags & AVFMT_TS_DISCONT) &&
        !options_.CopyTs) {
      int64_t dts = av_rescale_q(pkt->dts, tb, AV_TIME_BASE_Q);
      int64_t delta = dts - ist.nextPts;
      if (std::llabs(delta) > int64_t(options_.DtsDeltaThreshold * AV_TIME_BASE) || dts + 1 < ist.pts) {
        file.tsOffset -= delta;
        int64_t d = av_rescale_q(delta, AV_TIME_BASE_Q, tb);
        pkt->dts -= d;
        if (pkt->pts != AV_NOPTS_VALUE) pkt->pts -= d;
        if (options_.Verbose > 2)
          log.LogFormat(this, llVerbose, "timestamp discontinuity %lld, new offset= %lld", (long long)delta,
                        (long long)file.tsOffset);
      }
    }
    int64_t when = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
    if (options_.RecordingTime != INT64_MAX && when != AV_NOPTS_VALUE &&
        av_compare_ts(when, tb, options_.RecordingTime + options_.StartTime, AV_TIME_BASE_Q) >= 0) {
      ist.pastRecordingTime = true;
    } else if (!ProcessPacket(ist, pkt)) {
      std::string text = Format("Error while decoding stream #%d.%d (%s)", ist.file, ist.index,
                                StreamTypeName(ist.st->codecpar->codec_type));
      if (options_.ExitOnError) throw MediaException(text);
      if (options_.Verbose >= 0) log.Log(this, llVerbose, text);
    }
    av_packet_unref(pkt);
    if (!decodedQueue_) ReportWhenDue(fileIndex);
  }
  // What the decoders still hold.
  for (auto& ist : ist_)
    if (ist.decodingNeeded && !ist.flushed) ProcessPacket(ist, nullptr);
}

bool TCustomTranscoder::AnythingConverted() const {
  for (const auto& ost : ost_)
    if ((ost.type == AVMEDIA_TYPE_VIDEO || ost.type == AVMEDIA_TYPE_AUDIO) && ost.frames > 0) return true;
  return false;
}

void TCustomTranscoder::NoteDecodeError(const TInputStream& ist, int code) {
  lastDecodeError_ = Format("Error while decoding stream #%d.%d (%s): %s", ist.file, ist.index,
                            StreamTypeName(ist.st->codecpar->codec_type), MediaErrorText(code).c_str());
}

void TCustomTranscoder::DrainEncoders() {
  for (auto& ost : ost_) {
    if (!ost.encodingNeeded || !ost.encoderOpen || ost.source < 0) continue;
    if (ost.type == AVMEDIA_TYPE_VIDEO) DrainVideo(ost, ist_[size_t(ost.source)]);
    else if (ost.type == AVMEDIA_TYPE_AUDIO) DrainAudio(ost);
  }
}

bool TCustomTranscoder::ProcessPacket(TInputStream& ist, AVPacket* pkt) {
  AVRational tb = ist.st->time_base;
  if (ist.nextPts == AV_NOPTS_VALUE) ist.nextPts = ist.pts;
  if (pkt && pkt->dts != AV_NOPTS_VALUE) ist.nextPts = ist.pts = av_rescale_q(pkt->dts, tb, AV_TIME_BASE_Q);
  AVMediaType type = ist.st->codecpar->codec_type;

  if (!ist.decodingNeeded) {
    // Stream copy: the packet goes to every output stream it feeds.
    if (!pkt) return true;
    if (WithinStartTime(ist.pts)) Emit(TDecodedKind::Copy, ist, nullptr, pkt, nullptr);
    ist.pts = ist.nextPts;
    if (pkt->duration > 0) {
      ist.nextPts += av_rescale_q(pkt->duration, tb, AV_TIME_BASE_Q);
    } else if (type == AVMEDIA_TYPE_VIDEO && ist.st->r_frame_rate.num) {
      ist.nextPts += av_rescale_q(1, av_inv_q(ist.st->r_frame_rate), AV_TIME_BASE_Q);
    }
    return true;
  }

  if (type == AVMEDIA_TYPE_SUBTITLE) {
    if (!pkt) {
      ist.flushed = true;
      return true;
    }
    AVSubtitle sub{};
    int got = 0;
    int ret = avcodec_decode_subtitle2(ist.dec.get(), &sub, &got, pkt);
    if (ret < 0) return false;
    if (got) {
      Emit(TDecodedKind::Subtitle, ist, nullptr, nullptr, &sub);
      avsubtitle_free(&sub);  // nothing left when it was passed on
    }
    return true;
  }

  bool ok = true;
  int ret = avcodec_send_packet(ist.dec.get(), pkt);
  if (!pkt) ist.flushed = true;
  if (ret < 0 && ret != AVERROR_EOF && ret != AVERROR(EAGAIN)) {
    ok = false;
    NoteDecodeError(ist, ret);
  }
  for (;;) {
    ret = avcodec_receive_frame(ist.dec.get(), decoded_.get());
    if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF) break;
    if (ret < 0) {
      ok = false;
      NoteDecodeError(ist, ret);
      if (!pkt) continue;  // keep draining at the end
      break;
    }
    int64_t ts = decoded_->best_effort_timestamp;
    if (ts != AV_NOPTS_VALUE) ist.pts = av_rescale_q(ts, tb, AV_TIME_BASE_Q);
    else ist.pts = ist.nextPts;
    if (type == AVMEDIA_TYPE_VIDEO) {
      int64_t duration = 0;
      if (decoded_->pkt_duration > 0) {
        duration = av_rescale_q(decoded_->pkt_duration, tb, AV_TIME_BASE_Q);
      } else if (ist.st->r_frame_rate.num) {
        duration = av_rescale_q(1, av_inv_q(ist.st->r_frame_rate), AV_TIME_BASE_Q);
        duration += duration * decoded_->repeat_pict / 2;
      }
      ist.nextPts = ist.pts + duration;
      Emit(TDecodedKind::Video, ist, decoded_.get(), nullptr, nullptr);
    } else if (type == AVMEDIA_TYPE_AUDIO) {
      if (decoded_->sample_rate > 0)
        ist.nextPts = ist.pts + int64_t(decoded_->nb_samples) * AV_TIME_BASE / decoded_->sample_rate;
      Emit(TDecodedKind::Audio, ist, decoded_.get(), nullptr, nullptr);
    }
    av_frame_unref(decoded_.get());
  }
  return ok;
}

void TCustomTranscoder::Emit(TDecodedKind kind, TInputStream& ist, AVFrame* frame, const AVPacket* pkt,
                             AVSubtitle* sub) {
  if (!decodedQueue_) {
    ist.framePts = ist.pts;
    if (sub) {
      ist.subtitleWidth = ist.dec->width;
      ist.subtitleHeight = ist.dec->height;
    }
    Handle(kind, ist, frame, pkt, sub);
    return;
  }
  TDecodedItem item;
  item.kind = kind;
  item.stream = int(&ist - ist_.data());
  item.pts = ist.pts;
  if (frame) {
    item.frame = MakeFrame();
    if (!item.frame) throw MediaException("Out of memory");
    av_frame_move_ref(item.frame.get(), frame);
  }
  if (pkt) {
    item.packet = MakePacket();
    if (!item.packet || av_packet_ref(item.packet.get(), pkt) < 0) throw MediaException("Out of memory");
  }
  if (sub) {
    item.subtitle.reset(new AVSubtitle(*sub));
    *sub = AVSubtitle{};
    // The decoder may change its size with the next packet while this item waits.
    item.subtitleWidth = ist.dec->width;
    item.subtitleHeight = ist.dec->height;
  }
  // Ended (a limit was reached) or stopped: nothing more is wanted.
  if (decodedQueue_->Push(item, TDecodedQueue::kNoDeadline, decodingStop_) != QueueStatus::Ok)
    outputsClosed_ = true;
}

void TCustomTranscoder::HandleDecoded(TDecodedItem& item) {
  TInputStream& ist = ist_[size_t(item.stream)];
  ist.framePts = item.pts;
  ist.subtitleWidth = item.subtitleWidth;
  ist.subtitleHeight = item.subtitleHeight;
  Handle(item.kind, ist, item.frame.get(), item.packet.get(), item.subtitle.get());
}

void TCustomTranscoder::Handle(TDecodedKind kind, TInputStream& ist, AVFrame* frame, const AVPacket* pkt,
                               AVSubtitle* sub) {
  switch (kind) {
    case TDecodedKind::Video:
      HandleVideoFrame(ist, frame);
      break;
    case TDecodedKind::Audio:
      HandleAudioFrame(ist, frame);
      break;
    case TDecodedKind::Subtitle:
      HandleSubtitle(ist, sub);
      break;
    case TDecodedKind::Copy: {
      const int self = int(&ist - ist_.data());
      for (auto& ost : ost_)
        if (ost.copy && ost.source == self) CopyPacket(ost, ist, pkt);
      break;
    }
  }
}

}  // namespace vemaro
