// Opening an output file: muxer choice, the stream kinds it gets, its file.
#include "engine/transcode/Transcoder.h"
#include "engine/transcode/OutputFiles.h"
#include "engine/transcode/TranscoderTexts.h"
#include "engine/core/EngineLogger.h"
#include "engine/core/MediaErrors.h"
#include "engine/core/MediaException.h"
#include "engine/core/MediaIO.h"
#include "engine/core/MediaLoader.h"

extern "C" {
#include <libavutil/opt.h>
#include <libavutil/parseutils.h>
}

#include <ctime>
#include <filesystem>

namespace vemaro {

namespace {

// True when some (non-discarded) stream of the examined inputs has this media type.
bool InputsHave(const std::vector<TInputFile>& inputs, bool firstOnly, AVMediaType type) {
  for (size_t f = 0; f < inputs.size(); f++) {
    AVFormatContext* ic = inputs[f].ctx.get();
    for (unsigned i = 0; i < ic->nb_streams; i++) {
      AVMediaType t = ic->streams[i]->codecpar->codec_type;
      if (t < AVMEDIA_TYPE_VIDEO || t > AVMEDIA_TYPE_ATTACHMENT)
        throw MediaException("check_audio_video_sub_inputs fail: invalid codec_type of input file");
      if (t == type && ic->streams[i]->discard != AVDISCARD_ALL) return true;
    }
    if (firstOnly) break;
  }
  return false;
}

// The input stream record of the first stream of this type that is not discarded (of
// the first input only when joining); the kinds were checked to exist.
int FirstStreamOfKind(const std::vector<TInputStream>& ist, bool firstOnly, AVMediaType type) {
  for (size_t i = 0; i < ist.size(); i++) {
    if (firstOnly && ist[i].file != 0) break;
    if (ist[i].st->codecpar->codec_type == type && ist[i].st->discard != AVDISCARD_ALL) return int(i);
  }
  throw MediaException("Could not find an input stream of the kind");
}

// Why fileName cannot be one more output, or nothing.
std::string OutputRefusal(const std::string& fileName, bool joined, size_t outputs,
                          const std::vector<TInputFile>& inputs, int maxFiles) {
  if (joined) return "Cannot join more than one output file.";
  if (int(outputs) >= maxFiles) return Format("max output files %d reached", maxFiles);
  // Writing over one of the inputs would destroy it while it is being read.
  for (size_t i = 0; i < inputs.size(); i++)
    if (IsSameLocalFile(inputs[i].name, fileName))
      return Format("Output file %s is the same file as input #%d (%s)", fileName.c_str(), int(i),
                    inputs[i].name.c_str());
  return {};
}

// The muxer: the forced one (taken from the options), else guessed from the name;
// null with the reason in error.
const AVOutputFormat* ChooseMuxer(TOptionState& options, const std::string& fileName, std::string& error) {
  if (!options.ForcedFormat.empty()) {
    const std::string forced = options.ForcedFormat;
    options.ForcedFormat.clear();
    const AVOutputFormat* fmt = av_guess_format(forced.c_str(), nullptr, nullptr);
    if (!fmt) error = Format("Requested output format '%s' is not a suitable output format", forced.c_str());
    return fmt;
  }
  const AVOutputFormat* fmt = av_guess_format(nullptr, FromFFmpegName(fileName).c_str(), nullptr);
  if (!fmt) error = Format("Unable to find a suitable output format for '%s'", fileName.c_str());
  return fmt;
}

struct TWantedKinds {
  bool video, audio, subtitle;
};

// The stream kinds an output of this muxer gets: those the options name or the muxer
// has by default, that the inputs have (the first one only when joining) and that the
// options do not disable. Throws MediaException for an input stream of no known kind.
TWantedKinds WantedStreamKinds(const AVOutputFormat* fmt, const TOptionState& options,
                               const std::vector<TInputFile>& inputs, bool join) {
  // A format whose default "video" is a cover picture (mp3, flac) is an audio format.
  const bool coverOnly = (fmt->video_codec == AV_CODEC_ID_PNG || fmt->video_codec == AV_CODEC_ID_MJPEG) &&
                         fmt->audio_codec != AV_CODEC_ID_NONE;
  TWantedKinds want{
      !options.VideoCodecName.empty() || options.VideoStreamCopy || (fmt->video_codec != AV_CODEC_ID_NONE && !coverOnly),
      !options.AudioCodecName.empty() || options.AudioStreamCopy || fmt->audio_codec != AV_CODEC_ID_NONE,
      !options.SubtitleCodecName.empty() || options.SubtitleStreamCopy || fmt->subtitle_codec != AV_CODEC_ID_NONE};
  if (!inputs.empty()) {
    want.video = want.video && InputsHave(inputs, join, AVMEDIA_TYPE_VIDEO);
    want.audio = want.audio && InputsHave(inputs, join, AVMEDIA_TYPE_AUDIO);
    want.subtitle = want.subtitle && InputsHave(inputs, join, AVMEDIA_TYPE_SUBTITLE);
  }
  if (options.VideoDisable) want.video = false;
  if (options.AudioDisable) want.audio = false;
  if (options.SubtitleDisable) want.subtitle = false;
  return want;
}

// The format's time stamp and the collected metadata (the first given wins).
void SetOutputMetadata(AVFormatContext* oc, TOptionState& options) {
  if (options.RecordingTimestamp != 0) {
    char when[64];
    time_t t = time_t(options.RecordingTimestamp);
    struct tm tmUtc;
    gmtime_r(&t, &tmUtc);
    strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%S.000000Z", &tmUtc);
    av_dict_set(&oc->metadata, "creation_time", when, 0);
  }
  for (auto it = options.Metadata.rbegin(); it != options.Metadata.rend(); ++it)
    av_dict_set(&oc->metadata, it->first.c_str(), it->second.c_str(), 0);
  options.Metadata.clear();
}

// Opens the output's file unless the muxer writes none; the reason, or nothing.
std::string OpenOutputFile(TOutputFile& file, const std::string& ffName) {
  AVFormatContext* oc = file.ctx.get();
  if ((oc->oformat->flags & AVFMT_NEEDNUMBER) && !av_filename_number_test(ffName.c_str()))
    return file.name + ": Number syntax expected in filename";
  if (oc->oformat->flags & AVFMT_NOFILE) return {};
  const auto localPath = LocalFilePath(file.name);
  file.createdHere = localPath && CreateOutputFileIfNew(*localPath);
  const int ret = OpenMediaOutput(oc, ffName, nullptr);
  if (ret < 0) return file.name + ": " + MediaErrorText(ret);
  file.fileOpened = true;
  return {};
}

// The muxing parameters of the options.
void SetMuxingParameters(AVFormatContext* oc, TOptionState& options) {
  oc->max_delay = int(options.MuxMaxDelay * 1000000);
  av_opt_set_int(oc, "preload", int64_t(options.MuxPreload * 1000000), AV_OPT_SEARCH_CHILDREN);
  av_opt_set_int(oc, "loop", options.LoopOutput, AV_OPT_SEARCH_CHILDREN);
  oc->flags |= AVFMT_FLAG_NONBLOCK;
  options.Generic.ApplyToFormatContext(oc, true);
  options.StreamIds.clear();
}

}  // namespace

int TCustomTranscoder::OpenOutput(const std::string& fileName, bool join) {
  const std::string refusal = OutputRefusal(fileName, join_, outputs_.size(), inputs_, kMaxFiles);
  if (!refusal.empty()) {
    errorText_ = refusal;
    return -1;
  }
  const AVOutputFormat* fmt = ChooseMuxer(options_, fileName, errorText_);
  if (!fmt) return -1;
  const std::string ffName = ToFFmpegName(fileName);
  AVFormatContext* oc = nullptr;
  if (avformat_alloc_output_context2(&oc, fmt, nullptr, ffName.c_str()) < 0 || !oc)
    throw MediaException("avformat_alloc_context failed");

  const int fileIndex = int(outputs_.size());
  TOutputFile file;
  file.ctx.reset(oc);
  file.name = fileName;
  outputs_.push_back(std::move(file));
  const size_t firstStream = ost_.size();
  // Any failure from here on removes the file and its streams again.
  auto undo = [&](const std::string& text) {
    ost_.resize(firstStream);
    const bool created = outputs_.back().createdHere;
    outputs_.pop_back();  // closes the file
    // Only a file this run created is removed: one that existed before is never deleted.
    if (created) {
      std::error_code ec;
      std::filesystem::remove(*LocalFilePath(fileName), ec);
    }
    errorText_ = text;
    return -1;
  };

  TWantedKinds want{};
  try {
    want = WantedStreamKinds(fmt, options_, inputs_, join);
  } catch (const MediaException& e) {
    return undo(e.what());
  }
  if (!options_.SourceStreams.empty()) {
    // Listed pictures and sound go where the muxer takes them; subtitles as it holds them.
    try {
      CreateListedStreams(fileIndex, want.video, want.audio);
    } catch (const std::exception& e) {
      return undo(e.what());
    }
  } else {
    struct TKind {
      bool wanted;
      AVMediaType type;
      const char* failText;
    } kinds[] = {{want.video, AVMEDIA_TYPE_VIDEO, "new_video_stream fail: %s"},
                 {want.audio, AVMEDIA_TYPE_AUDIO, "new_audio_stream fail: %s"},
                 {want.subtitle, AVMEDIA_TYPE_SUBTITLE, "new_subtitle_stream fail: %s"}};
    for (const auto& kind : kinds) {
      if (!kind.wanted) continue;
      try {
        if (kind.type != AVMEDIA_TYPE_SUBTITLE || !options_.SubtitleCodecName.empty() || options_.SubtitleStreamCopy)
          CreateOutputStream(fileIndex, kind.type);
        else
          // No subtitle encoder named: the first subtitle stream as the container allows.
          CreateSubtitleFor(fileIndex, FirstStreamOfKind(ist_, join, AVMEDIA_TYPE_SUBTITLE));
      } catch (const std::exception& e) {
        return undo(Format(kind.failText, e.what()));
      }
    }
  }
  SetOutputMetadata(oc, options_);
  const std::string openError = OpenOutputFile(outputs_.back(), ffName);
  if (!openError.empty()) return undo(openError);
  SetMuxingParameters(oc, options_);

  // A joined output: the inputs play one after another, their durations add up.
  if (join && inputs_.size() > 1) {
    join_ = true;
    int64_t sum = 0;
    for (auto& in : inputs_)
      if (in.ctx->duration != AV_NOPTS_VALUE && in.ctx->duration > 0) sum += in.ctx->duration;
    totalDuration_ = sum > 0 ? sum : -1;
  }
  return int(outputs_.size());
}

void TCustomTranscoder::NewOutputStream(AVMediaType type) {
  if (outputs_.empty()) throw MediaException("No output file to add a stream to");
  CreateOutputStream(int(outputs_.size()) - 1, type);
}

}  // namespace vemaro
