/*
 * Builds and drives a one-input audio filter graph. Build turns a sample frame's format, rate and
 * layout into abuffer arguments, links abuffer, the parsed chain and abuffersink, configures the
 * graph and records the frame's shape. Fits checks later frames against that shape, while Push and
 * Pull move frames through and OutputTimeBase reads the sink's time base once the graph is built.
 * If any step fails the graph is dropped, so Built() becomes false.
 */
#include "engine/transcode/AudioFilterGraph.h"

#include "engine/transcode/TranscoderFilterGraph.h"
#include "engine/transcode/TranscoderTexts.h"

extern "C" {
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/samplefmt.h>
}

namespace vemaro {

int TAudioFilterGraph::Build(const AVFrame* like, AVRational timeBase, const std::string& chain, std::string* error) {
  error->clear();
  graph_.reset(avfilter_graph_alloc());
  // Resetting the graph freed its filter contexts, so the pointers are cleared before any early
  // return.
  source_ = sink_ = nullptr;
  if (!graph_) return AVERROR(ENOMEM);
  char layout[256] = {0};
  AVChannelLayout shape{};
  // An unspecified-order layout is replaced by the default layout for its channel count so the
  // argument names a layout; e.g. two channels become "stereo".
  if (like->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) av_channel_layout_default(&shape, like->ch_layout.nb_channels);
  else av_channel_layout_copy(&shape, &like->ch_layout);
  av_channel_layout_describe(&shape, layout, sizeof layout);
  av_channel_layout_uninit(&shape);
  const char* format = av_get_sample_fmt_name(AVSampleFormat(like->format));
  const std::string args = Format("time_base=%d/%d:sample_rate=%d:sample_fmt=%s:channel_layout=%s", timeBase.num,
                                  timeBase.den, like->sample_rate, format ? format : "", layout);
  int ret = avfilter_graph_create_filter(&source_, avfilter_get_by_name("abuffer"), "src", args.c_str(), nullptr,
                                         graph_.get());
  if (ret >= 0)
    ret = avfilter_graph_create_filter(&sink_, avfilter_get_by_name("abuffersink"), "out", nullptr, nullptr,
                                       graph_.get());
  if (ret >= 0) ret = ParseChain(graph_.get(), chain, source_, sink_);
  if (ret >= 0) ret = avfilter_graph_config(graph_.get(), nullptr);
  if (ret < 0) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {0};
    av_strerror(ret, text, sizeof text);
    *error = text;
    graph_.reset();
    return ret;
  }
  rate_ = like->sample_rate;
  format_ = like->format;
  av_channel_layout_uninit(&layout_);
  // The frame's own layout is stored, not the defaulted one, so Fits compares layouts of the same
  // kind.
  av_channel_layout_copy(&layout_, &like->ch_layout);
  return 0;
}

bool TAudioFilterGraph::Fits(const AVFrame* frame) const {
  return graph_ && frame->sample_rate == rate_ && frame->format == format_ &&
         av_channel_layout_compare(&frame->ch_layout, &layout_) == 0;
}

int TAudioFilterGraph::Push(AVFrame* frame) {
  // With KEEP_REF the source takes its own reference and the caller keeps its frame; a null frame
  // with flags 0 marks the end of input.
  return av_buffersrc_add_frame_flags(source_, frame, frame ? AV_BUFFERSRC_FLAG_KEEP_REF : 0);
}

int TAudioFilterGraph::Pull(AVFrame* out) { return av_buffersink_get_frame(sink_, out); }

AVRational TAudioFilterGraph::OutputTimeBase() const { return av_buffersink_get_time_base(sink_); }

}  // namespace vemaro
