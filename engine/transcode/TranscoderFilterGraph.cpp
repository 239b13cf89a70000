/*
 * Builds, feeds and drains the video filter graph of one output stream with libavfilter. Build
 * first tears down any earlier graph. It creates the "src" buffer source and the buffersink, then
 * appends each optional stage after the one before it. Last, it either parses the user's chain
 * between the last stage and the sink or links the two directly, and then configures the graph.
 * Push, PushOverlay and Pull move frames through the configured graph, and the output getters read
 * the sink, so all of them need a successful Build first.
 */
#include "engine/transcode/TranscoderFilterGraph.h"

#include "engine/transcode/SubtitleOverlay.h"
#include "engine/transcode/TranscoderTexts.h"

extern "C" {
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/error.h>
#include <libavutil/opt.h>
}

namespace vemaro {

// The three contexts are owned by graph_, so they are cleared together with it.
void TVideoFilterGraph::Reset() {
  graph_.reset();
  source_ = sink_ = overlay_ = nullptr;
}

namespace {

std::string ErrorString(int code) {
  char buf[AV_ERROR_MAX_STRING_SIZE] = {0};
  av_strerror(code, buf, sizeof buf);
  return buf;
}

// Adds filter name with args to the graph and links last -> it.
int Append(AVFilterGraph* graph, AVFilterContext** last, const char* name, const char* instance,
           const std::string& args) {
  AVFilterContext* ctx = nullptr;
  int ret = avfilter_graph_create_filter(&ctx, avfilter_get_by_name(name), instance, args.c_str(), nullptr, graph);
  if (ret < 0) return ret;
  // *last moves on only after both steps succeed; on failure the chain end stays at the previous
  // filter.
  ret = avfilter_link(*last, 0, ctx, 0);
  if (ret < 0) return ret;
  *last = ctx;
  return 0;
}

}  // namespace

int ParseChain(AVFilterGraph* graph, const std::string& chain, AVFilterContext* from, AVFilterContext* to) {
  FilterInOutPtr outputs(avfilter_inout_alloc());
  FilterInOutPtr inputs(avfilter_inout_alloc());
  if (!outputs || !inputs) return AVERROR(ENOMEM);
  // The "in" entry is the open output of the filter from, which the chain's first input attaches
  // to; the "out" entry below is the input of to.
  outputs->name = av_strdup("in");
  outputs->filter_ctx = from;
  inputs->name = av_strdup("out");
  inputs->filter_ctx = to;
  // The parser takes the lists and may change or free them, so ownership is released for the call
  // and taken back afterwards to free what it leaves.
  AVFilterInOut* in = inputs.release();
  AVFilterInOut* out = outputs.release();
  int ret = avfilter_graph_parse_ptr(graph, chain.c_str(), &in, &out, nullptr);
  inputs.reset(in);
  outputs.reset(out);
  return ret;
}

int TVideoFilterGraph::Build(const TVideoFilterSpec& spec, std::string* error) {
  Reset();
  spec_ = spec;
  error->clear();
  graph_.reset(avfilter_graph_alloc());
  if (!graph_) return AVERROR(ENOMEM);
  AVFilterGraph* graph = graph_.get();
  graph_->nb_threads = spec.threads;
  // scale_sws_opts is used by scale filters that configuration inserts on its own, e.g. to reach
  // the sink's pixel format; scaleFlags 4 gives "flags=0x4".
  std::string swsOpts = Format("flags=0x%X", unsigned(spec.scaleFlags));
  graph_->scale_sws_opts = av_strdup(swsOpts.c_str());

  // A numerator of 0 or less is passed on as 0/1.
  AVRational sar = spec.sampleAspect.num > 0 ? spec.sampleAspect : AVRational{0, 1};
  std::string srcArgs = Format("video_size=%dx%d:pix_fmt=%d:time_base=%d/%d:pixel_aspect=%d/%d",
                               spec.sourceWidth, spec.sourceHeight, int(spec.sourceFormat), spec.timeBase.num,
                               spec.timeBase.den, sar.num, sar.den);
  if (spec.frameRate.num > 0 && spec.frameRate.den > 0)
    srcArgs += Format(":frame_rate=%d/%d", spec.frameRate.num, spec.frameRate.den);
  int ret = avfilter_graph_create_filter(&source_, avfilter_get_by_name("buffer"), "src", srcArgs.c_str(), nullptr,
                                         graph);
  if (ret < 0) return ret;
  AVFilterContext* sink = nullptr;
  ret = avfilter_graph_create_filter(&sink, avfilter_get_by_name("buffersink"), "out", nullptr, nullptr, graph);
  if (ret < 0) return ret;
  // With one format in the list, configuration converts to it ahead of the sink; NONE accepts any
  // format.
  if (spec.outputFormat != AV_PIX_FMT_NONE) {
    enum AVPixelFormat formats[] = {spec.outputFormat, AV_PIX_FMT_NONE};
    ret = av_opt_set_int_list(sink, "pix_fmts", formats, AV_PIX_FMT_NONE, AV_OPT_SEARCH_CHILDREN);
    if (ret < 0) return ret;
  }
  sink_ = sink;

  AVFilterContext* last = source_;
  if (spec.deinterlace) {
    ret = Append(graph, &last, "yadif", "deinterlace", "");
    if (ret < 0) return ret;
  }
  if (spec.overlayFormat != AV_PIX_FMT_NONE) {
    // Subtitles go onto the whole source picture, so crop and scale treat them as
    // part of it.
    std::string subsArgs = Format("video_size=%dx%d:pix_fmt=%d:time_base=%d/%d:pixel_aspect=%d/%d",
                                  spec.sourceWidth, spec.sourceHeight, int(spec.overlayFormat), spec.timeBase.num,
                                  spec.timeBase.den, sar.num, sar.den);
    ret = avfilter_graph_create_filter(&overlay_, avfilter_get_by_name("buffer"), "subs", subsArgs.c_str(), nullptr,
                                       graph);
    if (ret < 0) return ret;
    const char* format = SubtitleOverlayFilterFormat(spec.overlayFormat);
    // eval=init works out the position once, and eof_action=pass lets source frames through
    // unchanged once the subtitle source has ended.
    ret = Append(graph, &last, "overlay", "burn", Format("x=0:y=0:eval=init:eof_action=pass:format=%s", format));
    if (ret < 0) return ret;
    // The subtitle source feeds the overlay's second pad, while the picture enters its first.
    ret = avfilter_link(overlay_, 0, last, 1);
    if (ret < 0) return ret;
  }
  // For example, 1920x1080 with cropLeft and cropRight 240 gives 1440x1080.
  int croppedWidth = spec.sourceWidth - spec.cropLeft - spec.cropRight;
  int croppedHeight = spec.sourceHeight - spec.cropTop - spec.cropBottom;
  if (spec.cropTop || spec.cropBottom || spec.cropLeft || spec.cropRight) {
    ret = Append(graph, &last, "crop", "crop",
                 Format("w=%d:h=%d:x=%d:y=%d", croppedWidth, croppedHeight, spec.cropLeft, spec.cropTop));
    if (ret < 0) return ret;
  }
  // A scale is added only when a full output size is given and it differs from the cropped size,
  // so 1440x1080 to 1440x1080 adds none.
  if (spec.outputWidth > 0 && spec.outputHeight > 0 &&
      (croppedWidth != spec.outputWidth || croppedHeight != spec.outputHeight)) {
    ret = Append(graph, &last, "scale", "scale",
                 Format("w=%d:h=%d:flags=0x%X", spec.outputWidth, spec.outputHeight, unsigned(spec.scaleFlags)));
    if (ret < 0) return ret;
  }
  if (!spec.userChain.empty()) {
    ret = ParseChain(graph, spec.userChain, last, sink_);
    if (ret < 0) {
      *error = ErrorString(ret);
      return ret;
    }
    ret = avfilter_graph_config(graph, nullptr);
    if (ret < 0) *error = ErrorString(ret);
    return ret;
  }
  ret = avfilter_link(last, 0, sink_, 0);
  if (ret < 0) return ret;
  ret = avfilter_graph_config(graph, nullptr);
  if (ret < 0) *error = ErrorString(ret);
  return ret;
}

int TVideoFilterGraph::Push(AVFrame* frame) {
  // A flush ends the subtitle source first, so the overlay sees the end of both of its inputs.
  if (!frame && overlay_) {
    const int ret = av_buffersrc_add_frame_flags(overlay_, nullptr, 0);
    if (ret < 0) return ret;
  }
  // KEEP_REF makes the source take its own reference; a null frame with flags 0 ends the stream.
  return av_buffersrc_add_frame_flags(source_, frame, frame ? AV_BUFFERSRC_FLAG_KEEP_REF : 0);
}

int TVideoFilterGraph::PushOverlay(AVFrame* picture) {
  return av_buffersrc_add_frame_flags(overlay_, picture, AV_BUFFERSRC_FLAG_KEEP_REF);
}

int TVideoFilterGraph::Pull(AVFrame* out) { return av_buffersink_get_frame(sink_, out); }

// These read what configuration settled on the sink's input, i.e. the size, time base and aspect
// after the user's chain.
int TVideoFilterGraph::OutputWidth() const { return av_buffersink_get_w(sink_); }
int TVideoFilterGraph::OutputHeight() const { return av_buffersink_get_h(sink_); }
AVRational TVideoFilterGraph::OutputTimeBase() const { return av_buffersink_get_time_base(sink_); }
AVRational TVideoFilterGraph::OutputSampleAspect() const { return av_buffersink_get_sample_aspect_ratio(sink_); }

}  // namespace vemaro
