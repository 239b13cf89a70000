// Preparing a conversion: stream parameters, filter graphs, two-pass files, codec
// opening, metadata, chapters and headers.
#include <cstdio>
#include <cstring>

#include "engine/transcode/LoudnessMeasure.h"
#include "engine/transcode/Transcoder.h"
#include "engine/transcode/TranscoderTexts.h"
#include "engine/core/EngineLogger.h"
#include "engine/core/MediaErrors.h"
#include "engine/core/MediaException.h"
#include "engine/core/MediaLoader.h"
#include "engine/core/ThreadScheduling.h"

extern "C" {
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libavutil/time.h>
}

namespace vemaro {

// Runs the preparation steps in an order the later steps depend on. Streams are mapped before any
// parameters are set, because the copy and encode setup read ost.source. Encoders are opened
// before decoders, so a subtitle decoder opened early for its style header is skipped by
// OpenDecoders. Metadata maps and chapters are copied before the headers are written, so the
// muxers receive them.
void TCustomTranscoder::Prepare() {
  // Files are opened when the task is set up; a batch may run it much later.
  CheckFilesInPlace();
  // A single clock reading becomes the rate emulation start of every input stream, so all inputs
  // begin paced from the same instant.
  int64_t now = av_gettime_relative();
  for (auto& ist : ist_) ist.rateEmulationStart = now;
  MapStreams();
  // Runs after MapStreams, so a subtitle stream drawn into a video is marked used and is decoded
  // even when no output stream of its own takes it. OpenDecoders later opens a decoder for it.
  for (const auto& ost : ost_) {
    if (ost.burnSource < 0) continue;
    ist_[size_t(ost.burnSource)].used = true;
    ist_[size_t(ost.burnSource)].decodingNeeded = true;
  }
  for (size_t k = 0; k < ost_.size(); k++) {
    TOutputStream& ost = ost_[k];
    TInputStream& ist = ist_[size_t(ost.source)];
    // With AV_DICT_DONT_OVERWRITE, tags already set on the output stream win over the same keys
    // from the source.
    av_dict_copy(&ost.st->metadata, ist.st->metadata, AV_DICT_DONT_OVERWRITE);
    // The source's encoder name does not describe a stream we encode.
    if (!ost.copy) av_dict_set(&ost.st->metadata, "encoder", nullptr, 0);
    ost.st->disposition = ist.st->disposition;
    if (ost.copy) {
      SetCopyParameters(ost);
    } else {
      SetEncodeParameters(ost);
      // k is the output stream's position in ost_ and becomes the number in the pass log file
      // name.
      SetUpTwoPass(ost, int(k));
    }
  }
  // Must come after SetEncodeParameters and before OpenEncoders. It reads ost.copy and stores any
  // measured chain in ost.audioChain before the encoders are opened.
  PlanLoudness();
  OpenEncoders();
  OpenDecoders();
  for (auto& ist : ist_) {
    AVRational rate = ist.st->avg_frame_rate;
    int delay = ist.st->codecpar->video_delay;
    // Starts pts negative by the decoder's frame delay, in AV_TIME_BASE units. For example,
    // video_delay 2 at 25 fps gives -(2 × 1000000 / 25 + 0.5), truncated to -80000 µs. A zero or
    // unset frame rate gives 0.
    ist.pts = rate.num && rate.den ? -int64_t(double(delay) * AV_TIME_BASE / av_q2d(rate) + 0.5) : 0;
    if (ist.pts == 0) ist.pts = 0;  // no negative zero from rounding
    ist.nextPts = AV_NOPTS_VALUE;
    ist.isStart = true;
  }
  CopyMetadataMaps();
  CopyChapters();
  WriteHeaders();
  LogStreamMapping();
  // The frame and packet are allocated once here and reused by later steps. Failure of any one of
  // the three is reported as out of memory.
  decoded_ = MakeFrame();
  filtered_ = MakeFrame();
  encoded_ = MakePacket();
  if (!decoded_ || !filtered_ || !encoded_) throw MediaException("Out of memory");
}

// Handles each audio output stream that has a nonzero loudness target. It measures the stretch of
// the source that will be converted, and stores the resulting filter chain in ost.audioChain.
// Copied streams only get a warning. A failed or stopped measurement leaves the stream's audio
// unchanged.
void TCustomTranscoder::PlanLoudness() {
  auto& log = TEngineLogger::Instance();
  for (auto& ost : ost_) {
    if (ost.type != AVMEDIA_TYPE_AUDIO || ost.loudnessTarget == 0.0) continue;
    const TInputStream& ist = ist_[size_t(ost.source)];
    if (ost.copy) {
      log.LogFormat(this, llWarning, "Audio stream #%d.%d is copied: its loudness stays as it is", ist.file, ist.index);
      continue;
    }
    const TInputFile& file = inputs_[size_t(ist.file)];
    TLoudnessSource source;
    source.FileName = ToFFmpegName(file.name);
    source.Stream = ist.index;
    // The measured span starts at the seek target when the file was seeked, otherwise at 0. The
    // length is the recording time, or -1 when RecordingTime is INT64_MAX (no limit).
    source.Start = file.seeked ? file.seekTarget : 0;
    source.Length = options_.RecordingTime == INT64_MAX ? -1 : options_.RecordingTime;
    log.LogFormat(this, llInfo, "Measuring the loudness of stream #%d.%d", ist.file, ist.index);
    // The stop callback lets a long measurement end early when a stop is requested.
    const auto plan = vemaro::PlanLoudness(source, ost.loudnessTarget, [this] { return StopRequested(); });
    // An empty plan means either that a stop was requested or that there was nothing to measure.
    // The warning is only given in the second case.
    if (!plan) {
      if (!StopRequested())
        log.LogFormat(this, llWarning, "Audio stream #%d.%d has no loudness to measure: it is left as it is",
                      ist.file, ist.index);
      continue;
    }
    const TLoudness& m = plan->Measured;
    log.LogFormat(this, llInfo, "Stream #%d.%d: %.1f LUFS, true peak %.1f dBTP; normalised to %.0f LUFS%s", ist.file,
                  ist.index, m.Integrated, m.TruePeak, ost.loudnessTarget, plan->Limited ? " with its peaks limited" : "");
    ost.audioChain = plan->Chain;
  }
}

// Sets up a stream copied without decoding. It rejects options that need decoded frames, then
// copies the codec parameters and picks the codec tag. Finally it carries over the time base, and
// for video the aspect ratio, frame rates and display matrix.
void TCustomTranscoder::SetCopyParameters(TOutputStream& ost) {
  TInputStream& ist = ist_[size_t(ost.source)];
  const AVCodecParameters* in = ist.st->codecpar;
  AVCodecParameters* out = ost.st->codecpar;
  // Rejects extradata sizes within 8 bytes of INT32_MAX.
  if (in->extradata_size > INT32_MAX - 8) throw MediaException("icodec.extradata_size is invalid (too large)");
  switch (in->codec_type) {
    case AVMEDIA_TYPE_VIDEO:
      if (frameHook_) throw MediaException("-vcodec copy and CustomHook are incompatible (frames are not decoded)");
      if (!videoHooks_.Empty())
        throw MediaException("-vcodec copy and -vhook are incompatible (frames are not decoded)");
      if (PreviewsWanted())
        throw MediaException("-vcodec copy and PostHooks are incompatible (frames are not decoded)");
      break;
    case AVMEDIA_TYPE_AUDIO:
      if (options_.AudioVolume != 256)
        throw MediaException("-acodec copy and -vol are incompatible (frames are not decoded)");
      break;
    case AVMEDIA_TYPE_SUBTITLE:
      break;
    default:
      throw MediaException("invalid codec_type of output stream");
  }
  // Any tag the user set is saved first, because avcodec_parameters_copy overwrites
  // out->codec_tag.
  uint32_t userTag = out->codec_tag;
  if (avcodec_parameters_copy(out, in) < 0) throw MediaException("Out of memory");
  const AVCodecTag* const* tags = outputs_[size_t(ost.file)].ctx->oformat->codec_tag;
  uint32_t tag = in->codec_tag;
  // A user tag always wins. Otherwise the source tag is kept if the muxer's tag table maps it to
  // the same codec, or has no tag for that codec at all. In any other case it becomes 0. For
  // example, a source tag that the table assigns to a different codec id is cleared.
  if (userTag) {
    tag = userTag;
  } else if (tags) {
    unsigned found = 0;
    bool sameCodec = av_codec_get_id(tags, tag) == in->codec_id;
    bool noTagForCodec = !av_codec_get_tag2(tags, in->codec_id, &found);
    if (!(sameCodec || noTagForCodec)) tag = 0;
  }
  out->codec_tag = tag;
  ost.st->time_base = ist.st->time_base;
  if (in->codec_type == AVMEDIA_TYPE_VIDEO) {
    // Sample aspect precedence: an explicit value first, then the stream's own value if its
    // numerator is nonzero, then the one in the codec parameters.
    AVRational sar = ost.aspectExplicit ? ost.sampleAspect
                     : ist.st->sample_aspect_ratio.num ? ist.st->sample_aspect_ratio
                                                       : in->sample_aspect_ratio;
    ost.st->sample_aspect_ratio = sar;
    out->sample_aspect_ratio = sar;
    ost.st->avg_frame_rate = ist.st->avg_frame_rate;
    ost.st->r_frame_rate = ist.st->r_frame_rate;
    // Copied pictures are not turned: the display matrix goes with them.
    CopyDisplayMatrix(ist, ost);
  } else if (in->codec_type == AVMEDIA_TYPE_AUDIO) {
    // Only MP3 with block_align 1, and AC3, have block_align cleared. Other audio keeps the copied
    // value.
    if ((in->codec_id == AV_CODEC_ID_MP3 && in->block_align == 1) || in->codec_id == AV_CODEC_ID_AC3)
      out->block_align = 0;
  }
}

// Copies the source stream's display matrix side data byte for byte onto the output stream. It
// does nothing when the source has none, and throws if the new side data cannot be allocated.
void TCustomTranscoder::CopyDisplayMatrix(const TInputStream& ist, TOutputStream& ost) {
  size_t size = 0;
  const uint8_t* matrix = av_stream_get_side_data(ist.st, AV_PKT_DATA_DISPLAYMATRIX, &size);
  if (!matrix) return;
  uint8_t* copy = av_stream_new_side_data(ost.st, AV_PKT_DATA_DISPLAYMATRIX, size);
  if (!copy) throw MediaException("Out of memory");
  std::memcpy(copy, matrix, size);
}

// Builds or rebuilds the video filter chain for a source picture of the given size and format. It
// fills the spec from the source stream, the crop values and the output size, then builds the
// graph. It records in refWidth, refHeight and refFormat the source size and format this chain was
// built for.
void TCustomTranscoder::BuildVideoFilter(TOutputStream& ost, int width, int height, AVPixelFormat format) {
  TInputStream& ist = ist_[size_t(ost.source)];
  TVideoFilterSpec spec;
  spec.sourceWidth = width;
  spec.sourceHeight = height;
  spec.sourceFormat = format;
  // The filter input timestamps are in microseconds (AV_TIME_BASE_Q).
  spec.timeBase = AV_TIME_BASE_Q;
  AVRational storedAspect = ist.st->sample_aspect_ratio.num ? ist.st->sample_aspect_ratio
                                                             : ist.st->codecpar->sample_aspect_ratio;
  // When a source picture stage exists, its plan derives the aspect from the stored one. Otherwise
  // the stored aspect is used as it is.
  spec.sampleAspect = ist.picture ? ist.picture->Plan().SampleAspect(storedAspect) : storedAspect;
  spec.frameRate = ist.st->r_frame_rate;
  spec.cropTop = ost.cropTop;
  spec.cropBottom = ost.cropBottom;
  spec.cropLeft = ost.cropLeft;
  spec.cropRight = ost.cropRight;
  // The first build scales to the requested frame size; the encoder then takes the
  // chain's output size, so later rebuilds (the source's size changed) keep scaling
  // to the size first requested.
  if (!ost.encoderOpen) {
    ost.frameWidth = ost.enc->width;
    ost.frameHeight = ost.enc->height;
  }
  spec.outputWidth = ost.frameWidth;
  spec.outputHeight = ost.frameHeight;
  spec.outputFormat = ost.enc->pix_fmt;
  spec.scaleFlags = options_.ScalingFlags();
  spec.userChain = ost.userFilters;
  spec.deinterlace = ost.deinterlace;
  spec.threads = CodecThreads();
  if (ost.burn) spec.overlayFormat = SubtitleOverlayFormat(format);
  // The graph object is kept across rebuilds. On a build failure it is dropped, so the next call
  // starts from a new one.
  if (!ost.filter) ost.filter = std::make_unique<TVideoFilterGraph>();
  std::string error;
  if (ost.filter->Build(spec, &error) < 0) {
    ost.filter.reset();
    throw MediaException(error.empty() ? "Error opening filters!" : "Error opening filters: " + error);
  }
  // The burn-in canvas gets the source picture's size and overlay format, not the output size.
  if (ost.burn) ost.burn->SetCanvas(width, height, spec.overlayFormat);
  ost.refWidth = width;
  ost.refHeight = height;
  ost.refFormat = format;
}

// Prepares an output stream that is encoded. For video it works out the size the filters receive,
// builds the filter chain, and then takes the encoder size and aspect from the chain's output.
// Every encoded type marks the source, and each join source, as needing decoding.
void TCustomTranscoder::SetEncodeParameters(TOutputStream& ost) {
  TInputStream& ist = ist_[size_t(ost.source)];
  AVCodecContext* enc = ost.enc.get();
  switch (ost.type) {
    case AVMEDIA_TYPE_VIDEO: {
      if (enc->pix_fmt == AV_PIX_FMT_NONE)
        throw MediaException("Video pixel format is unknown, stream cannot be encoded");
      // The filters see the picture as the source stage gives it: upright, SDR.
      const AVCodecParameters* in = ist.st->codecpar;
      TSourcePicturePlan plan = ist.picture ? ist.picture->Plan() : TSourcePicturePlan{};
      // The width and height are as the source picture plan gives them, which may differ from the
      // stored dimensions.
      const int width = plan.Width(in->width, in->height), height = plan.Height(in->width, in->height);
      // The cropped size, e.g. 1920 wide with cropLeft 10 and cropRight 10 gives w = 1900.
      int w = width - ost.cropLeft - ost.cropRight;
      int h = height - ost.cropTop - ost.cropBottom;
      // Only when no frame size was requested does the encoder default to the cropped size. A
      // requested size stays, and the filters scale to it.
      if (enc->width <= 0 || enc->height <= 0) {
        enc->width = w;
        enc->height = h;
      }
      // A negative (unknown) source format is treated as yuv420p. Otherwise the plan may change
      // the format.
      AVPixelFormat format = in->format < 0 ? AV_PIX_FMT_YUV420P : plan.Format(AVPixelFormat(in->format));
      BuildVideoFilter(ost, width, height, format);
      // Tone-mapped pictures are tagged BT.709 primaries, transfer and matrix, limited range.
      if (plan.toneMapped) {
        enc->color_primaries = AVCOL_PRI_BT709;
        enc->color_trc = AVCOL_TRC_BT709;
        enc->colorspace = AVCOL_SPC_BT709;
        enc->color_range = AVCOL_RANGE_MPEG;
      }
      // Pictures turned upright carry no rotation on; kept as stored, they keep the
      // source's display matrix so players still turn them.
      if (!ist.autorotate) CopyDisplayMatrix(ist, ost);
      else av_dict_set(&ost.st->metadata, "rotate", nullptr, 0);
      // After the build, the encoder takes the size the chain actually gives out. BuildVideoFilter
      // saved the requested size first, so rebuilds keep scaling to it.
      enc->width = ost.filter->OutputWidth();
      enc->height = ost.filter->OutputHeight();
      AVRational sar = ost.aspectExplicit ? ost.sampleAspect : ost.filter->OutputSampleAspect();
      // A zero or negative aspect ratio is replaced by 1:1.
      if (sar.num <= 0 || sar.den <= 0) sar = AVRational{1, 1};
      enc->sample_aspect_ratio = sar;
      ost.st->sample_aspect_ratio = sar;
      // Encoders of the MPEG-4 family accept time bases up to 16 bits.
      if (enc->time_base.den > 65535) {
        // Reduces the time base to the nearest fraction whose terms are at most 65535. For
        // example, 1/90000 cannot stay as it is and is approximated within that bound. The frame
        // rate is then set to the inverse of the new time base.
        av_reduce(&enc->time_base.num, &enc->time_base.den, enc->time_base.num, enc->time_base.den, 65535);
        enc->framerate = av_inv_q(enc->time_base);
      }
      break;
    }
    case AVMEDIA_TYPE_AUDIO:
      break;
    case AVMEDIA_TYPE_SUBTITLE:
      break;
    default:
      throw MediaException("invalid codec_type of output stream");
  }
  ost.encodingNeeded = true;
  ist.decodingNeeded = true;
  // A negative join source means that input has no stream for this output.
  for (int source : ost.joinSources)
    if (source >= 0) ist_[size_t(source)].decodingNeeded = true;
}

// Acts only when a pass flag is set. Pass 1 opens the log file for writing into ost.passLog. Pass
// 2 reads the whole log into a NUL-terminated av_malloc buffer held by ost.passStats, and points
// the encoder's stats_in at it.
void TCustomTranscoder::SetUpTwoPass(TOutputStream& ost, int globalIndex) {
  AVCodecContext* enc = ost.enc.get();
  if (!(enc->flags & (AV_CODEC_FLAG_PASS1 | AV_CODEC_FLAG_PASS2))) return;
  std::string prefix = options_.PassLogFile.empty() ? "ffmpeg2pass" : options_.PassLogFile;
  // Builds the name "<prefix>-<k>.log", e.g. "ffmpeg2pass-0.log" for the first output stream with
  // no PassLogFile set. The name is cut to 1023 characters.
  ost.passLogName = Format("%s-%d.log", prefix.c_str(), globalIndex).substr(0, 1023);
  const char* name = ost.passLogName.c_str();
  // PASS1 is tested first, so with both flags set the pass-1 path is taken.
  if (enc->flags & AV_CODEC_FLAG_PASS1) {
    ost.passLog.reset(std::fopen(name, "wb"));
    if (!ost.passLog) throw MediaException(Format("Cannot write log file %s for pass-1 encoding", name));
  } else {
    FILE* f = std::fopen(name, "rb");
    if (!f) throw MediaException(Format("Cannot read file: Error reading log file \"%s\" for pass-2 encoding", name));
    std::string text;
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
    bool failed = std::ferror(f);
    std::fclose(f);
    if (failed) throw MediaException(Format("Cannot read file: Error reading log file \"%s\" for pass-2 encoding", name));
    // One extra byte holds the terminator. An empty log yields a one-byte buffer holding only that
    // terminator.
    ost.passStats.reset(static_cast<char*>(av_malloc(text.size() + 1)));
    if (!ost.passStats)
      throw MediaException(Format("Could not allocate file buffer: Error reading log file \"%s\" for pass-2 encoding", name));
    std::memcpy(ost.passStats.get(), text.data(), text.size());
    ost.passStats.get()[text.size()] = 0;
    enc->stats_in = ost.passStats.get();
  }
}

// Opens the encoder of every stream that needs encoding, then its bitstream filters. A second loop
// gives copied streams their bitstream filters. Any failure logs the stream mapping and throws.
void TCustomTranscoder::OpenEncoders() {
  auto& log = TEngineLogger::Instance();
  for (auto& ost : ost_) {
    if (!ost.encodingNeeded) continue;
    if (!ost.encoder) {
      LogStreamMapping();
      std::string text = Format("Encoder (codec id %d) not found for output stream #%d.%d (%s)", int(ost.enc->codec_id),
                                ost.file, ost.index, StreamTypeName(ost.type));
      log.Log(this, llError, text);
      throw MediaException(text);
    }
    if (ost.type == AVMEDIA_TYPE_SUBTITLE) {
      // Text subtitle encoders take their style header from the decoder.
      TInputStream& ist = ist_[size_t(ost.source)];
      // May open the source decoder here, earlier than OpenDecoders. That later pass skips it
      // because ist.dec is already set.
      if (!ist.dec) OpenDecoder(ist);
      if (ist.dec->subtitle_header && !ost.enc->subtitle_header) {
        // av_mallocz with one extra byte leaves the copied header zero-terminated. A header
        // already set on the encoder is kept.
        ost.enc->subtitle_header = static_cast<uint8_t*>(av_mallocz(size_t(ist.dec->subtitle_header_size) + 1));
        if (!ost.enc->subtitle_header) throw MediaException("Out of memory");
        memcpy(ost.enc->subtitle_header, ist.dec->subtitle_header, size_t(ist.dec->subtitle_header_size));
        ost.enc->subtitle_header_size = ist.dec->subtitle_header_size;
      }
      // Subtitle encoders are given a microsecond time base.
      ost.enc->time_base = AV_TIME_BASE_Q;
    }
    ost.enc->thread_count = CodecThreads();
    int ret;
    {
      // Encoder opening is serialised under CodecLock, and the scheduling guard lives only for the
      // duration of the call.
      std::lock_guard lock(CodecLock());
      TThreadSchedulingKept scheduling;
      ret = avcodec_open2(ost.enc.get(), ost.encoder, nullptr);
    }
    if (ret < 0) {
      LogStreamMapping();
      std::string text = Format(
          "Error while opening encoder for output stream #%d.%d (%s) - maybe incorrect parameters such as bit_rate, "
          "rate, width or height. Please check error log message to find out more detail information.",
          ost.file, ost.index, StreamTypeName(ost.type));
      log.Log(this, llError, text);
      throw MediaException(text);
    }
    ost.encoderOpen = true;
    // Extradata size counts toward the global header bytes that Report shows.
    headerBytes_ += ost.enc->extradata_size;
    // The stream takes its parameters, time base and (for video) frame rate from the opened
    // encoder, so the muxer sees the values the encoder settled on.
    if (avcodec_parameters_from_context(ost.st->codecpar, ost.enc.get()) < 0) throw MediaException("Out of memory");
    ost.st->time_base = ost.enc->time_base;
    if (ost.type == AVMEDIA_TYPE_VIDEO) ost.st->avg_frame_rate = ost.enc->framerate;
    if (ost.type == AVMEDIA_TYPE_AUDIO) {
      // The audio FIFO uses the encoder's sample format and channel count, with initial room for
      // 1024 samples.
      ost.fifo.reset(av_audio_fifo_alloc(ost.enc->sample_fmt, ost.enc->ch_layout.nb_channels, 1024));
      ost.audioFrame = MakeFrame();
      if (!ost.fifo || !ost.audioFrame) throw MediaException("av_fifo_alloc fail");
    }
    // Must follow the parameter copy, because OpenBitstreamFilters reads ost.st->codecpar and
    // time_base.
    OpenBitstreamFilters(ost);
  }
  // Stream copies get their bitstream filters too.
  for (auto& ost : ost_)
    if (ost.copy) OpenBitstreamFilters(ost);
}

// Each spec is either "name" or "name=options". Options are key=value pairs separated by ':', e.g.
// "name=a=1:b=2". Filters are created in list order, and each one's input parameters and time base
// are copied from the output stream.
void TCustomTranscoder::OpenBitstreamFilters(TOutputStream& ost) {
  for (const auto& spec : ost.bitstreamFilterNames) {
    size_t eq = spec.find('=');
    std::string name = spec.substr(0, eq);
    const AVBitStreamFilter* filter = av_bsf_get_by_name(name.c_str());
    if (!filter) throw MediaException(Format("Unknown bitstream filter %s", name.c_str()));
    AVBSFContext* allocated = nullptr;
    if (av_bsf_alloc(filter, &allocated) < 0) throw MediaException("Out of memory");
    // The filter context goes into ost.bitstreamFilters before its options are set and it is
    // initialised.
    AVBSFContext* bsf = ost.bitstreamFilters.emplace_back(allocated).get();
    if (eq != std::string::npos && av_set_options_string(bsf, spec.substr(eq + 1).c_str(), "=", ":") < 0)
      throw MediaException(Format("Unknown bitstream filter %s", spec.c_str()));
    avcodec_parameters_copy(bsf->par_in, ost.st->codecpar);
    bsf->time_base_in = ost.st->time_base;
    if (av_bsf_init(bsf) < 0) throw MediaException(Format("Unknown bitstream filter %s", name.c_str()));
  }
  // The muxer sees what the last filter gives out.
  if (!ost.bitstreamFilters.empty()) avcodec_parameters_copy(ost.st->codecpar, ost.bitstreamFilters.back()->par_out);
}

// Opens a decoder for every stream marked decodingNeeded that has none yet.
void TCustomTranscoder::OpenDecoders() {
  for (auto& ist : ist_)
    if (ist.decodingNeeded && !ist.dec) OpenDecoder(ist);
}

// Opens the decoder for an input stream. A decoder named for the stream wins over a lookup by
// codec id. Video decoders get a TDecoderPictures attached before opening. Generic options are
// applied, and the decoder is opened under CodecLock. On failure ist.dec is reset to empty, the
// mapping is logged, and an exception is thrown.
void TCustomTranscoder::OpenDecoder(TInputStream& ist) {
  auto& log = TEngineLogger::Instance();
  const AVCodecParameters* par = ist.st->codecpar;
  const AVCodec* codec = ist.namedDecoder ? ist.namedDecoder : avcodec_find_decoder(par->codec_id);
  if (!codec) {
    LogStreamMapping();
    std::string text = Format("Decoder (codec id %d) not found for input stream #%d.%d (%s)", int(par->codec_id),
                              ist.file, ist.index, StreamTypeName(par->codec_type));
    log.Log(this, llError, text);
    throw MediaException(text);
  }
  ist.dec.reset(avcodec_alloc_context3(codec));
  if (!ist.dec || avcodec_parameters_to_context(ist.dec.get(), par) < 0) throw MediaException("Out of memory");
  // pkt_timebase tells the decoder which time base the packet timestamps use.
  ist.dec->pkt_timebase = ist.st->time_base;
  ist.dec->thread_count = CodecThreads();
  if (par->codec_type == AVMEDIA_TYPE_VIDEO) {
    ist.decoderPictures = std::make_unique<TDecoderPictures>();
    ist.decoderPictures->Attach(ist.dec.get());
  }
  options_.Generic.ApplyToCodecContext(ist.dec.get(), par->codec_type, false);
  int ret;
  {
    std::lock_guard lock(CodecLock());
    ret = avcodec_open2(ist.dec.get(), codec, nullptr);
  }
  if (ret < 0) {
    ist.dec.reset();
    LogStreamMapping();
    std::string text = Format("Error while opening decoder for input stream #%d.%d (%s)", ist.file, ist.index,
                              StreamTypeName(par->codec_type));
    log.Log(this, llError, text);
    throw MediaException(text);
  }
}

// For each metadata map, copies an input file's global metadata into an output file without
// overwriting keys already there. An out-of-range output or input index throws after logging the
// mapping.
void TCustomTranscoder::CopyMetadataMaps() {
  auto& log = TEngineLogger::Instance();
  for (const auto& m : options_.MetadataMaps) {
    if (m.OutFile < 0 || m.OutFile >= int(outputs_.size())) {
      LogStreamMapping();
      std::string text = Format("Invalid output file index %d map_meta_data(%d,%d)", m.OutFile, m.OutFile, m.InFile);
      log.Log(this, llError, text);
      throw MediaException(text);
    }
    if (m.InFile < 0 || m.InFile >= int(inputs_.size())) {
      LogStreamMapping();
      std::string text = Format("Invalid input file index %d map_meta_data(%d,%d)", m.InFile, m.OutFile, m.InFile);
      log.Log(this, llError, text);
      throw MediaException(text);
    }
    av_dict_copy(&outputs_[size_t(m.OutFile)].ctx->metadata, inputs_[size_t(m.InFile)].ctx->metadata,
                 AV_DICT_DONT_OVERWRITE);
  }
}

namespace {

// A chapter not yet handed to an output context.
struct TChapterFree {
  // Frees the chapter's metadata dictionary and then the chapter. It is used only while a chapter
  // is not yet owned by an output context.
  void operator()(AVChapter* chapter) const {
    av_dict_free(&chapter->metadata);
    av_free(chapter);
  }
};

}  // namespace

// Copies every chapter of every input that has chapters into every output. Each chapter is shifted
// by the start offset and clipped to the recording window, in the chapter's own time base.
void TCustomTranscoder::CopyChapters() {
  for (const auto& in : inputs_) {
    AVFormatContext* ic = in.ctx.get();
    if (!ic->nb_chapters) continue;
    for (auto& out : outputs_) {
      AVFormatContext* oc = out.ctx.get();
      for (unsigned c = 0; c < ic->nb_chapters; c++) {
        const AVChapter* ch = ic->chapters[c];
        // The offset is StartTime minus the input's timestamp offset, rescaled to the chapter's
        // time base. For example, with time base 1/1000, StartTime 10 s and tsOffset 0, the offset
        // is 10000.
        int64_t offset = av_rescale_q(options_.StartTime - in.tsOffset, AV_TIME_BASE_Q, ch->time_base);
        bool limited = options_.RecordingTime != INT64_MAX;
        int64_t limit = limited ? av_rescale_q(options_.RecordingTime, AV_TIME_BASE_Q, ch->time_base) : INT64_MAX;
        // Chapters that end before the offset are skipped.
        if (ch->end < offset) continue;
        // Scanning stops at the first chapter that starts past the window end. Chapters later in
        // the array are not examined.
        if (limited && ch->start > limit + offset) break;
        std::unique_ptr<AVChapter, TChapterFree> copy(static_cast<AVChapter*>(av_mallocz(sizeof(AVChapter))));
        if (!copy) throw MediaException("Out of memory");
        copy->id = ch->id;
        copy->time_base = ch->time_base;
        // Continuing the example, a chapter spanning 5000..15000 becomes start max(0, -5000) = 0
        // and end min(limit, 5000) = 5000. With no recording limit, limit is INT64_MAX and only
        // the shift applies.
        copy->start = std::max<int64_t>(0, ch->start - offset);
        copy->end = std::min(limit, ch->end - offset);
        av_dict_copy(&copy->metadata, ch->metadata, 0);
        // av_dynarray_add_nofree takes the count as an int pointer, hence the cast of nb_chapters.
        if (av_dynarray_add_nofree(&oc->chapters, reinterpret_cast<int*>(&oc->nb_chapters), copy.get()) < 0)
          throw MediaException("Out of memory");
        copy.release();  // the output context owns it now
      }
    }
  }
}

// Writes the output headers in order, setting headerWritten on each success. The first failure
// throws, and earlier files stay marked as written. If every output uses the "rtp" muxer, an SDP
// covering all outputs is logged. With no outputs, allRtp starts false.
void TCustomTranscoder::WriteHeaders() {
  auto& log = TEngineLogger::Instance();
  bool allRtp = !outputs_.empty();
  for (size_t f = 0; f < outputs_.size(); f++) {
    TOutputFile& of = outputs_[f];
    int ret = avformat_write_header(of.ctx.get(), nullptr);
    if (ret < 0) {
      LogStreamMapping();
      const std::string text = OutputWriteFailure(
          of, ret, Format("Could not write header for output file #%d (incorrect codec parameters ?)", int(f)));
      log.Log(this, llError, text);
      throw MediaException(text);
    }
    of.headerWritten = true;
    allRtp = allRtp && std::strcmp(of.ctx->oformat->name, "rtp") == 0;
  }
  if (allRtp) {
    std::vector<AVFormatContext*> all;
    for (auto& of : outputs_) all.push_back(of.ctx.get());
    // The SDP text is limited to 2048 bytes and is logged only when av_sdp_create returns 0.
    char sdp[2048];
    if (av_sdp_create(all.data(), int(all.size()), sdp, sizeof sdp) == 0)
      log.Log(this, llInfo, std::string("SDP:\r\n") + sdp);
  }
}

}  // namespace vemaro
