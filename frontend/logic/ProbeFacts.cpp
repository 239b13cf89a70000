/*
 * Turns a probed source into plain facts. It lists every stream with its kind, codec, language,
 * title and flags from the libavformat context. It reads a file's duration through a temporary
 * converter task. It summarises the file together with its first video and first audio stream.
 */
#include "frontend/logic/ProbeFacts.h"

extern "C" {
#include <libavcodec/codec_desc.h>
#include <libavformat/avformat.h>
}

namespace vemaro {

std::vector<TSourceTrack> SourceTracks(const TCustomAVProbe& probe) {
  std::vector<TSourceTrack> tracks;
  const AVFormatContext* ctx = probe.FormatContext();
  // With no format context, the result is an empty list.
  if (!ctx) return tracks;
  for (unsigned i = 0; i < ctx->nb_streams; i++) {
    const AVStream* st = ctx->streams[i];
    TSourceTrack t;
    t.Index = int(i);
    switch (st->codecpar->codec_type) {
      case AVMEDIA_TYPE_VIDEO: t.Kind = TTrackKind::Video; break;
      case AVMEDIA_TYPE_AUDIO: t.Kind = TTrackKind::Audio; break;
      case AVMEDIA_TYPE_SUBTITLE: t.Kind = TTrackKind::Subtitle; break;
      default: t.Kind = TTrackKind::Other; break;
    }
    t.Codec = avcodec_get_name(st->codecpar->codec_id);
    if (const AVDictionaryEntry* e = av_dict_get(st->metadata, "language", nullptr, 0)) t.Language = e->value;
    // "und", the undetermined language code, is stored as no language.
    if (t.Language == "und") t.Language.clear();
    if (const AVDictionaryEntry* e = av_dict_get(st->metadata, "title", nullptr, 0)) t.Title = e->value;
    // Each flag is its own bit of the stream's disposition mask and becomes a bool here.
    t.Default = st->disposition & AV_DISPOSITION_DEFAULT;
    t.Forced = st->disposition & AV_DISPOSITION_FORCED;
    t.AttachedPicture = st->disposition & AV_DISPOSITION_ATTACHED_PIC;
    const AVCodecDescriptor* d = avcodec_descriptor_get(st->codecpar->codec_id);
    // A subtitle counts as text only when libavcodec knows its codec and marks it as text. Bitmap
    // subtitles and unknown codecs give false.
    t.TextSubtitle = t.Kind == TTrackKind::Subtitle && d && (d->props & AV_CODEC_PROP_TEXT_SUB);
    tracks.push_back(std::move(t));
  }
  return tracks;
}

int64_t SourceDuration(TConverter& converter, const std::string& file) {
  TInputOptions input;
  input.FileName = file;
  const int task = converter.AddTask(file, &input);
  // When the task cannot be added, nothing is cleared and -1 is returned.
  if (task < 0) return -1;
  TFileStreamInfo info;
  TAVProbe* probe = converter.InputProbe(task, 0);
  // The result is -1 when there is no probe, the file info cannot be read or the duration is not
  // positive.
  const int64_t duration = probe && probe->GetFileStreamInfo(info) && info.Duration > 0 ? info.Duration : -1;
  converter.ClearTasks();
  return duration;
}

TSourceFacts SourceFactsFromProbe(TCustomAVProbe& probe) {
  TSourceFacts facts;
  facts.Tracks = SourceTracks(probe);
  // A negative count from the probe becomes 0.
  facts.VideoStreamCount = probe.VideoStreamCount() > 0 ? probe.VideoStreamCount() : 0;
  facts.AudioStreamCount = probe.AudioStreamCount() > 0 ? probe.AudioStreamCount() : 0;
  TFileStreamInfo file;
  // If the file info cannot be read, Duration and StartTime keep TSourceFacts' defaults.
  if (probe.GetFileStreamInfo(file)) {
    facts.Duration = file.Duration;
    facts.StartTime = file.StartTime;
  }
  if (probe.FirstVideoStreamIndex() >= 0) {
    TVideoStreamInfo v;
    // Only the first video stream fills the picture facts; any other video streams are ignored
    // here.
    if (probe.GetVideoStreamInfo(probe.FirstVideoStreamIndex(), v)) {
      facts.Width = v.Width;
      facts.Height = v.Height;
      facts.DisplayAspect = v.DisplayAspectRatio;
      facts.VideoBitRate = v.BitRate;
      // The frame rate is set only when both parts are positive. For example, 30000/1001 gives
      // about 29.97.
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
    // As with video, only the first audio stream supplies the sound facts.
    if (probe.GetAudioStreamInfo(probe.FirstAudioStreamIndex(), a)) {
      facts.AudioSampleRate = a.SampleRate;
      facts.AudioBitRate = a.BitRate;
      facts.AudioChannels = a.Channels;
    }
  }
  return facts;
}

}  // namespace vemaro
