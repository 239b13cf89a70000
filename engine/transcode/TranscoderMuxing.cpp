// Writing packets: encoder output, stream copies, subtitles, bitstream filters and
// the interleaved write.
#include <cstring>

#include "engine/transcode/Transcoder.h"
#include "engine/transcode/TranscoderTexts.h"
#include "engine/core/EngineLogger.h"
#include "engine/core/MediaErrors.h"
#include "engine/core/MediaException.h"

extern "C" {
#include <libavutil/intreadwrite.h>
}

namespace vemaro {

// Drains the encoder of one output stream until it wants more input (EAGAIN) or is fully drained
// (EOF); any other error throws. Each packet is counted, for video its quality side data is read,
// pass statistics are appended, and then it is rescaled and handed to WritePacket.
void TCustomTranscoder::ReceiveEncodedPackets(TOutputStream& ost) {
  AVCodecContext* enc = ost.enc.get();
  for (;;) {
    // encoded_ is one packet reused for every receive; both paths of WritePacket leave it empty,
    // so it can be filled again.
    int ret = avcodec_receive_packet(enc, encoded_.get());
    if (ret == AVERROR_EOF && ost.passLog) {
      // Encoders that keep a first pass's analysis to the end (libvpx, libaom) hand it
      // over when they are drained; the log is complete then.
      if (enc->stats_out) std::fputs(enc->stats_out, ost.passLog.get());
      // Closing the log after the final statistics makes this branch and the per-packet append
      // below skip it on any later call.
      ost.passLog.reset();
    }
    if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF) return;
    if (ret < 0) throw MediaException(ost.type == AVMEDIA_TYPE_VIDEO ? "Video encoding failed" : "Audio encoding failed");
    int size = encoded_->size;
    if (ost.type == AVMEDIA_TYPE_VIDEO) {
      videoBytes_ += size;
      size_t sideSize = 0;
      // The side data starts with a 32-bit little-endian lambda; byte 5 holds how many 64-bit
      // error sums follow from offset 8.
      if (const uint8_t* stats = av_packet_get_side_data(encoded_.get(), AV_PKT_DATA_QUALITY_STATS, &sideSize);
          stats && sideSize >= 4) {
        ost.lastQuality = int(AV_RL32(stats));
        int errors = sideSize >= 6 ? stats[5] : 0;
        // At most three error sums are read, each only when the side data is long enough for it:
        // the second (j = 1) needs 24 bytes.
        for (int j = 0; j < 3 && j < errors && sideSize >= size_t(8 + 8 * (j + 1)); j++) {
          ost.lastError[j] = AV_RL64(stats + 8 + 8 * j);
          ost.totalError[j] += ost.lastError[j];
        }
        // Lambda is turned into a rounded quantiser: with FF_QP2LAMBDA at 118, a lambda of 300
        // gives (300 + 59) / 118 = 3.
        int qp = (ost.lastQuality + FF_QP2LAMBDA / 2) / FF_QP2LAMBDA;
        // Quantisers outside the histogram are not counted.
        if (qp >= 0 && qp < int(std::size(qpHistogram_))) qpHistogram_[qp]++;
      }
    } else {
      audioBytes_ += size;
      ost.frames++;
    }
    if (ost.passLog && enc->stats_out) std::fputs(enc->stats_out, ost.passLog.get());
    // Rescaled before writing, so WritePacket's dts checks and muxTime work in the stream's time
    // base.
    av_packet_rescale_ts(encoded_.get(), enc->time_base, ost.st->time_base);
    // size was taken before writing, which hands the packet's data to the muxer.
    if (ost.type == AVMEDIA_TYPE_VIDEO && !options_.VstatsFileName.empty()) WriteVstats(ost, size);
    WritePacket(ost, encoded_.get());
  }
}

// Passes an input packet to an output stream without decoding. Its timestamps move into the output
// time base, less the start time, and bytes and frames are counted.
void TCustomTranscoder::CopyPacket(TOutputStream& ost, TInputStream& ist, const AVPacket* pkt) {
  // A copy starts at a key frame unless told otherwise.
  if (!ost.frames && !(pkt->flags & AV_PKT_FLAG_KEY) && !options_.CopyInitialNonKeyframes) return;
  if (ost.type == AVMEDIA_TYPE_VIDEO) {
    videoBytes_ += pkt->size;
    ost.syncOpts++;
  } else if (ost.type == AVMEDIA_TYPE_AUDIO) {
    audioBytes_ += pkt->size;
  }
  AVPacket* out = encoded_.get();
  // out shares pkt's data by reference; pkt stays the caller's.
  if (av_packet_ref(out, pkt) < 0) throw MediaException("Out of memory");
  AVRational inTb = ist.st->time_base;
  AVRational outTb = ost.st->time_base;
  // StartTime is in microseconds: a start of 2 s into a 1/90000 time base subtracts 180000 from
  // pts and dts.
  int64_t start = av_rescale_q(options_.StartTime, AV_TIME_BASE_Q, outTb);
  out->pts = pkt->pts == AV_NOPTS_VALUE ? AV_NOPTS_VALUE : av_rescale_q(pkt->pts, inTb, outTb) - start;
  // Without a dts, the input stream's framePts (microseconds) gives it.
  out->dts = (pkt->dts == AV_NOPTS_VALUE ? av_rescale_q(ist.framePts, AV_TIME_BASE_Q, outTb)
                                         : av_rescale_q(pkt->dts, inTb, outTb)) - start;
  out->duration = av_rescale_q(pkt->duration, inTb, outTb);
  WritePacket(ost, out);
  // Counted after writing, so the key-frame test above sees zero only before the first written
  // packet.
  ost.frames++;
}

// Sends a decoded subtitle to every video output that burns this input stream into its pictures,
// then encodes it for each subtitle output fed from this stream.
void TCustomTranscoder::HandleSubtitle(TInputStream& ist, AVSubtitle* sub) {
  auto& log = TEngineLogger::Instance();
  // The index of ist in ist_, found by pointer difference, so ist must be an element of ist_; it
  // is compared with burnSource and source.
  int self = int(&ist - ist_.data());
  // A subtitle without pts cannot be placed; it is dropped, or the run stops when ExitOnError is
  // set.
  if (sub->pts == AV_NOPTS_VALUE) {
    if (options_.ExitOnError) throw MediaException("Subtitle packets must have a pts");
    log.Log(this, llError, "Subtitle packets must have a pts");
    return;
  }
  for (auto& ost : ost_)
    if (ost.burn && ost.burnSource == self) ost.burn->Add(*sub, ist.subtitleWidth, ist.subtitleHeight);
  // Burning above does not depend on this loop, which covers only encoding subtitle outputs whose
  // source is this input stream.
  for (auto& ost : ost_) {
    if (ost.source != self || !ost.encodingNeeded || ost.type != AVMEDIA_TYPE_SUBTITLE) continue;
    // MaxSubtitleFrames caps the subtitles encoded per output stream.
    if (ost.frames >= options_.MaxSubtitleFrames) continue;
    std::vector<uint8_t> buffer(1 << 20);
    bool dvb = ost.enc->codec_id == AV_CODEC_ID_DVB_SUBTITLE;
    // DVB subtitles are encoded twice; the second packet's pts is moved to the end of the display
    // time.
    for (int pass = 0; pass < (dvb ? 2 : 1); pass++) {
      int size = avcodec_encode_subtitle(ost.enc.get(), buffer.data(), int(buffer.size()), sub);
      if (size < 0) throw MediaException("Subtitle encoding failed");
      AVPacket* pkt = encoded_.get();
      av_packet_unref(pkt);
      if (av_new_packet(pkt, size) < 0) throw MediaException("Out of memory");
      std::memcpy(pkt->data, buffer.data(), size_t(size));
      // Display times are in milliseconds, hence the factor 1000: an end_display_time of 3000 adds
      // 3000000 µs before rescaling.
      int64_t pts = sub->pts - options_.StartTime;
      pkt->pts = av_rescale_q(pts, AV_TIME_BASE_Q, ost.st->time_base);
      if (dvb && pass == 1) pkt->pts += av_rescale_q(int64_t(sub->end_display_time) * 1000, AV_TIME_BASE_Q, ost.st->time_base);
      pkt->dts = pkt->pts;
      // Duration is the display span: start 0 and end 2500 give 2.5 s in the stream's time base.
      pkt->duration = av_rescale_q(int64_t(sub->end_display_time - sub->start_display_time) * 1000, AV_TIME_BASE_Q,
                                   ost.st->time_base);
      WritePacket(ost, pkt);
    }
    // One frame is counted per subtitle, even for DVB's two packets.
    ost.frames++;
  }
}

// Writes a packet to ost's output file, first through its bitstream filters, in order, when it has
// any. Before each write it keeps dts increasing and pts not below dts, and advances muxTime.
void TCustomTranscoder::WritePacket(TOutputStream& ost, AVPacket* pkt) {
  auto& log = TEngineLogger::Instance();
  AVFormatContext* oc = outputs_[size_t(ost.file)].ctx.get();
  auto write = [&](AVPacket* p) {
    p->stream_index = ost.index;
    // Muxers need strictly increasing decoding times; repair damaged ones.
    if (p->dts != AV_NOPTS_VALUE && ost.lastMuxDts != AV_NOPTS_VALUE && !(oc->oformat->flags & AVFMT_NOTIMESTAMPS)) {
      // Least allowed dts: one above the last, or equal for non-strict formats. Last 1000, new 990
      // gives dts 1001 and pts at least 1001.
      int64_t least = ost.lastMuxDts + ((oc->oformat->flags & AVFMT_TS_NONSTRICT) ? 0 : 1);
      if (p->dts < least) {
        // A pts already below dts is left to the check below, which raises it to dts.
        if (p->pts != AV_NOPTS_VALUE && p->pts >= p->dts) p->pts = std::max(p->pts, least);
        p->dts = least;
      }
    }
    if (p->pts != AV_NOPTS_VALUE && p->dts != AV_NOPTS_VALUE && p->pts < p->dts) p->pts = p->dts;
    if (p->dts != AV_NOPTS_VALUE) ost.lastMuxDts = p->dts;
    int64_t end = p->dts != AV_NOPTS_VALUE ? p->dts : p->pts;
    if (end != AV_NOPTS_VALUE) {
      // muxTime is the latest packet end written to this stream, in microseconds; it only grows.
      int64_t t = av_rescale_q(end + p->duration, ost.st->time_base, AV_TIME_BASE_Q);
      if (t > ost.muxTime) ost.muxTime = t;
    }
    int ret = av_interleaved_write_frame(oc, p);
    if (ret < 0)
      throw MediaException(OutputWriteFailure(outputs_[size_t(ost.file)], ret,
                                              "av_interleaved_write_frame(): " + MediaErrorText(ret)));
  };
  if (ost.bitstreamFilters.empty()) {
    write(pkt);
    return;
  }
  // Through the chain of bitstream filters, in order.
  std::vector<PacketPtr> stage;
  // The caller's packet is cloned into the chain and emptied, as the direct write also leaves it
  // empty.
  stage.emplace_back(av_packet_clone(pkt));
  av_packet_unref(pkt);
  if (!stage.back()) throw MediaException("Out of memory");
  // Each filter gets every packet the previous stage produced, and its output becomes the next
  // stage; one packet in may give none or several out.
  for (const BsfContextPtr& filter : ost.bitstreamFilters) {
    AVBSFContext* bsf = filter.get();
    std::vector<PacketPtr> next;
    for (PacketPtr& in : stage) {
      // The input packet is released whether or not sending succeeded.
      int ret = av_bsf_send_packet(bsf, in.get());
      in.reset();
      // Packets are received until the filter wants more input (EAGAIN) or is finished (EOF).
      while (ret >= 0) {
        PacketPtr out = MakePacket();
        if (!out) throw MediaException("Out of memory");
        ret = av_bsf_receive_packet(bsf, out.get());
        if (ret >= 0) next.push_back(std::move(out));
      }
      // A filter error is logged and the other packets go on, unless ExitOnError stops the run.
      if (ret < 0 && ret != AVERROR(EAGAIN) && ret != AVERROR_EOF) {
        std::string text = Format("%s failed for stream %d, codec %s", bsf->filter->name, ost.index,
                                  ost.enc ? ost.enc->codec->name : "copy");
        if (options_.ExitOnError) throw MediaException(text);
        log.Log(this, llError, text);
      }
    }
    stage.swap(next);
  }
  // Only the last filter's packets are written.
  for (PacketPtr& p : stage) write(p.get());
}

}  // namespace vemaro
