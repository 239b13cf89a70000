#include "frontend/logic/ProbeFacts.h"

namespace vemaro {

TSourceFacts SourceFactsFromProbe(TCustomAVProbe& probe) {
  TSourceFacts facts;
  facts.VideoStreamCount = probe.VideoStreamCount() > 0 ? probe.VideoStreamCount() : 0;
  facts.AudioStreamCount = probe.AudioStreamCount() > 0 ? probe.AudioStreamCount() : 0;
  TFileStreamInfo file;
  if (probe.GetFileStreamInfo(file)) facts.Duration = file.Duration;
  if (probe.FirstVideoStreamIndex() >= 0) {
    TVideoStreamInfo v;
    if (probe.GetVideoStreamInfo(probe.FirstVideoStreamIndex(), v)) {
      facts.Width = v.Width;
      facts.Height = v.Height;
      facts.DisplayAspect = v.DisplayAspectRatio;
      facts.VideoBitRate = v.BitRate;
      if (v.FrameRateNum > 0 && v.FrameRateDen > 0) facts.FrameRate = double(v.FrameRateNum) / v.FrameRateDen;
      facts.ColorPrimaries = v.ColorPrimaries;
      facts.ColorTransfer = v.ColorTransfer;
      facts.ColorSpace = v.ColorSpace;
      facts.MasteringDisplay = v.MasteringDisplay;
      facts.ContentLightLevel = v.ContentLightLevel;
    }
  }
  if (probe.FirstAudioStreamIndex() >= 0) {
    TAudioStreamInfo a;
    if (probe.GetAudioStreamInfo(probe.FirstAudioStreamIndex(), a)) {
      facts.AudioSampleRate = a.SampleRate;
      facts.AudioBitRate = a.BitRate;
      facts.AudioChannels = a.Channels;
    }
  }
  return facts;
}

}  // namespace vemaro
