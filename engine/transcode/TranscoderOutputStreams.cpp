// Creating the streams of an output file from the current options.
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine/options/OptionCodecLookup.h"
#include "engine/transcode/SubtitleFormats.h"
#include "engine/transcode/Transcoder.h"
#include "engine/transcode/TranscoderTexts.h"
#include "engine/core/EngineLogger.h"
#include "engine/core/MediaException.h"

extern "C" {
#include <libavcodec/dv_profile.h>
#include <libavutil/opt.h>
}

namespace vemaro {

namespace {

// The encoder the format proposes for a file name and media type.
const AVCodec* GuessedEncoder(AVFormatContext* oc, AVMediaType type) {
  // oc->url lets the format choose the codec from the file name.
  AVCodecID id = av_guess_codec(oc->oformat, nullptr, oc->url, nullptr, type);
  return id == AV_CODEC_ID_NONE ? nullptr : avcodec_find_encoder(id);
}

// Finds the named encoder (or, without a name, the one the format proposes) and
// creates the stream's encoder context with its type, codec id and tag.
AVCodecContext* NewEncoderContext(TOutputStream& ost, AVFormatContext* oc, AVMediaType type,
                                  const std::string& codecName, int strictness, uint32_t tag) {
  // A name that finds no encoder, or a format with no guess, leaves codec null; the context is
  // still allocated for it.
  const AVCodec* codec =
      codecName.empty() ? GuessedEncoder(oc, type) : FindCodecByName(codecName, type, true, strictness);
  ost.encoder = codec;
  ost.enc.reset(avcodec_alloc_context3(codec));
  if (!ost.enc) throw MediaException("Could not alloc stream");
  AVCodecContext* enc = ost.enc.get();
  enc->codec_type = type;
  // With no encoder, the codec id still comes from the format's guess, so the stream has one.
  enc->codec_id = codec ? codec->id : av_guess_codec(oc->oformat, nullptr, oc->url, nullptr, type);
  enc->codec_tag = tag;
  return enc;
}

// "start,end,q/start,end,q/...": q > 0 a quantiser, q <= 0 a quality factor -q/100.
void ParseRcOverride(AVCodecContext* enc, const std::string& text) {
  if (text.empty()) return;
  std::vector<RcOverride> items;
  const char* p = text.c_str();
  while (*p) {
    int start, end, q;
    // The first item that lacks three integers throws; items read before it are not stored.
    if (std::sscanf(p, "%d,%d,%d", &start, &end, &q) != 3) throw MediaException("error parsing rc_override");
    RcOverride o{};
    o.start_frame = start;
    o.end_frame = end;
    // For example, "0,99,5/100,199,-80" gives frames 0–99 quantiser 5, and frames 100–199 qscale 0
    // with quality factor 0.8.
    if (q > 0) {
      o.qscale = q;
      o.quality_factor = 1.0f;
    } else {
      o.qscale = 0;
      o.quality_factor = -q / 100.0f;
    }
    items.push_back(o);
    // Parsing goes on after the next '/'; with none, the list ends.
    p = std::strchr(p, '/');
    if (!p) break;
    p++;
  }
  // Allocated with av_malloc, so the codec context can release it with itself.
  enc->rc_override = static_cast<RcOverride*>(av_malloc_array(items.size(), sizeof(RcOverride)));
  if (!enc->rc_override) throw MediaException("Out of memory");
  std::copy(items.begin(), items.end(), enc->rc_override);
  enc->rc_override_count = int(items.size());
}

uint16_t* CopyMatrix(const std::vector<uint16_t>& m) {
  // Only 64-entry (8x8) matrices are copied; any other size gives null, leaving the encoder's
  // default.
  if (m.size() != 64) return nullptr;
  auto* out = static_cast<uint16_t*>(av_malloc(64 * sizeof(uint16_t)));
  if (out) std::copy(m.begin(), m.end(), out);
  return out;
}

// sample aspect = frame aspect * height / width (3/4 when the size is unknown).
AVRational SampleAspect(double frameAspect, int width, int height) {
  // For 16/9 at 720x576: 16/9 * 576/720 = 1.4222, which av_d2q (limit 255) gives as 64/45. An
  // unknown size with 4/3 gives 1.
  double sar = width > 0 && height > 0 ? frameAspect * height / width : frameAspect * 3.0 / 4.0;
  return av_d2q(sar, 255);
}

}  // namespace

// Adds a stream of the given type to output file fileIndex and records it in ost_. The type's
// setup reads options_ and clears the per-stream options for the next stream. listedSource records
// the input stream the caller chose.
void TCustomTranscoder::CreateOutputStream(int fileIndex, AVMediaType type, int listedSource) {
  AVFormatContext* oc = outputs_[size_t(fileIndex)].ctx.get();
  AVStream* st = avformat_new_stream(oc, nullptr);
  if (!st) throw MediaException("Could not alloc stream");
  // A stream id set in the options for this index replaces the one the new stream got.
  auto id = options_.StreamIds.find(int(st->index));
  if (id != options_.StreamIds.end()) st->id = id->second;
  TOutputStream ost;
  ost.file = fileIndex;
  ost.index = st->index;
  ost.st = st;
  ost.type = type;
  ost.listedSource = listedSource;
  // On failure the stream stays in the (unwritten) context; the caller fails the output.
  if (type == AVMEDIA_TYPE_VIDEO)
    CreateVideoStream(ost, oc);
  else if (type == AVMEDIA_TYPE_AUDIO)
    CreateAudioStream(ost, oc);
  else
    CreateSubtitleStream(ost, oc);
  // ost_ gains the record only after the kind's setup succeeded.
  ost_.push_back(std::move(ost));
}

// Adds a subtitle stream for input record source as PlanSubtitle decides for this container:
// copied, encoded with the planned encoder, or left out with a warning.
void TCustomTranscoder::CreateSubtitleFor(int fileIndex, int source) {
  const AVStream* in = ist_[size_t(source)].st;
  const AVOutputFormat* format = outputs_[size_t(fileIndex)].ctx->oformat;
  const TSubtitlePlan plan = PlanSubtitle(format, in->codecpar->codec_id);
  if (plan.way == TSubtitleWay::LeaveOut) {
    TEngineLogger::Instance().LogFormat(this, llWarning, "Subtitle stream #%d.%d (%s) left out: the %s format cannot hold it",
                                        ist_[size_t(source)].file, ist_[size_t(source)].index,
                                        avcodec_get_name(in->codecpar->codec_id), format->name);
    return;
  }
  // The plan goes through the options because CreateSubtitleStream reads them and then clears
  // them.
  options_.SubtitleStreamCopy = plan.way == TSubtitleWay::Copy;
  options_.SubtitleCodecName = plan.encoder ? plan.encoder->name : "";
  CreateOutputStream(fileIndex, AVMEDIA_TYPE_SUBTITLE, source);
}

// Maps a file/stream pair to an index into ist_ through the file's firstStream. It throws unless
// the pair names an existing picture (non-text) subtitle stream.
int TCustomTranscoder::BurnSourceRecord(const TSourceStream& s) const {
  if (s.File < 0 || s.File >= int(inputs_.size()) || s.Stream < 0 || s.Stream >= inputs_[size_t(s.File)].streamCount)
    throw MediaException(Format("Could not find input stream #%d.%d", s.File, s.Stream));
  const int record = inputs_[size_t(s.File)].firstStream + s.Stream;
  const AVCodecParameters* par = ist_[size_t(record)].st->codecpar;
  if (par->codec_type != AVMEDIA_TYPE_SUBTITLE || IsTextSubtitle(par->codec_id))
    throw MediaException(
        Format("Input stream #%d.%d holds no picture subtitles to draw into the video", s.File, s.Stream));
  return record;
}

// Creates streams for the listed input streams in list order: the first video stream only, every
// audio stream, and every subtitle stream unless subtitles are disabled.
void TCustomTranscoder::CreateListedStreams(int fileIndex, bool takesVideo, bool takesAudio) {
  auto& o = options_;
  // Taking the list out of the options makes it apply to this output only.
  const std::vector<TSourceStream> listed = std::move(o.SourceStreams);
  o.SourceStreams.clear();
  // Creating a stream clears its kind's settings; every listed audio stream gets them.
  const std::string audioCodec = o.AudioCodecName, audioLanguage = o.AudioLanguage;
  const bool audioCopy = o.AudioStreamCopy;
  const std::vector<std::string> audioFilters = o.AudioBitstreamFilters;
  bool videoDone = false;
  for (const TSourceStream& s : listed) {
    if (s.File < 0 || s.File >= int(inputs_.size()) || s.Stream < 0 || s.Stream >= inputs_[size_t(s.File)].streamCount)
      throw MediaException(Format("Could not find input stream #%d.%d", s.File, s.Stream));
    const int record = inputs_[size_t(s.File)].firstStream + s.Stream;
    switch (ist_[size_t(record)].st->codecpar->codec_type) {
      case AVMEDIA_TYPE_VIDEO:
        // One picture stream: the filters, hooks and previews serve one.
        if (!takesVideo || videoDone) break;
        CreateOutputStream(fileIndex, AVMEDIA_TYPE_VIDEO, record);
        videoDone = true;
        break;
      case AVMEDIA_TYPE_AUDIO:
        if (!takesAudio) break;
        // Restored before each audio stream because CreateAudioStream clears them.
        o.AudioCodecName = audioCodec;
        o.AudioLanguage = audioLanguage;
        o.AudioStreamCopy = audioCopy;
        o.AudioBitstreamFilters = audioFilters;
        CreateOutputStream(fileIndex, AVMEDIA_TYPE_AUDIO, record);
        break;
      case AVMEDIA_TYPE_SUBTITLE:
        // Subtitles follow PlanSubtitle, not takesVideo or takesAudio.
        if (!o.SubtitleDisable) CreateSubtitleFor(fileIndex, record);
        break;
      default:
        throw MediaException(Format("Input stream #%d.%d is neither video, audio nor subtitles", s.File, s.Stream));
    }
  }
}

namespace {

// The pixel format an encoder is opened with: the requested (or source) format when
// the encoder takes it, else the encoder's first. Motion JPEG at normal strictness
// takes only full-range YUV, so the limited-range formats move to their full-range
// twins; DV takes exactly the format of the DV profile that fits size and rate.
AVPixelFormat EncoderPixelFormat(const AVCodec* codec, AVPixelFormat format, int strictness, int width, int height,
                                 AVRational rate) {
  // Without a format list the requested format is kept as given.
  if (!codec || !codec->pix_fmts) return format;
  if (codec->id == AV_CODEC_ID_MJPEG) {
    // Below normal strictness, limited-range 4:2:0 and 4:2:2 are accepted as they are.
    if (strictness < FF_COMPLIANCE_NORMAL && (format == AV_PIX_FMT_YUV420P || format == AV_PIX_FMT_YUV422P))
      return format;
    if (format == AV_PIX_FMT_YUV420P) format = AV_PIX_FMT_YUVJ420P;
    if (format == AV_PIX_FMT_YUV422P) format = AV_PIX_FMT_YUVJ422P;
    if (format == AV_PIX_FMT_YUV444P) format = AV_PIX_FMT_YUVJ444P;
  }
  // A format that fits no DV profile for this size and rate is replaced by the encoder's first
  // format that does.
  if (codec->id == AV_CODEC_ID_DVVIDEO && !av_dv_codec_profile2(width, height, format, rate)) {
    for (const AVPixelFormat* p = codec->pix_fmts; *p != AV_PIX_FMT_NONE; p++)
      if (av_dv_codec_profile2(width, height, *p, rate)) return *p;
  }
  // A requested format the encoder lacks gives its first listed one.
  for (const AVPixelFormat* p = codec->pix_fmts; *p != AV_PIX_FMT_NONE; p++)
    if (*p == format) return format;
  return codec->pix_fmts[0];
}

}  // namespace

// Sets up a video stream from options_, either as a copy or with an encoder context (rate, size,
// pixel format, quality, pass flags), then burn-in and language. Afterwards it clears the video
// options that belong to one stream.
void TCustomTranscoder::CreateVideoStream(TOutputStream& ost, AVFormatContext* oc) {
  AVStream* st = ost.st;
  auto& o = options_;
  st->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
  st->codecpar->codec_tag = o.VideoCodecTag;
  ost.bitstreamFilterNames = o.VideoBitstreamFilters;
  o.VideoBitstreamFilters.clear();
  // Explicit only when an aspect is given and differs from the input's.
  ost.aspectExplicit = o.FrameAspectRatio != 0.0 && o.FrameAspectRatio != inputFrameAspect_;
  double frameAspect = o.FrameAspectRatio != 0.0 ? o.FrameAspectRatio : 4.0 / 3.0;
  if (o.VideoStreamCopy) {
    ost.copy = true;
    ost.sampleAspect = SampleAspect(frameAspect, o.FrameWidth, o.FrameHeight);
  } else {
    // 25 fps when no valid rate is given.
    AVRational rate = o.FrameRate.num > 0 && o.FrameRate.den > 0 ? o.FrameRate : AVRational{25, 1};
    AVCodecContext* enc = NewEncoderContext(ost, oc, AVMEDIA_TYPE_VIDEO, o.VideoCodecName,
                                            o.Generic.Strictness(AVMEDIA_TYPE_VIDEO), o.VideoCodecTag);
    const AVCodec* codec = ost.encoder;
    // The global-header bit is added to the encoder's own flags, after the options: put
    // into the options' "flags", it would replace the encoder's default flags as a whole
    // (x264's closed GOPs among them).
    o.Generic.ApplyToCodecContext(enc, AVMEDIA_TYPE_VIDEO, true);
    // VideoGlobalHeader bit 1 forces global headers and 0 follows the muxer; bit 2 adds local
    // headers, so 3 sets both.
    if ((o.VideoGlobalHeader & 1) || (o.VideoGlobalHeader == 0 && (oc->oformat->flags & AVFMT_GLOBALHEADER)))
      enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (o.VideoGlobalHeader & 2) enc->flags2 |= AV_CODEC_FLAG2_LOCAL_HEADER;
    // An encoder with a fixed rate list gets the nearest rate unless ForceFps: 24 among 24000/1001
    // and 25 becomes 24000/1001.
    if (codec && codec->supported_framerates && !o.ForceFps)
      rate = codec->supported_framerates[av_find_nearest_q_idx(rate, codec->supported_framerates)];
    enc->framerate = rate;
    // One tick per frame: 25 fps gives 1/25.
    enc->time_base = av_inv_q(rate);
    enc->width = o.FrameWidth;
    enc->height = o.FrameHeight;
    ost.userFilters = o.VideoFilters;
    ost.deinterlace = o.Deinterlace;
    ost.sampleAspect = SampleAspect(frameAspect, o.FrameWidth, o.FrameHeight);
    ost.cropTop = o.CropTop;
    ost.cropBottom = o.CropBottom;
    ost.cropLeft = o.CropLeft;
    ost.cropRight = o.CropRight;
    // Strictness is read from enc after the options were applied, so one set there counts.
    enc->pix_fmt = EncoderPixelFormat(codec, o.PixelFormat, enc->strict_std_compliance, o.FrameWidth,
                                      o.FrameHeight, rate);
    // gop_size 0 makes every frame intra.
    if (o.IntraOnly) enc->gop_size = 0;
    if (o.VideoQScale != 0.0f || o.SameQuality) {
      enc->flags |= AV_CODEC_FLAG_QSCALE;
      // A qscale of 4 gives global_quality 118 * 4 = 472; SameQuality without a qscale gives 0.
      enc->global_quality = int(FF_QP2LAMBDA * o.VideoQScale);
    }
    if (!o.IntraMatrix.empty()) enc->intra_matrix = CopyMatrix(o.IntraMatrix);
    if (!o.InterMatrix.empty()) enc->inter_matrix = CopyMatrix(o.InterMatrix);
    ParseRcOverride(enc, o.RcOverride);
    // An unset initial occupancy becomes three quarters of the buffer: 2000000 gives 1500000.
    if (!enc->rc_initial_buffer_occupancy) enc->rc_initial_buffer_occupancy = int(enc->rc_buffer_size * 3LL / 4);
    // Stored as an offset from 8 bits: 10 gives 2.
    enc->intra_dc_precision = o.IntraDcPrecision - 8;
    if (o.DoPsnr) enc->flags |= AV_CODEC_FLAG_PSNR;
    if (o.PassNumber == 1) enc->flags |= AV_CODEC_FLAG_PASS1;
    if (o.PassNumber == 2) enc->flags |= AV_CODEC_FLAG_PASS2;
  }
  // The burn source is checked before the copy case is refused.
  if (o.BurnSubtitles.File >= 0) {
    ost.burnSource = BurnSourceRecord(o.BurnSubtitles);
    if (ost.copy) throw MediaException("-vcodec copy and burnt-in subtitles are incompatible (frames are not decoded)");
    ost.burn = std::make_unique<TSubtitleOverlay>(o.BurnForcedOnly);
  }
  // Burn-in settings apply to one video stream only.
  o.BurnSubtitles = {-1, -1};
  o.BurnForcedOnly = false;
  if (!o.VideoLanguage.empty()) av_dict_set(&st->metadata, "language", o.VideoLanguage.c_str(), 0);
  o.VideoLanguage.clear();
  o.VideoDisable = false;
  o.VideoCodecName.clear();
  o.VideoStreamCopy = false;
  o.PixelFormat = AV_PIX_FMT_NONE;
}

// Sets up an audio stream, either as a copy or with an encoder context whose layout, sample format
// and rate are fitted to the encoder. Delay, loudness and language are set either way, and the
// per-stream audio options are then cleared.
void TCustomTranscoder::CreateAudioStream(TOutputStream& ost, AVFormatContext* oc) {
  AVStream* st = ost.st;
  auto& o = options_;
  auto& log = TEngineLogger::Instance();
  st->codecpar->codec_type = AVMEDIA_TYPE_AUDIO;
  st->codecpar->codec_tag = o.AudioCodecTag;
  ost.bitstreamFilterNames = o.AudioBitstreamFilters;
  o.AudioBitstreamFilters.clear();
  if (o.AudioStreamCopy) {
    ost.copy = true;
  } else {
    AVCodecContext* enc = NewEncoderContext(ost, oc, AVMEDIA_TYPE_AUDIO, o.AudioCodecName,
                                            o.Generic.Strictness(AVMEDIA_TYPE_AUDIO), o.AudioCodecTag);
    const AVCodec* codec = ost.encoder;
    o.Generic.ApplyToCodecContext(enc, AVMEDIA_TYPE_AUDIO, true);
    if (oc->oformat->flags & AVFMT_GLOBALHEADER) enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    // Values of -99999 and below mean no quality was given.
    if (o.AudioQScale > -99999.0f) {
      enc->flags |= AV_CODEC_FLAG_QSCALE;
      enc->global_quality = int(FF_QP2LAMBDA * o.AudioQScale);
    }
    int channels = o.AudioChannels > 0 ? o.AudioChannels : 2;
    av_channel_layout_uninit(&enc->ch_layout);
    AVChannelLayout requested{};
    // The layout mask is used only when its bit count matches the channel count; otherwise the
    // default layout for that count is used.
    if (o.AudioChannelLayout && av_popcount64(o.AudioChannelLayout) == channels)
      av_channel_layout_from_mask(&requested, o.AudioChannelLayout);
    else
      av_channel_layout_default(&requested, channels);
    if (codec && codec->ch_layouts) {
      // A layout the encoder cannot write becomes one it can with the same count.
      const AVChannelLayout* chosen = nullptr;
      // An exact match wins, then the first layout with the same count, then the encoder's first.
      for (const AVChannelLayout* l = codec->ch_layouts; l->nb_channels; l++) {
        if (!av_channel_layout_compare(l, &requested)) {
          chosen = l;
          break;
        }
        if (!chosen && l->nb_channels == channels) chosen = l;
      }
      if (!chosen) chosen = codec->ch_layouts;
      av_channel_layout_copy(&enc->ch_layout, chosen);
      av_channel_layout_uninit(&requested);
    } else {
      // requested's ownership passes to enc, so it is not uninitialised here.
      enc->ch_layout = requested;
    }
    AVSampleFormat format = o.AudioSampleFormat;
    if (codec && codec->sample_fmts) {
      bool listed = false;
      for (const AVSampleFormat* p = codec->sample_fmts; *p != AV_SAMPLE_FMT_NONE; p++) listed |= *p == format;
      if (!listed) format = codec->sample_fmts[0];
    }
    enc->sample_fmt = format;
    int rate = o.AudioSampleRate > 0 ? o.AudioSampleRate : 44100;
    if (codec && codec->supported_samplerates) {
      int best = codec->supported_samplerates[0];
      // Nearest rate, earlier one on ties: 44100 among 48000 and 32000 gives 48000 (3900 against
      // 12100 away).
      for (const int* r = codec->supported_samplerates; *r; r++)
        if (std::abs(*r - rate) < std::abs(best - rate)) best = *r;
      if (best != rate) {
        log.LogFormat(this, llWarning, "Requested sampling rate unsupported using closest supported (%d)", best);
        rate = best;
      }
    }
    enc->sample_rate = rate;
    // One tick per sample.
    enc->time_base = AVRational{1, rate};
  }
  // Milliseconds to microseconds: 40 gives 40000.
  ost.audioDelay = int64_t(o.AudioDelayMs) * 1000;
  ost.loudnessTarget = o.LoudnessTarget;
  if (!o.AudioLanguage.empty()) av_dict_set(&st->metadata, "language", o.AudioLanguage.c_str(), 0);
  o.AudioLanguage.clear();
  o.AudioDisable = false;
  o.AudioCodecName.clear();
  o.AudioStreamCopy = false;
}

// Sets up a subtitle stream, copied or with an encoder context, then sets its language and clears
// the per-stream subtitle options.
void TCustomTranscoder::CreateSubtitleStream(TOutputStream& ost, AVFormatContext* oc) {
  AVStream* st = ost.st;
  auto& o = options_;
  st->codecpar->codec_type = AVMEDIA_TYPE_SUBTITLE;
  st->codecpar->codec_tag = o.SubtitleCodecTag;
  ost.bitstreamFilterNames = o.SubtitleBitstreamFilters;
  o.SubtitleBitstreamFilters.clear();
  if (o.SubtitleStreamCopy) {
    ost.copy = true;
  } else {
    AVCodecContext* enc = NewEncoderContext(ost, oc, AVMEDIA_TYPE_SUBTITLE, o.SubtitleCodecName,
                                            o.Generic.Strictness(AVMEDIA_TYPE_SUBTITLE), o.SubtitleCodecTag);
    o.Generic.ApplyToCodecContext(enc, AVMEDIA_TYPE_SUBTITLE, true);
  }
  if (!o.SubtitleLanguage.empty()) av_dict_set(&st->metadata, "language", o.SubtitleLanguage.c_str(), 0);
  o.SubtitleLanguage.clear();
  o.SubtitleDisable = false;
  o.SubtitleCodecName.clear();
  o.SubtitleStreamCopy = false;
}

}  // namespace vemaro
