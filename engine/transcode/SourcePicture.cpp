#include "engine/transcode/SourcePicture.h"

#include "engine/core/MediaErrors.h"
#include "engine/core/MediaException.h"
#include "engine/transcode/TranscoderFilterGraph.h"
#include "engine/transcode/TranscoderTexts.h"

extern "C" {
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
}

namespace vemaro {

namespace {

// HDR to SDR: linear light at a nominal 100 nits (so the reference white of either
// transfer lands on 1.0), BT.709 primaries, then a Moebius curve that leaves
// everything up to 90 % of reference white untouched and rolls the highlights above
// it off smoothly to the source's peak (from its metadata, else libavfilter's
// assumption), and back to BT.709 limited-range YUV.
constexpr const char* kToneMapChain =
    "zscale=t=linear:npl=100,format=gbrpf32le,zscale=p=bt709,"
    "tonemap=tonemap=mobius:param=0.9:desat=0,zscale=t=bt709:m=bt709:r=tv,format=yuv420p";

}  // namespace

bool IsHdrTransfer(AVColorTransferCharacteristic transfer) {
  return transfer == AVCOL_TRC_SMPTE2084 || transfer == AVCOL_TRC_ARIB_STD_B67;
}

AVRational TSourcePicturePlan::SampleAspect(AVRational stored) const {
  if (!swapsSides || stored.num <= 0 || stored.den <= 0) return stored;
  return AVRational{stored.den, stored.num};
}

TSourcePicturePlan PlanSourcePicture(const TDisplayOrientation& orientation, bool autorotate,
                                     AVColorTransferCharacteristic transfer) {
  TSourcePicturePlan plan;
  if (autorotate && !orientation.Upright()) {
    plan.chain = orientation.FilterChain;
    plan.swapsSides = orientation.SwapsSides();
  }
  if (IsHdrTransfer(transfer)) {
    if (!plan.chain.empty()) plan.chain += ",";
    plan.chain += kToneMapChain;
    plan.toneMapped = true;
    plan.outputFormat = AV_PIX_FMT_YUV420P;
  }
  return plan;
}

void TSourcePicture::Build(const AVFrame* frame) {
  graph_.reset(avfilter_graph_alloc());
  source_ = sink_ = nullptr;
  if (!graph_) throw MediaException("Out of memory");
  // One thread: the task's decoding thread runs it.
  graph_->nb_threads = 1;
  AVRational sar = frame->sample_aspect_ratio.num > 0 ? frame->sample_aspect_ratio : AVRational{0, 1};
  std::string args = Format("video_size=%dx%d:pix_fmt=%d:time_base=1/%d:pixel_aspect=%d/%d", frame->width,
                            frame->height, frame->format, AV_TIME_BASE, sar.num, sar.den);
  int ret = avfilter_graph_create_filter(&source_, avfilter_get_by_name("buffer"), "src", args.c_str(), nullptr,
                                         graph_.get());
  if (ret >= 0)
    ret = avfilter_graph_create_filter(&sink_, avfilter_get_by_name("buffersink"), "out", nullptr, nullptr,
                                       graph_.get());
  if (ret >= 0) ret = ParseChain(graph_.get(), plan_.chain, source_, sink_);
  if (ret >= 0) ret = avfilter_graph_config(graph_.get(), nullptr);
  if (ret < 0) {
    graph_.reset();
    throw MediaException("Error opening filters: " + MediaErrorText(ret));
  }
  width_ = frame->width;
  height_ = frame->height;
  format_ = frame->format;
}

AVFrame* TSourcePicture::Apply(AVFrame* frame) {
  if (!Active()) return frame;
  if (!graph_ || frame->width != width_ || frame->height != height_ || frame->format != format_) Build(frame);
  if (!out_) out_ = MakeFrame();
  if (!out_) throw MediaException("Out of memory");
  av_frame_unref(out_.get());
  int64_t pts = frame->pts;
  int ret = av_buffersrc_add_frame_flags(source_, frame, AV_BUFFERSRC_FLAG_KEEP_REF);
  if (ret >= 0) ret = av_buffersink_get_frame(sink_, out_.get());
  if (ret < 0) throw MediaException("Error while filtering video: " + MediaErrorText(ret));
  // Every filter of the chain gives one picture per picture, at once.
  out_->pts = pts;
  return out_.get();
}

}  // namespace vemaro
