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
    }
  }
  if (probe.FirstAudioStreamIndex() >= 0) {
    TAudioStreamInfo a;
    if (probe.GetAudioStreamInfo(probe.FirstAudioStreamIndex(), a)) {
      facts.AudioSampleRate = a.SampleRate;
      facts.AudioBitRate = a.BitRate;
    }
  }
  return facts;
}

}  // namespace vemaro
