#pragma once
// The audio filter graph of one output stream: a buffer source for decoded frames of one
// sample format, rate and channel layout, a filter chain, and a sink. The audio path
// builds it when sound is treated on its way to the encoder (loudness normalisation)
// and builds it again when the decoded frames change shape.
#include <string>

#include "engine/core/AvHandles.h"

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavutil/frame.h>
}

namespace vemaro {

class TAudioFilterGraph {
 public:
  TAudioFilterGraph() = default;
  ~TAudioFilterGraph() { av_channel_layout_uninit(&layout_); }
  TAudioFilterGraph(const TAudioFilterGraph&) = delete;
  TAudioFilterGraph& operator=(const TAudioFilterGraph&) = delete;
  // Builds source -> chain -> sink for frames shaped like `like`, stamped in
  // `timeBase`. Returns 0 or an AVERROR, with *error set to the library's text.
  int Build(const AVFrame* like, AVRational timeBase, const std::string& chain, std::string* error);
  bool Built() const { return bool(graph_); }
  // True when `frame` has the shape the graph was built for.
  bool Fits(const AVFrame* frame) const;
  // Pushes one frame (a reference is taken), or null to flush.
  int Push(AVFrame* frame);
  // Takes one filtered frame: 0, AVERROR(EAGAIN) when it needs input, AVERROR_EOF.
  int Pull(AVFrame* out);
  AVRational OutputTimeBase() const;

 private:
  FilterGraphPtr graph_;
  AVFilterContext* source_ = nullptr;  // owned by graph_
  AVFilterContext* sink_ = nullptr;    // owned by graph_
  int rate_ = 0, format_ = -1;
  AVChannelLayout layout_{};
};

}  // namespace vemaro
