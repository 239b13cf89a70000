#pragma once
// The video filter graph of one output stream: buffer source "src", then deinterlace,
// the overlay of burnt-in picture subtitles (fed by a second buffer source "subs"),
// crop, scale to the output frame size and the user's chain, ending in a sink that
// accepts the encoder's pixel format. The user's chain sees the picture at the output
// frame size and may change it (a letterbox chain pads it); the encoder takes the
// size that comes out of the chain.
#include <string>

#include "engine/core/AvHandles.h"

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
#include <libavutil/rational.h>
}

namespace vemaro {

struct TVideoFilterSpec {
  int sourceWidth = 0, sourceHeight = 0;
  AVPixelFormat sourceFormat = AV_PIX_FMT_NONE;
  AVRational timeBase{1, 25};
  AVRational sampleAspect{0, 1};
  AVRational frameRate{0, 1};
  int cropTop = 0, cropBottom = 0, cropLeft = 0, cropRight = 0;
  // The output frame size the cropped picture is scaled to ahead of the user's chain;
  // 0 keeps the cropped size.
  int outputWidth = 0, outputHeight = 0;
  AVPixelFormat outputFormat = AV_PIX_FMT_NONE;
  int scaleFlags = 4;      // libswscale flags (4 = bicubic)
  std::string userChain;   // the "vf" text, may be empty
  bool deinterlace = false;  // "yadif" on the decoded picture, first of all
  int threads = 1;           // the graph's threads; 0 = as many as suit the machine
  // The format of the subtitle pictures laid over the source picture (of its size;
  // see SubtitleOverlay.h); NONE: no overlay.
  AVPixelFormat overlayFormat = AV_PIX_FMT_NONE;
};

// Parses a filter chain into graph, fed by the filter from and feeding the filter to.
// Returns 0 or an AVERROR.
int ParseChain(AVFilterGraph* graph, const std::string& chain, AVFilterContext* from, AVFilterContext* to);

class TVideoFilterGraph {
 public:
  TVideoFilterGraph() = default;
  TVideoFilterGraph(const TVideoFilterGraph&) = delete;
  TVideoFilterGraph& operator=(const TVideoFilterGraph&) = delete;

  // Builds and configures the graph. Returns 0 or an AVERROR with *error set to
  // the library's text (empty when it gave none).
  int Build(const TVideoFilterSpec& spec, std::string* error);
  void Reset();
  bool Built() const { return bool(graph_); }

  // Pushes one frame (a reference is taken; frame keeps its data), or null to flush.
  int Push(AVFrame* frame);
  // With an overlay: its picture for the next frame Push takes, pushed first with
  // that frame's time (a reference is taken).
  int PushOverlay(AVFrame* picture);
  // Takes one filtered frame: 0, AVERROR(EAGAIN) when it needs input, AVERROR_EOF.
  int Pull(AVFrame* out);

  int OutputWidth() const;
  int OutputHeight() const;
  AVRational OutputTimeBase() const;
  AVRational OutputSampleAspect() const;
  const TVideoFilterSpec& Spec() const { return spec_; }

 private:
  TVideoFilterSpec spec_;
  FilterGraphPtr graph_;
  AVFilterContext* source_ = nullptr;  // owned by graph_
  AVFilterContext* sink_ = nullptr;    // owned by graph_
  AVFilterContext* overlay_ = nullptr;  // the subtitle pictures' source, owned by graph_
};

}  // namespace vemaro
