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

}  // namespace

int TCustomTranscoder::OpenOutput(const std::string& fileName, bool join) {
  if (join_) {
    errorText_ = "Cannot join more than one output file.";
    return -1;
  }
  if (int(outputs_.size()) >= kMaxFiles) {
    errorText_ = Format("max output files %d reached", kMaxFiles);
    return -1;
  }
  // Writing over one of the inputs would destroy it while it is being read.
  for (size_t i = 0; i < inputs_.size(); i++) {
    if (IsSameLocalFile(inputs_[i].name, fileName)) {
      errorText_ = Format("Output file %s is the same file as input #%d (%s)", fileName.c_str(), int(i),
                          inputs_[i].name.c_str());
      return -1;
    }
  }
  std::string ffName = ToFFmpegName(fileName);
  // Muxer: the forced one, else guessed from the name.
  const AVOutputFormat* fmt = nullptr;
  if (!options_.ForcedFormat.empty()) {
    std::string forced = options_.ForcedFormat;
    options_.ForcedFormat.clear();
    fmt = av_guess_format(forced.c_str(), nullptr, nullptr);
    if (!fmt) {
      errorText_ = Format("Requested output format '%s' is not a suitable output format", forced.c_str());
      return -1;
    }
  } else {
    fmt = av_guess_format(nullptr, FromFFmpegName(fileName).c_str(), nullptr);
    if (!fmt) {
      errorText_ = Format("Unable to find a suitable output format for '%s'", fileName.c_str());
      return -1;
    }
  }
  AVFormatContext* oc = nullptr;
  if (avformat_alloc_output_context2(&oc, fmt, nullptr, ffName.c_str()) < 0 || !oc)
    throw MediaException("avformat_alloc_context failed");

  int fileIndex = int(outputs_.size());
  TOutputFile file;
  file.ctx.reset(oc);
  file.name = fileName;
  outputs_.push_back(std::move(file));
  size_t firstStream = ost_.size();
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

  // Which stream kinds this output gets.
  // A format whose default "video" is a cover picture (mp3, flac) is an audio format.
  bool coverOnly = (fmt->video_codec == AV_CODEC_ID_PNG || fmt->video_codec == AV_CODEC_ID_MJPEG) &&
                   fmt->audio_codec != AV_CODEC_ID_NONE;
  bool wantVideo = !options_.VideoCodecName.empty() || options_.VideoStreamCopy ||
                   (fmt->video_codec != AV_CODEC_ID_NONE && !coverOnly);
  bool wantAudio = !options_.AudioCodecName.empty() || options_.AudioStreamCopy || fmt->audio_codec != AV_CODEC_ID_NONE;
  bool wantSubtitle =
      !options_.SubtitleCodecName.empty() || options_.SubtitleStreamCopy || fmt->subtitle_codec != AV_CODEC_ID_NONE;
  try {
    if (!inputs_.empty()) {
      bool firstOnly = join;
      wantVideo = wantVideo && InputsHave(inputs_, firstOnly, AVMEDIA_TYPE_VIDEO);
      wantAudio = wantAudio && InputsHave(inputs_, firstOnly, AVMEDIA_TYPE_AUDIO);
      wantSubtitle = wantSubtitle && InputsHave(inputs_, firstOnly, AVMEDIA_TYPE_SUBTITLE);
    }
  } catch (const MediaException& e) {
    return undo(e.what());
  }
  if (options_.VideoDisable) wantVideo = false;
  if (options_.AudioDisable) wantAudio = false;
  if (options_.SubtitleDisable) wantSubtitle = false;

  struct TKind {
    bool wanted;
    AVMediaType type;
    const char* failText;
  } kinds[] = {{wantVideo, AVMEDIA_TYPE_VIDEO, "new_video_stream fail: %s"},
               {wantAudio, AVMEDIA_TYPE_AUDIO, "new_audio_stream fail: %s"},
               {wantSubtitle, AVMEDIA_TYPE_SUBTITLE, "new_subtitle_stream fail: %s"}};
  for (const auto& kind : kinds) {
    if (!kind.wanted) continue;
    try {
      CreateOutputStream(fileIndex, kind.type);
    } catch (const std::exception& e) {
      return undo(Format(kind.failText, e.what()));
    }
  }
  // The format's time stamp and the collected metadata (the first given wins).
  if (options_.RecordingTimestamp != 0) {
    char when[64];
    time_t t = time_t(options_.RecordingTimestamp);
    struct tm tmUtc;
    gmtime_r(&t, &tmUtc);
    strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%S.000000Z", &tmUtc);
    av_dict_set(&oc->metadata, "creation_time", when, 0);
  }
  for (auto it = options_.Metadata.rbegin(); it != options_.Metadata.rend(); ++it)
    av_dict_set(&oc->metadata, it->first.c_str(), it->second.c_str(), 0);
  options_.Metadata.clear();

  if ((fmt->flags & AVFMT_NEEDNUMBER) && !av_filename_number_test(ffName.c_str()))
    return undo(fileName + ": Number syntax expected in filename");
  if (!(fmt->flags & AVFMT_NOFILE)) {
    const auto localPath = LocalFilePath(fileName);
    outputs_.back().createdHere = localPath && CreateOutputFileIfNew(*localPath);
    int ret = OpenMediaOutput(oc, ffName, nullptr);
    if (ret < 0) return undo(fileName + ": " + MediaErrorText(ret));
    outputs_.back().fileOpened = true;
  }
  // Muxing parameters.
  oc->max_delay = int(options_.MuxMaxDelay * 1000000);
  av_opt_set_int(oc, "preload", int64_t(options_.MuxPreload * 1000000), AV_OPT_SEARCH_CHILDREN);
  av_opt_set_int(oc, "loop", options_.LoopOutput, AV_OPT_SEARCH_CHILDREN);
  oc->flags |= AVFMT_FLAG_NONBLOCK;
  options_.Generic.ApplyToFormatContext(oc, true);
  options_.StreamIds.clear();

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
