// Progress reports, the status and statistics lines, and the video statistics file.
#include <cmath>
#include <ctime>

#include "engine/transcode/Transcoder.h"
#include "engine/transcode/TranscoderTexts.h"
#include "engine/core/EngineLogger.h"
#include "engine/core/MediaException.h"

extern "C" {
#include <libavutil/intreadwrite.h>
}

extern "C" {
#include <libavutil/time.h>
}

namespace vemaro {

// Measures only the first output file, and returns 0 when there is none or it has no IO context. A
// negative avio_size falls back to the write position, and the larger of size and position is
// returned.
int64_t TCustomTranscoder::FirstOutputSize() const {
  if (outputs_.empty() || !outputs_[0].ctx || !outputs_[0].ctx->pb) return 0;
  AVIOContext* pb = outputs_[0].ctx->pb;
  int64_t size = avio_size(pb);
  if (size < 0) size = avio_tell(pb);
  // Bytes still in the write buffer count as written.
  return std::max(size, avio_tell(pb));
}

// Returns immediately unless there is a progress callback, Verbose is positive, or this is the
// final report. Otherwise it builds one status line from the first active video stream, the output
// time and the size. The line goes to the callback or to the log.
void TCustomTranscoder::Report(bool isLast, int fileIndex) {
  if (!onProgress_ && options_.Verbose <= 0 && !isLast) return;
  auto& log = TEngineLogger::Instance();
  int64_t total = FirstOutputSize();
  double elapsed = double(av_gettime_relative() - loopStart_) / AV_TIME_BASE;

  TProgressInfo info;
  info.FileIndex = fileIndex;
  info.TotalDuration = totalDuration_;
  std::string line;
  bool firstVideo = true;
  for (const auto& ost : ost_) {
    if (ost.type != AVMEDIA_TYPE_VIDEO || !ost.active) continue;
    // q is -1 for copied streams or when there is no encoder. Otherwise lastQuality is in lambda
    // units and is divided by FF_QP2LAMBDA.
    float q = ost.copy || !ost.enc ? -1.0f : float(ost.lastQuality) / FF_QP2LAMBDA;
    // Only the first active video stream adds frame, fps, histogram and PSNR. Every later one adds
    // only its q.
    if (!firstVideo) {
      line += Format("q=%2.1f ", q);
      continue;
    }
    firstVideo = false;
    int frames = int(ost.frames);
    if (frames < 1) return;  // nothing encoded yet: no report at all
    // fps is frames over elapsed seconds, rounded. For example, 250 frames in 10 s gives 25.
    // During the first second it is 0.
    int fps = elapsed > 1.0 ? int(frames / elapsed + 0.5) : 0;
    line += Format("frame=%5d fps=%3d q=%3.1f ", frames, fps, q);
    if (isLast) line += "L";
    if (options_.QpHistogram) {
      // Each of the 32 histogram bins is printed as one hex digit of round(log2(count + 1)). For
      // example, a count of 7 prints 3.
      for (int j = 0; j < 32; j++) line += Format("%X", int(std::lrint(std::log2(double(qpHistogram_[j]) + 1))));
    }
    if (ost.enc && (ost.enc->flags & AV_CODEC_FLAG_PSNR)) {
      // Per plane of the last frame, then "*" over all frames so far.
      line += "PSNR=";
      const char planes[3] = {'Y', 'U', 'V'};
      double totalError = 0, totalScale = 0;
      for (int j = 0; j < 3; j++) {
        // The U and V planes are scaled as a quarter of the luma area. PSNR is
        // -10·log10(error/scale), and a zero error prints 99.99.
        double scale = double(ost.enc->width) * ost.enc->height * 255.0 * 255.0 / (j ? 4.0 : 1.0);
        double error = double(ost.lastError[j]);
        line += Format("%c:%2.2f ", planes[j], error > 0 ? -10.0 * std::log10(error / scale) : 99.99);
        totalError += double(ost.totalError[j]);
        totalScale += scale * double(frames);
      }
      line += Format("*:%2.2f ", totalError > 0 ? -10.0 * std::log10(totalError / totalScale) : 99.99);
    }
    info.FrameNumber = frames;
    info.FPS = fps;
    info.Quality = q;
  }
  // The output time: the least time any output stream has reached.
  double time = 1e10;
  for (const auto& ost : ost_) {
    double t = double(ost.muxTime) / AV_TIME_BASE;
    // Streams whose mux time is not above 0 are ignored.
    if (t > 0 && t < time) time = t;
  }
  if (time == 1e10) time = 0.0;  // nothing written yet
  // Time is floored at 0.01 s before dividing. The bitrate is bytes × 8 / time / 1000, e.g.
  // 1,000,000 bytes over 8 s gives 1000 kbit/s.
  double rateTime = time < 0.01 ? 0.01 : time;
  double bitrate = double(total) * 8 / rateTime / 1000.0;
  line += Format("size=%8.0fkB time=%0.2f bitrate=%6.1fkbits/s", double(total) / 1024, time, bitrate);
  if (dupFrames_ || dropFrames_) line += Format(" dup=%d drop=%d", dupFrames_, dropFrames_);
  lastStatusLine_ = line;

  info.BitRate = float(bitrate);
  info.CurrentSize = total;
  info.CurrentDuration = int64_t(time * AV_TIME_BASE);
  if (onProgress_) {
    onProgress_(info);
    // With a callback, the line is logged only when dupDropFlag_ is set, and the flag is then
    // cleared.
    if (dupDropFlag_ && options_.Verbose >= 0) {
      log.Log(this, llVerbose, line);
      dupDropFlag_ = false;
    }
  } else if (options_.Verbose >= 0) {
    log.Log(this, llVerbose, line);
  }
  if (isLast && options_.Verbose >= 0) {
    double sum = double(videoBytes_ + audioBytes_ + headerBytes_);
    // Overhead is the share of written bytes beyond the video, audio and header payload. For
    // example, 1050 kB written against a 1000 kB payload gives 5%. It is 0 when the payload sum is
    // 0.
    double overhead = sum > 0 ? 100.0 * (double(total) - sum) / sum : 0.0;
    log.LogFormat(this, llVerbose, "video:%1.0fkB audio:%1.0fkB global headers:%1.0fkB muxing overhead %f%%",
                  double(videoBytes_) / 1024, double(audioBytes_) / 1024, double(headerBytes_) / 1024, overhead);
  }
}

// Opens the statistics file on first use and appends one line per call. The frame number is frames
// + 1. PSNR comes from the encoded packet's quality-stats side data, as a little-endian 64-bit
// value at byte 8, read only if at least 16 bytes are present. Without it the line shows 99.
void TCustomTranscoder::WriteVstats(TOutputStream& ost, int frameSize) {
  if (!vstats_) {
    vstats_.reset(std::fopen(options_.VstatsFileName.c_str(), "w"));
    if (!vstats_) throw MediaException("fopen fail: " + options_.VstatsFileName);
  }
  AVCodecContext* enc = ost.enc.get();
  int frame = int(ost.frames) + 1;
  std::fprintf(vstats_.get(), "frame= %5d q= %2.1f ", frame, double(ost.lastQuality) / FF_QP2LAMBDA);
  if (enc->flags & AV_CODEC_FLAG_PSNR) {
    size_t sideSize = 0;
    const uint8_t* stats = av_packet_get_side_data(encoded_.get(), AV_PKT_DATA_QUALITY_STATS, &sideSize);
    double error = stats && sideSize >= 16 ? double(AV_RL64(stats + 8)) : 0.0;
    double norm = double(enc->width) * enc->height * 255.0 * 255.0;
    double psnr = error > 0 ? -10.0 * std::log10(error / norm) : 99.0;
    std::fprintf(vstats_.get(), "PSNR= %6.2f ", psnr);
  }
  std::fprintf(vstats_.get(), "f_size= %6d ", frameSize);
  // Time is syncOpts in encoder time-base units, floored at 0.01 s.
  double ti = double(ost.syncOpts) * av_q2d(enc->time_base);
  if (ti < 0.01) ti = 0.01;
  // The instant bitrate treats the frame as lasting one time-base tick.
  double bitrate = frameSize * 8 / av_q2d(enc->time_base) / 1000.0;
  double avgBitrate = double(videoBytes_) * 8 / ti / 1000.0;
  // Only 'I' for key packets or 'P' otherwise is written.
  char type = av_get_picture_type_char((encoded_->flags & AV_PKT_FLAG_KEY) ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_P);
  std::fprintf(vstats_.get(), "s_size= %8.0fkB time= %0.3f br= %7.1fkbits/s avg_br= %7.1fkbits/s ",
               double(videoBytes_) / 1024, ti, bitrate, avgBitrate);
  std::fprintf(vstats_.get(), "type= %c\n", type);
}

}  // namespace vemaro
