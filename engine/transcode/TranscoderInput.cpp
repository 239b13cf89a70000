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

}  // namespace

bool TCustomTranscoder::OpenInput(const std::string& fileName) {
  auto& log = TEngineLogger::Instance();
  if (int(inputs_.size()) >= kMaxFiles) {
    errorText_ = Format("max input files %d reached", kMaxFiles);
    return false;
  }
  // 1. The forced demuxer, used by this input only.
  const AVInputFormat* forced = nullptr;
  if (!options_.ForcedFormat.empty()) {
    forced = av_find_input_format(options_.ForcedFormat.c_str());
    if (!forced) throw MediaException(Format("Unknown input format: \"%s\"", options_.ForcedFormat.c_str()));
    options_.ForcedFormat.clear();
  }
  // 2-3. The context with the demuxer parameters and the format-level options (an
  // unopened context is freed like an output's).
  OutputFormatPtr fresh(avformat_alloc_context());
  if (!fresh) throw MediaException("avformat_alloc_context failed");
  options_.Generic.ApplyToFormatContext(fresh.get(), false);
  AVDictionary* params = options_.Generic.PrivateFormatOptions();
  av_dict_set_int(&params, "sample_rate", options_.AudioSampleRate, 0);
  av_dict_set_int(&params, "channels", options_.AudioChannels, 0);
  if (options_.FrameRate.num > 0 && options_.FrameRate.den > 0)
    av_dict_set(&params, "framerate", Format("%d/%d", options_.FrameRate.num, options_.FrameRate.den).c_str(), 0);
  if (options_.FrameWidth > 0 && options_.FrameHeight > 0)
    av_dict_set(&params, "video_size", Format("%dx%d", options_.FrameWidth, options_.FrameHeight).c_str(), 0);
  if (options_.PixelFormat != AV_PIX_FMT_NONE)
    av_dict_set(&params, "pixel_format", av_get_pix_fmt_name(options_.PixelFormat), 0);
  if (options_.VideoChannel) av_dict_set_int(&params, "channel", options_.VideoChannel, 0);
  if (!options_.VideoStandard.empty()) av_dict_set(&params, "standard", options_.VideoStandard.c_str(), 0);

  // 4. Decoders chosen by name.
  std::string lookupError;
  const AVCodec* videoDecoder = NamedDecoder(options_.VideoCodecName, AVMEDIA_TYPE_VIDEO,
                                             options_.Generic.Strictness(AVMEDIA_TYPE_VIDEO), lookupError);
  const AVCodec* audioDecoder = nullptr;
  const AVCodec* subtitleDecoder = nullptr;
  if (lookupError.empty())
    audioDecoder = NamedDecoder(options_.AudioCodecName, AVMEDIA_TYPE_AUDIO,
                                options_.Generic.Strictness(AVMEDIA_TYPE_AUDIO), lookupError);
  if (lookupError.empty())
    subtitleDecoder = NamedDecoder(options_.SubtitleCodecName, AVMEDIA_TYPE_SUBTITLE,
                                   options_.Generic.Strictness(AVMEDIA_TYPE_SUBTITLE), lookupError);
  if (!lookupError.empty()) {
    av_dict_free(&params);
    errorText_ = lookupError;
    return false;
  }

  // 5-6. Open the file (which takes the context over, freeing it on failure).
  fresh->flags |= AVFMT_FLAG_NONBLOCK;
  if (options_.PgmYuv) {
    fresh->video_codec_id = AV_CODEC_ID_PGMYUV;
    options_.PgmYuv = false;
  }
  AVFormatContext* opened = fresh.release();
  int ret = OpenMediaInput(&opened, ToFFmpegName(fileName), forced, &params);
  av_dict_free(&params);
  if (ret < 0) {
    errorText_ = fileName + ": " + MediaErrorText(ret);
    return false;
  }
  MediaInputPtr input(opened);
  AVFormatContext* ic = input.get();

  // 7. Program filter.
  if (options_.ProgramId != 0) {
    bool found = false;
    for (unsigned i = 0; i < ic->nb_streams; i++) ic->streams[i]->discard = AVDISCARD_ALL;
    for (unsigned p = 0; p < ic->nb_programs; p++) {
      AVProgram* program = ic->programs[p];
      if (program->id != options_.ProgramId) continue;
      found = true;
      for (unsigned k = 0; k < program->nb_stream_indexes; k++)
        ic->streams[program->stream_index[k]]->discard = AVDISCARD_DEFAULT;
    }
    if (!found) {
      errorText_ = "Specified program id not found";
      return false;
    }
  }
  int programId = options_.ProgramId;
  options_.ProgramId = 0;

  // 9. Stream parameters, under the process-wide codec lock.
  {
    std::lock_guard lock(CodecLock());
    ret = avformat_find_stream_info(ic, nullptr);
  }
  if (ret < 0 && options_.Verbose >= 0) {
    errorText_ = Format("%s: could not find codec parameters", fileName.c_str());
    log.Log(this, llVerbose, errorText_);
    return false;
  }

  // 10. Seek to the start time.
  int64_t startTime = options_.StartTime;
  int64_t seekTarget = options_.StartTime;
  if (ic->start_time != AV_NOPTS_VALUE) seekTarget += ic->start_time;
  bool seeked = false;
  if (options_.StartTime != 0) {
    seeked = true;
    if (av_seek_frame(ic, -1, seekTarget, AVSEEK_FLAG_BACKWARD) < 0 && options_.Verbose > 0)
      log.LogFormat(this, llVerbose, "%s: could not seek to position %0.3f", fileName.c_str(),
                    double(seekTarget) / AV_TIME_BASE);
  }
  options_.StartTime = 0;

  // 11. Per-stream options.
  int fileIndex = int(inputs_.size());
  TInputFile file;
  file.name = fileName;
  file.firstStream = int(ist_.size());
  file.streamCount = int(ic->nb_streams);
  file.seeked = seeked;
  file.loop = options_.LoopInput;
  file.tsScale = options_.TsScale[size_t(fileIndex)];
  std::vector<TInputStream> streams;
  for (unsigned i = 0; i < ic->nb_streams; i++) {
    AVStream* st = ic->streams[i];
    AVCodecParameters* par = st->codecpar;
    TInputStream ist;
    ist.file = fileIndex;
    ist.index = int(i);
    ist.st = st;
    switch (par->codec_type) {
      case AVMEDIA_TYPE_VIDEO: {
        // Everything after the decoder sees the upright picture, so the sizes the
        // outputs are planned with are the upright ones.
        ist.orientation = StreamDisplayOrientation(st);
        ist.autorotate = !options_.NoAutoRotate;
        ist.picture = std::make_unique<TSourcePicture>(
            PlanSourcePicture(ist.orientation, ist.autorotate,
                              options_.NoToneMap ? AVCOL_TRC_UNSPECIFIED : par->color_trc));
        const TSourcePicturePlan& plan = ist.picture->Plan();
        const int width = plan.Width(par->width, par->height);
        const int height = plan.Height(par->width, par->height);
        options_.FrameWidth = width;
        options_.FrameHeight = height;
        AVRational sar = plan.SampleAspect(st->sample_aspect_ratio.num ? st->sample_aspect_ratio
                                                                       : par->sample_aspect_ratio);
        if (sar.num && height) options_.FrameAspectRatio = av_q2d(sar) * width / height;
        if (options_.FrameAspectRatio == 0.0) options_.FrameAspectRatio = 4.0 / 3.0;
        options_.PixelFormat = par->format < 0 ? AVPixelFormat(0) : plan.Format(AVPixelFormat(par->format));
        AVRational real = st->r_frame_rate;
        AVRational average = st->avg_frame_rate;
        if (real.num && average.num && av_cmp_q(real, average) != 0 && options_.Verbose >= 0)
          log.LogFormat(this, llInfo,
                        "Seems stream %d codec frame rate differs from container frame rate: %2.2f (%d/%d) -> "
                        "%2.2f (%d/%d)",
                        int(i), av_q2d(average), average.num, average.den, av_q2d(real), real.num, real.den);
        if (real.num > 0 && real.den > 0) options_.FrameRate = real;
        ist.namedDecoder = videoDecoder;
        if (options_.VideoDisable)
          st->discard = AVDISCARD_ALL;
        else if (options_.VideoDiscard)
          st->discard = AVDiscard(options_.VideoDiscard);
        inputFrameAspect_ = options_.FrameAspectRatio;
        inputFrameWidth_ = width;
        inputFrameHeight_ = height;
        break;
      }
      case AVMEDIA_TYPE_AUDIO:
        options_.AudioChannelLayout =
            par->ch_layout.order == AV_CHANNEL_ORDER_NATIVE ? par->ch_layout.u.mask : 0;
        options_.AudioChannels = par->ch_layout.nb_channels;
        options_.AudioSampleRate = par->sample_rate;
        options_.AudioSampleFormat = AVSampleFormat(par->format);
        ist.namedDecoder = audioDecoder;
        if (options_.AudioDisable) st->discard = AVDISCARD_ALL;
        break;
      case AVMEDIA_TYPE_DATA:
        break;
      case AVMEDIA_TYPE_SUBTITLE:
        ist.namedDecoder = subtitleDecoder;
        if (options_.SubtitleDisable) st->discard = AVDISCARD_ALL;
        break;
      case AVMEDIA_TYPE_ATTACHMENT:
      case AVMEDIA_TYPE_UNKNOWN:
        break;
      default:
        throw MediaException("invalid codec_type");
    }
    if (programId != 0 && st->discard == AVDISCARD_ALL) ist.inProgram = false;
    streams.push_back(std::move(ist));
  }
  // The stream each media type would pick first counts as the one with most frames.
  for (auto& ist : streams) {
    AVMediaType type = ist.st->codecpar->codec_type;
    int best = av_find_best_stream(ic, type, -1, -1, nullptr, 0);
    ist.framesRead = ist.index == best ? INT32_MAX : int(std::min<int64_t>(ist.st->nb_frames, INT32_MAX - 1));
  }

  // 12. Total duration: what is left of the input after the start time.
  if (ic->duration != AV_NOPTS_VALUE) {
    int64_t left = std::max<int64_t>(0, ic->duration - startTime);
    if (left > totalDuration_) totalDuration_ = left;
  }
  // 13. Store the input with its time-stamp offset.
  file.ctx = std::move(input);
  file.tsOffset = options_.CopyTs ? options_.InputTsOffset : options_.InputTsOffset - seekTarget;
  inputs_.push_back(std::move(file));
  for (auto& ist : streams) ist_.push_back(std::move(ist));
  // 14. Describe it in the log.
  if (options_.Verbose >= 0) av_dump_format(ic, fileIndex, fileName.c_str(), 0);
  // 15. These options belonged to this input.
  options_.VideoChannel = 0;
  options_.NoAutoRotate = false;
  options_.NoToneMap = false;
  options_.VideoCodecName.clear();
  options_.AudioCodecName.clear();
  options_.SubtitleCodecName.clear();
  return true;
}

}  // namespace vemaro
