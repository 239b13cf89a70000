// Opening an input file: demuxer, stream parameters, seek, per-stream options.
#include <cmath>

#include "engine/options/OptionCodecLookup.h"
#include "engine/transcode/Transcoder.h"
#include "engine/transcode/TranscoderTexts.h"
#include "engine/core/EngineLogger.h"
#include "engine/core/MediaErrors.h"
#include "engine/core/MediaException.h"
#include "engine/core/MediaIO.h"
#include "engine/core/MediaLoader.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace vemaro {

namespace {

// A named decoder; on failure the lookup's text is returned through error.
const AVCodec* NamedDecoder(const std::string& name, AVMediaType type, int strict, std::string& error) {
  try {
    return FindCodecByName(name, type, false, strict);
  } catch (const MediaException& e) {
    error = e.what();
    return nullptr;
  }
}

// The forced demuxer, used by this input only (taken from the options).
const AVInputFormat* TakeForcedFormat(TOptionState& options) {
  if (options.ForcedFormat.empty()) return nullptr;
  const AVInputFormat* forced = av_find_input_format(options.ForcedFormat.c_str());
  if (!forced) throw MediaException(Format("Unknown input format: \"%s\"", options.ForcedFormat.c_str()));
  options.ForcedFormat.clear();
  return forced;
}

struct TNamedDecoders {
  const AVCodec* video = nullptr;
  const AVCodec* audio = nullptr;
  const AVCodec* subtitle = nullptr;
};

// The decoders chosen by name; false with the lookup's text in error.
bool FindNamedDecoders(const TOptionState& options, TNamedDecoders& decoders, std::string& error) {
  std::string lookupError;
  decoders.video = NamedDecoder(options.VideoCodecName, AVMEDIA_TYPE_VIDEO,
                                options.Generic.Strictness(AVMEDIA_TYPE_VIDEO), lookupError);
  if (lookupError.empty())
    decoders.audio = NamedDecoder(options.AudioCodecName, AVMEDIA_TYPE_AUDIO,
                                  options.Generic.Strictness(AVMEDIA_TYPE_AUDIO), lookupError);
  if (lookupError.empty())
    decoders.subtitle = NamedDecoder(options.SubtitleCodecName, AVMEDIA_TYPE_SUBTITLE,
                                     options.Generic.Strictness(AVMEDIA_TYPE_SUBTITLE), lookupError);
  if (lookupError.empty()) return true;
  error = lookupError;
  return false;
}

// A context with the demuxer parameters and the format-level options, opened on the
// file; null with the reason in error.
MediaInputPtr OpenDemuxer(TOptionState& options, const std::string& fileName, const AVInputFormat* forced,
                          std::string& error) {
  // An unopened context is freed like an output's.
  OutputFormatPtr fresh(avformat_alloc_context());
  if (!fresh) throw MediaException("avformat_alloc_context failed");
  options.Generic.ApplyToFormatContext(fresh.get(), false);
  AVDictionary* params = options.Generic.PrivateFormatOptions();
  av_dict_set_int(&params, "sample_rate", options.AudioSampleRate, 0);
  av_dict_set_int(&params, "channels", options.AudioChannels, 0);
  if (options.FrameRate.num > 0 && options.FrameRate.den > 0)
    av_dict_set(&params, "framerate", Format("%d/%d", options.FrameRate.num, options.FrameRate.den).c_str(), 0);
  if (options.FrameWidth > 0 && options.FrameHeight > 0)
    av_dict_set(&params, "video_size", Format("%dx%d", options.FrameWidth, options.FrameHeight).c_str(), 0);
  if (options.PixelFormat != AV_PIX_FMT_NONE)
    av_dict_set(&params, "pixel_format", av_get_pix_fmt_name(options.PixelFormat), 0);
  if (options.VideoChannel) av_dict_set_int(&params, "channel", options.VideoChannel, 0);
  if (!options.VideoStandard.empty()) av_dict_set(&params, "standard", options.VideoStandard.c_str(), 0);
  fresh->flags |= AVFMT_FLAG_NONBLOCK;
  if (options.PgmYuv) {
    fresh->video_codec_id = AV_CODEC_ID_PGMYUV;
    options.PgmYuv = false;
  }
  // Opening takes the context over, freeing it on failure.
  AVFormatContext* opened = fresh.release();
  const int ret = OpenMediaInput(&opened, ToFFmpegName(fileName), forced, &params);
  av_dict_free(&params);
  if (ret < 0) {
    error = fileName + ": " + MediaErrorText(ret);
    return nullptr;
  }
  return MediaInputPtr(opened);
}

// With a program id, only that program's streams are read; false when the input has
// no such program.
bool KeepOnlyProgram(AVFormatContext* ic, int programId) {
  if (programId == 0) return true;
  bool found = false;
  for (unsigned i = 0; i < ic->nb_streams; i++) ic->streams[i]->discard = AVDISCARD_ALL;
  for (unsigned p = 0; p < ic->nb_programs; p++) {
    AVProgram* program = ic->programs[p];
    if (program->id != programId) continue;
    found = true;
    for (unsigned k = 0; k < program->nb_stream_indexes; k++)
      ic->streams[program->stream_index[k]]->discard = AVDISCARD_DEFAULT;
  }
  return found;
}

// The upright picture of an input's video stream, as the outputs plan with it.
struct TVideoInputFacts {
  bool found = false;
  double aspect = 0;
  int width = 0, height = 0;
};

// What one stream of a newly opened input is, and what it sets in the options: the
// upright picture size, aspect, pixel format and frame rate of a video stream, the
// sound format of an audio stream; the stream kinds the options disable are
// discarded. video receives the facts of a video stream.
TInputStream DescribeStream(TOptionState& options, AVStream* st, int fileIndex, int index, const void* logOwner,
                            TVideoInputFacts& video) {
  auto& log = TEngineLogger::Instance();
  AVCodecParameters* par = st->codecpar;
  TInputStream ist;
  ist.file = fileIndex;
  ist.index = index;
  ist.st = st;
  switch (par->codec_type) {
    case AVMEDIA_TYPE_VIDEO: {
      // Everything after the decoder sees the upright picture, so the sizes the
      // outputs are planned with are the upright ones.
      ist.orientation = StreamDisplayOrientation(st);
      ist.autorotate = !options.NoAutoRotate;
      ist.picture = std::make_unique<TSourcePicture>(
          PlanSourcePicture(ist.orientation, ist.autorotate,
                            options.NoToneMap ? AVCOL_TRC_UNSPECIFIED : par->color_trc));
      const TSourcePicturePlan& plan = ist.picture->Plan();
      const int width = plan.Width(par->width, par->height);
      const int height = plan.Height(par->width, par->height);
      options.FrameWidth = width;
      options.FrameHeight = height;
      AVRational sar = plan.SampleAspect(st->sample_aspect_ratio.num ? st->sample_aspect_ratio
                                                                     : par->sample_aspect_ratio);
      if (sar.num && height) options.FrameAspectRatio = av_q2d(sar) * width / height;
      if (options.FrameAspectRatio == 0.0) options.FrameAspectRatio = 4.0 / 3.0;
      options.PixelFormat = par->format < 0 ? AVPixelFormat(0) : plan.Format(AVPixelFormat(par->format));
      AVRational real = st->r_frame_rate;
      AVRational average = st->avg_frame_rate;
      if (real.num && average.num && av_cmp_q(real, average) != 0 && options.Verbose >= 0)
        log.LogFormat(logOwner, llInfo,
                      "Seems stream %d codec frame rate differs from container frame rate: %2.2f (%d/%d) -> "
                      "%2.2f (%d/%d)",
                      index, av_q2d(average), average.num, average.den, av_q2d(real), real.num, real.den);
      if (real.num > 0 && real.den > 0) options.FrameRate = real;
      if (options.VideoDisable)
        st->discard = AVDISCARD_ALL;
      else if (options.VideoDiscard)
        st->discard = AVDiscard(options.VideoDiscard);
      video = {true, options.FrameAspectRatio, width, height};
      break;
    }
    case AVMEDIA_TYPE_AUDIO:
      options.AudioChannelLayout =
          par->ch_layout.order == AV_CHANNEL_ORDER_NATIVE ? par->ch_layout.u.mask : 0;
      options.AudioChannels = par->ch_layout.nb_channels;
      options.AudioSampleRate = par->sample_rate;
      options.AudioSampleFormat = AVSampleFormat(par->format);
      if (options.AudioDisable) st->discard = AVDISCARD_ALL;
      break;
    case AVMEDIA_TYPE_DATA:
      break;
    case AVMEDIA_TYPE_SUBTITLE:
      if (options.SubtitleDisable) st->discard = AVDISCARD_ALL;
      break;
    case AVMEDIA_TYPE_ATTACHMENT:
    case AVMEDIA_TYPE_UNKNOWN:
      break;
    default:
      throw MediaException("invalid codec_type");
  }
  return ist;
}

}  // namespace

bool TCustomTranscoder::OpenInput(const std::string& fileName) {
  auto& log = TEngineLogger::Instance();
  if (int(inputs_.size()) >= kMaxFiles) {
    errorText_ = Format("max input files %d reached", kMaxFiles);
    return false;
  }
  const AVInputFormat* forced = TakeForcedFormat(options_);
  TNamedDecoders decoders;
  if (!FindNamedDecoders(options_, decoders, errorText_)) return false;
  MediaInputPtr input = OpenDemuxer(options_, fileName, forced, errorText_);
  if (!input) return false;
  AVFormatContext* ic = input.get();
  const int programId = options_.ProgramId;
  if (!KeepOnlyProgram(ic, programId)) {
    errorText_ = "Specified program id not found";
    return false;
  }
  options_.ProgramId = 0;

  // Stream parameters, under the process-wide codec lock.
  int ret;
  {
    std::lock_guard lock(CodecLock());
    ret = avformat_find_stream_info(ic, nullptr);
  }
  if (ret < 0 && options_.Verbose >= 0) {
    errorText_ = Format("%s: could not find codec parameters", fileName.c_str());
    log.Log(this, llVerbose, errorText_);
    return false;
  }

  // Seek to the start time.
  const int64_t startTime = options_.StartTime;
  int64_t seekTarget = options_.StartTime;
  if (ic->start_time != AV_NOPTS_VALUE) seekTarget += ic->start_time;
  const bool seeked = options_.StartTime != 0;
  if (seeked && av_seek_frame(ic, -1, seekTarget, AVSEEK_FLAG_BACKWARD) < 0 && options_.Verbose > 0)
    log.LogFormat(this, llVerbose, "%s: could not seek to position %0.3f", fileName.c_str(),
                  double(seekTarget) / AV_TIME_BASE);
  options_.StartTime = 0;

  const int fileIndex = int(inputs_.size());
  TInputFile file;
  file.name = fileName;
  file.firstStream = int(ist_.size());
  file.streamCount = int(ic->nb_streams);
  file.seeked = seeked;
  file.seekTarget = seekTarget;
  file.loop = options_.LoopInput;
  file.tsScale = options_.TsScale[size_t(fileIndex)];
  std::vector<TInputStream> streams;
  for (unsigned i = 0; i < ic->nb_streams; i++) {
    TVideoInputFacts video;
    TInputStream ist = DescribeStream(options_, ic->streams[i], fileIndex, int(i), this, video);
    if (video.found) {
      inputFrameAspect_ = video.aspect;
      inputFrameWidth_ = video.width;
      inputFrameHeight_ = video.height;
    }
    const AVMediaType type = ic->streams[i]->codecpar->codec_type;
    ist.namedDecoder = type == AVMEDIA_TYPE_VIDEO      ? decoders.video
                       : type == AVMEDIA_TYPE_AUDIO    ? decoders.audio
                       : type == AVMEDIA_TYPE_SUBTITLE ? decoders.subtitle
                                                       : nullptr;
    if (programId != 0 && ist.st->discard == AVDISCARD_ALL) ist.inProgram = false;
    streams.push_back(std::move(ist));
  }
  // The stream each media type would pick first counts as the one with most frames.
  for (auto& ist : streams) {
    AVMediaType type = ist.st->codecpar->codec_type;
    int best = av_find_best_stream(ic, type, -1, -1, nullptr, 0);
    ist.framesRead = ist.index == best ? INT32_MAX : int(std::min<int64_t>(ist.st->nb_frames, INT32_MAX - 1));
  }

  // Total duration: what is left of the input after the start time.
  if (ic->duration != AV_NOPTS_VALUE) {
    int64_t left = std::max<int64_t>(0, ic->duration - startTime);
    if (left > totalDuration_) totalDuration_ = left;
  }
  // Store the input with its time-stamp offset and describe it in the log.
  file.ctx = std::move(input);
  file.tsOffset = options_.CopyTs ? options_.InputTsOffset : options_.InputTsOffset - seekTarget;
  inputs_.push_back(std::move(file));
  for (auto& ist : streams) ist_.push_back(std::move(ist));
  if (options_.Verbose >= 0) av_dump_format(ic, fileIndex, fileName.c_str(), 0);
  // These options belonged to this input.
  options_.VideoChannel = 0;
  options_.NoAutoRotate = false;
  options_.NoToneMap = false;
  options_.VideoCodecName.clear();
  options_.AudioCodecName.clear();
  options_.SubtitleCodecName.clear();
  return true;
}

}  // namespace vemaro
