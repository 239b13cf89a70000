#pragma once
// The pictures of one input video stream on their way from the decoder, before the
// frame hook, the crop and the scaling see them: turned upright by the stream's
// display matrix and, for HDR sources (PQ or HLG transfer), tone-mapped to the BT.709
// SDR that every output takes. A source that needs neither has no graph at all, so
// its frames go on exactly as decoded.
//
// Owned by the input stream record; used on the decoding thread only.
#include <string>

#include "engine/core/AvHandles.h"
#include "engine/core/DisplayOrientation.h"

namespace vemaro {

// What a source's pictures need, decided once from the stream's parameters.
struct TSourcePicturePlan {
  std::string chain;                         // libavfilter chain; empty: frames pass as decoded
  bool toneMapped = false;                   // PQ/HLG to BT.709 SDR
  bool swapsSides = false;                   // the upright picture is the stored one turned a quarter
  AVPixelFormat outputFormat = AV_PIX_FMT_NONE;  // NONE: the decoded format stays

  // The upright picture's size, format and pixel aspect for a stored picture of
  // these (the values the encoder and the option builder plan with).
  int Width(int storedWidth, int storedHeight) const { return swapsSides ? storedHeight : storedWidth; }
  int Height(int storedWidth, int storedHeight) const { return swapsSides ? storedWidth : storedHeight; }
  AVPixelFormat Format(AVPixelFormat stored) const { return outputFormat != AV_PIX_FMT_NONE ? outputFormat : stored; }
  AVRational SampleAspect(AVRational stored) const;
};

// True for the transfer characteristics of HDR video (SMPTE ST 2084 "PQ", ARIB STD-B67 "HLG").
bool IsHdrTransfer(AVColorTransferCharacteristic transfer);
// The plan for a stream: its orientation (ignored when autorotate is false) and its
// transfer characteristic.
TSourcePicturePlan PlanSourcePicture(const TDisplayOrientation& orientation, bool autorotate,
                                     AVColorTransferCharacteristic transfer);

class TSourcePicture {
 public:
  explicit TSourcePicture(TSourcePicturePlan plan) : plan_(std::move(plan)) {}
  const TSourcePicturePlan& Plan() const { return plan_; }
  bool Active() const { return !plan_.chain.empty(); }

  // The frame to go on with: frame itself when nothing is to be done, else the
  // filtered picture (held here until the next call). frame keeps its data. Throws
  // MediaException when the graph cannot be built or fails.
  AVFrame* Apply(AVFrame* frame);

 private:
  void Build(const AVFrame* frame);

  TSourcePicturePlan plan_;
  FilterGraphPtr graph_;
  AVFilterContext* source_ = nullptr;  // owned by graph_
  AVFilterContext* sink_ = nullptr;    // owned by graph_
  int width_ = 0, height_ = 0;
  int format_ = -1;
  FramePtr out_;
};

}  // namespace vemaro
