/*
 * Reads a media file, or a format context handed in, through libavformat and reports container
 * tags, one record per video or audio stream, and text descriptions of them. TCustomAVProbe keeps
 * formatContext_, the context every query reads, and ownedContext_, which is set only when
 * LoadFile opened the file itself. LoadFile opens the input, searches for stream info under the
 * codec lock, then RefreshStreamInfo recomputes the size, the stream counts and the first index of
 * each kind. CloseFile clears both pointers and sets those numbers back to -1. TAVProbe adds a
 * default stream, the first video or else the first audio, and its start time.
 */
#include "engine/probe/AVProbe.h"

#include "engine/core/DisplayOrientation.h"
#include "engine/core/EngineLogger.h"
#include "engine/core/MediaErrors.h"
#include "engine/core/MediaException.h"
#include "engine/core/MediaIO.h"
#include "engine/core/MediaLoader.h"
#include "engine/core/TextFormat.h"
#include "engine/probe/ProbeText.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/mastering_display_metadata.h>
#include <libavutil/parseutils.h>
}

namespace vemaro {

namespace {

// Returns an empty string when the key is absent; flags 0 makes the lookup case-insensitive.
std::string MetaTag(const AVDictionary* dict, const char* key) {
  const AVDictionaryEntry* e = av_dict_get(dict, key, nullptr, 0);
  return e ? e->value : "";
}

// Saturates instead of wrapping, so a bit rate of 5000000000 becomes 2147483647.
int32_t ClampToInt32(int64_t v) { return int32_t(v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : v); }

// A zero denominator is replaced by the numerator, and a zero numerator then by 1.
void RepairTimeBase(AVStream* st) {
  // Changes the stream itself, e.g. 1/0 becomes 1/1 and 0/0 becomes 0/1, so av_rescale_q never
  // divides by zero.
  if (st->time_base.den == 0) st->time_base.den = st->time_base.num != 0 ? st->time_base.num : 1;
}

// Language, codec name, raw and rescaled start time and duration: shared by the
// video and the audio record.
template <class TInfo>
void FillCommon(AVStream* st, TInfo& info) {
  info.Language = MetaTag(st->metadata, "language");
  info.CodecName = DecoderCodecName(st->codecpar);
  info.StartTime = st->start_time;
  info.Duration = st->duration;
  // Must come before the two rescales below; StartTime and Duration above keep the raw values in
  // the stream's time base.
  RepairTimeBase(st);
  const AVRational us{1, AV_TIME_BASE};
  // An unknown start or duration leaves the microsecond field at its default.
  if (st->start_time != AV_NOPTS_VALUE) info.StartTimeUs = av_rescale_q(st->start_time, st->time_base, us);
  if (st->duration != AV_NOPTS_VALUE) info.DurationUs = av_rescale_q(st->duration, st->time_base, us);
  info.BitRate = ClampToInt32(st->codecpar->bit_rate);
}

// The stream's HDR10 static metadata in the notation of the HEVC SEI messages.
void FillHdrMetadata(AVStream* st, TVideoStreamInfo& info) {
  size_t size = 0;
  const uint8_t* data = av_stream_get_side_data(st, AV_PKT_DATA_MASTERING_DISPLAY_METADATA, &size);
  // The size check keeps a shorter block from being read as the whole structure.
  if (data && size >= sizeof(AVMasteringDisplayMetadata)) {
    const auto* m = reinterpret_cast<const AVMasteringDisplayMetadata*>(data);
    if (m->has_primaries && m->has_luminance) {
      // Chromaticity is counted in steps of 0.00002 and luminance in steps of 0.0001 cd/m², so a
      // white point x of 0.3127 gives 15635 and 1000 cd/m² gives 10000000.
      auto chroma = [](AVRational r) { return static_cast<long long>(std::lround(av_q2d(r) * 50000)); };
      auto luma = [](AVRational r) { return static_cast<long long>(std::lround(av_q2d(r) * 10000)); };
      // AVMasteringDisplayMetadata holds red, green, blue; the SEI lists green, blue, red.
      char text[256];
      std::snprintf(text, sizeof text, "G(%lld,%lld)B(%lld,%lld)R(%lld,%lld)WP(%lld,%lld)L(%lld,%lld)",
                    chroma(m->display_primaries[1][0]), chroma(m->display_primaries[1][1]),
                    chroma(m->display_primaries[2][0]), chroma(m->display_primaries[2][1]),
                    chroma(m->display_primaries[0][0]), chroma(m->display_primaries[0][1]),
                    chroma(m->white_point[0]), chroma(m->white_point[1]), luma(m->max_luminance),
                    luma(m->min_luminance));
      // Stays empty unless both the primaries and the luminance are present.
      info.MasteringDisplay = text;
    }
  }
  data = av_stream_get_side_data(st, AV_PKT_DATA_CONTENT_LIGHT_LEVEL, &size);
  if (data && size >= sizeof(AVContentLightMetadata)) {
    const auto* c = reinterpret_cast<const AVContentLightMetadata*>(data);
    // Written as "MaxCLL,MaxFALL", e.g. "1000,400".
    info.ContentLightLevel = std::to_string(c->MaxCLL) + "," + std::to_string(c->MaxFALL);
  }
}

}  // namespace

// Prefers the decoder's short name with its trimmed long name in parentheses, e.g. name "abc" and
// long name "X" give "abc(X)"; the short name alone when the long name is empty or missing.
std::string DecoderCodecName(const AVCodecParameters* par) {
  if (const AVCodec* dec = avcodec_find_decoder(par->codec_id)) {
    std::string longName = Trim(dec->long_name ? dec->long_name : "");
    return longName.empty() ? dec->name : std::string(dec->name) + "(" + longName + ")";
  }
  // Checked before the descriptor lookup, so this id always gets this exact name when no decoder
  // exists.
  if (par->codec_id == AV_CODEC_ID_MPEG2TS) return "mpeg2ts";
  // Without a decoder, the codec's own name when FFmpeg knows the id.
  if (par->codec_id != AV_CODEC_ID_NONE) {
    if (const AVCodecDescriptor* d = avcodec_descriptor_get(par->codec_id)) return Trim(d->name);
  }
  // The tag's lowest byte is its first character; it is shown as text only when all four bytes lie
  // in 32..126.
  const uint32_t tag = par->codec_tag;
  bool printable = true;
  for (int i = 0; i < 4; ++i) {
    unsigned c = (tag >> (8 * i)) & 0xFF;
    printable = printable && c >= 32 && c <= 126;
  }
  // Bytes 'a','b','c','d' give tag 0x64636261 and the text "abcd / 0x64636261"; %04X pads to at
  // least four hex digits.
  if (printable)
    return Format("%c%c%c%c / 0x%04X", char(tag & 0xFF), char((tag >> 8) & 0xFF), char((tag >> 16) & 0xFF),
                  char((tag >> 24) & 0xFF), tag);
  // A tag of 0 gives "0x0000".
  return Format("0x%04x", tag);
}

// ---- TCustomAVProbe ----------------------------------------------------------------

TCustomAVProbe::TCustomAVProbe() = default;

// The second CloseFile after TAVProbe's destructor finds nothing left to release.
TCustomAVProbe::~TCustomAVProbe() { TCustomAVProbe::CloseFile(); }

// Both report functions keep the text as the last error and differ only in the log level.
void TCustomAVProbe::ReportError(const std::string& text) {
  lastErrMsg_ = text;
  TEngineLogger::Instance().Log(this, llError, text);
}

void TCustomAVProbe::ReportWarning(const std::string& text) {
  lastErrMsg_ = text;
  TEngineLogger::Instance().Log(this, llWarning, text);
}

// Throws for the first library missing, in the order codec, format, util, swscale.
void TCustomAVProbe::CheckLibraries() const {
  static const struct {
    TLibraryIndex row;
    const char* text;
  } needed[] = {{liAVCodec, "LibAVCodec not loaded."},
                {liAVFormat, "LibAVFormat not loaded."},
                {liAVUtil, "LibAVUtil not loaded."},
                {liSwScale, "LibSwScale not loaded."}};
  const TMediaLoader& loader = TMediaLoader::Instance();
  for (const auto& n : needed)
    if (!loader.IsLibraryLoaded(n.row)) throw MediaException(n.text);
}

bool TCustomAVProbe::LoadFile(const std::string& fileName, const std::string& forceFormat) {
  CheckLibraries();
  // Closing first means any failure below leaves the probe with no file.
  CloseFile();

  const AVInputFormat* format = nullptr;
  if (!forceFormat.empty()) {
    format = av_find_input_format(forceFormat.c_str());
    if (!format) {
      // An unknown forced format is kept as the last error but not logged.
      lastErrMsg_ = "Unknown input format: " + forceFormat;
      return false;
    }
  }

  AVFormatContext* ctx = avformat_alloc_context();
  if (!ctx) {
    ReportError(fileName + ": " + MediaErrorText(AVERROR(ENOMEM)));
    return false;
  }
  ctx->flags |= AVFMT_FLAG_NONBLOCK;
  int err = OpenMediaInput(&ctx, ToFFmpegName(fileName), format, nullptr);
  if (err < 0) {
    ReportError(fileName + ": " + MediaErrorText(err));
    CloseFile();
    return false;
  }
  // Ownership passes to ownedContext_ only once the open succeeds; formatContext_ is the pointer
  // the queries read.
  ownedContext_.reset(ctx);
  formatContext_ = ctx;

  int found;
  {
    // The lock is held only around the stream-info search, which can open and run decoders.
    std::lock_guard lock(CodecLock());
    found = avformat_find_stream_info(ctx, nullptr);
  }
  if (found < 0) {
    // This failure is kept as the last error without logging, and the opened context is released
    // again.
    lastErrMsg_ = fileName + ": could not find codec parameters";
    CloseFile();
    return false;
  }
  RefreshStreamInfo();
  // Set last, so forceFormat_ is non-empty only after a successful load.
  forceFormat_ = forceFormat;
  return true;
}

void TCustomAVProbe::CloseFile() {
  forceFormat_.clear();
  // Nulled before the refresh so RefreshStreamInfo sees no context and leaves every count at -1.
  formatContext_ = nullptr;
  ownedContext_.reset();
  RefreshStreamInfo();
}

// The probe reads a context it does not own: ownedContext_ stays empty, so CloseFile only forgets
// it, and the caller must keep it alive meanwhile.
void TCustomAVProbe::AttachContext(AVFormatContext* context) {
  CheckLibraries();
  CloseFile();
  formatContext_ = context;
  RefreshStreamInfo();
}

void TCustomAVProbe::RefreshStreamInfo() {
  // -1 means no context, as opposed to 0 streams of a kind.
  fileSize_ = streamCount_ = programCount_ = -1;
  audioStreamCount_ = videoStreamCount_ = subtitleStreamCount_ = -1;
  firstAudioStreamIndex_ = firstVideoStreamIndex_ = firstSubtitleStreamIndex_ = -1;
  AVFormatContext* ctx = formatContext_;
  if (!ctx) return;

  // A size of 0 or less from the I/O layer falls back to the size of the file named by url; if
  // that fails too, the I/O layer's value is kept.
  int64_t containerSize = ctx->pb ? avio_size(ctx->pb) : -1;
  if (containerSize > 0) {
    fileSize_ = containerSize;
  } else {
    int64_t onDisk = ctx->url ? MediaFileSize(ctx->url) : -1;
    fileSize_ = onDisk >= 0 ? onDisk : containerSize;
  }

  streamCount_ = int32_t(ctx->nb_streams);
  programCount_ = int32_t(ctx->nb_programs);
  audioStreamCount_ = videoStreamCount_ = subtitleStreamCount_ = 0;
  for (unsigned i = 0; i < ctx->nb_streams; ++i) {
    switch (ctx->streams[i]->codecpar->codec_type) {
      case AVMEDIA_TYPE_VIDEO:
        ++videoStreamCount_;
        // With streams audio, video, video, the first video index is 1 and the video count 2.
        if (firstVideoStreamIndex_ < 0) firstVideoStreamIndex_ = int32_t(i);
        break;
      case AVMEDIA_TYPE_AUDIO:
        ++audioStreamCount_;
        if (firstAudioStreamIndex_ < 0) firstAudioStreamIndex_ = int32_t(i);
        break;
      case AVMEDIA_TYPE_SUBTITLE:
        ++subtitleStreamCount_;
        if (firstSubtitleStreamIndex_ < 0) firstSubtitleStreamIndex_ = int32_t(i);
        break;
      default:
        break;
    }
  }
}

bool TCustomAVProbe::GetFileStreamInfo(TFileStreamInfo& info) {
  // Reset first, so a failed call leaves only defaults in info.
  info = TFileStreamInfo{};
  if (!IsLoaded()) {
    ReportWarning("file not loaded.");
    return false;
  }
  const AVFormatContext* ctx = formatContext_;
  // Unknown values become -1; known ones stay in AV_TIME_BASE (microsecond) units.
  info.StartTime = ctx->start_time == AV_NOPTS_VALUE ? -1 : ctx->start_time;
  info.Duration = ctx->duration == AV_NOPTS_VALUE ? -1 : ctx->duration;
  info.BitRate = ClampToInt32(ctx->bit_rate);
  const AVDictionary* m = ctx->metadata;
  // The creation time, year and track of today's containers are metadata tags.
  info.TimeStamp = 0;
  std::string created = MetaTag(m, "creation_time");
  int64_t createdUs = 0;
  // Parsed as a date into microseconds since the epoch and kept in whole seconds; an unparsable
  // value leaves 0.
  if (!created.empty() && av_parse_time(&createdUs, created.c_str(), 0) == 0) info.TimeStamp = createdUs / AV_TIME_BASE;
  std::string year = MetaTag(m, "year");
  if (year.empty()) year = MetaTag(m, "date");
  // atoi takes the leading digits, so a full date yields its year and text without digits gives 0.
  info.Year = int32_t(std::atoi(year.c_str()));
  // A track of "3/12" gives 3.
  info.Track = int32_t(std::atoi(MetaTag(m, "track").c_str()));
  info.Title = MetaTag(m, "title");
  info.Author = MetaTag(m, "author");
  if (info.Author.empty()) info.Author = MetaTag(m, "artist");
  info.Copyright = MetaTag(m, "copyright");
  info.Comment = MetaTag(m, "comment");
  info.Album = MetaTag(m, "album");
  info.Genre = MetaTag(m, "genre");
  return true;
}

// A negative index picks the first stream of the kind and reports noneText when there is none; an
// out-of-range index or one of another kind gives -1 with an error. wrongKindText is a format
// taking the index.
int TCustomAVProbe::StreamIndexOfKind(int index, int mediaType, int firstIndex, const char* noneText,
                                      const char* wrongKindText) {
  if (index < 0) {
    if (firstIndex < 0) ReportError(noneText);
    return firstIndex;
  }
  if (index >= streamCount_) {
    ReportError(Format("stream index #%d is invalid.", index));
    return -1;
  }
  if (formatContext_->streams[index]->codecpar->codec_type != mediaType) {
    ReportError(Format(wrongKindText, index));
    return -1;
  }
  return index;
}

bool TCustomAVProbe::GetVideoStreamInfo(int index, TVideoStreamInfo& info) {
  info = TVideoStreamInfo{};
  if (!IsLoaded()) {
    ReportWarning("file not loaded.");
    return false;
  }
  index = StreamIndexOfKind(index, AVMEDIA_TYPE_VIDEO, firstVideoStreamIndex_, "no video stream.",
                            "stream #%d is not video stream.");
  if (index < 0) return false;
  AVStream* st = formatContext_->streams[index];
  FillCommon(st, info);
  const AVCodecParameters* par = st->codecpar;
  const TDisplayOrientation orientation = StreamDisplayOrientation(st);
  // A quarter turn swaps width and height so they describe the picture as displayed.
  const bool swap = orientation.SwapsSides();
  info.Rotation = orientation.Rotation;
  info.Mirrored = orientation.Mirrored ? 1 : 0;
  info.Height = swap ? par->width : par->height;
  info.Width = swap ? par->height : par->width;
  // An unknown sample aspect ratio (0/1) means square pixels, as FFmpeg reads it; a
  // quarter turn turns the pixels too.
  AVRational sar = par->sample_aspect_ratio;
  double pixelAspect = (sar.num > 0 && sar.den > 0) ? av_q2d(sar) : 1.0;
  if (swap) pixelAspect = 1.0 / pixelAspect;
  // SAR 4/3 at 1440x1080 gives 4/3*1440/1080 = 1.778; turned, the sides become 1080x1440 and the
  // pixel aspect 0.75, giving 0.5625.
  info.DisplayAspectRatio = info.Height > 0 ? float(pixelAspect * info.Width / info.Height) : 0.0f;
  info.PixelFormat = par->format;
  info.FrameRateNum = st->r_frame_rate.num;
  info.FrameRateDen = st->r_frame_rate.den;
  info.ColorPrimaries = par->color_primaries;
  info.ColorTransfer = par->color_trc;
  info.ColorSpace = par->color_space;
  FillHdrMetadata(st, info);
  return true;
}

bool TCustomAVProbe::GetAudioStreamInfo(int index, TAudioStreamInfo& info) {
  info = TAudioStreamInfo{};
  if (!IsLoaded()) {
    ReportWarning("file not loaded.");
    return false;
  }
  index = StreamIndexOfKind(index, AVMEDIA_TYPE_AUDIO, firstAudioStreamIndex_, "no audio stream.",
                            "stream #%d is not audio stream.");
  if (index < 0) return false;
  AVStream* st = formatContext_->streams[index];
  FillCommon(st, info);
  const AVCodecParameters* par = st->codecpar;
  info.Channels = par->ch_layout.nb_channels;
  info.SampleRate = par->sample_rate;
  info.SampleFormat = par->format;
  return true;
}

std::string TCustomAVProbe::GetInfoText() {
  if (!IsLoaded()) {
    ReportWarning("file not loaded.");
    return {};
  }
  TFileStreamInfo file;
  // Its result is not checked because loading was just confirmed; only the timestamp is used.
  GetFileStreamInfo(file);
  return DescribeMediaFile(formatContext_, FileName(), fileSize_, file.TimeStamp);
}

std::string TCustomAVProbe::FileName() {
  if (!IsLoaded()) {
    ReportWarning("file not loaded.");
    return {};
  }
  return FromFFmpegName(formatContext_->url ? formatContext_->url : "");
}

std::string TCustomAVProbe::ContainerName() {
  if (!IsLoaded()) {
    ReportWarning("file not loaded.");
    return {};
  }
  return formatContext_->iformat ? formatContext_->iformat->name : "";
}

bool TCustomAVProbe::IsAudioStream(int index) {
  if (!IsLoaded()) {
    ReportWarning("file not loaded.");
    return false;
  }
  // Unlike the stream-info queries, a negative index is an error here.
  if (index < 0 || index >= streamCount_) {
    ReportError(Format("stream index #%d is invalid.", index));
    return false;
  }
  return formatContext_->streams[index]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO;
}

bool TCustomAVProbe::IsVideoStream(int index) {
  if (!IsLoaded()) {
    ReportWarning("file not loaded.");
    return false;
  }
  if (index < 0 || index >= streamCount_) {
    ReportError(Format("stream index #%d is invalid.", index));
    return false;
  }
  return formatContext_->streams[index]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO;
}

// ---- TAVProbe ----------------------------------------------------------------------

TAVProbe::TAVProbe() = default;

TAVProbe::~TAVProbe() { TAVProbe::CloseFile(); }

void TAVProbe::CloseFile() {
  // Cleared before the base CloseFile, which nulls the context and refreshes the counts.
  defaultStreamIndex_ = -1;
  defaultStartTime_ = 0;
  TCustomAVProbe::CloseFile();
}

void TAVProbe::RefreshStreamInfo() {
  TCustomAVProbe::RefreshStreamInfo();
  // The first video stream, else the first audio stream, else -1.
  defaultStreamIndex_ = FirstVideoStreamIndex() >= 0 ? FirstVideoStreamIndex() : FirstAudioStreamIndex();
  defaultStartTime_ = 0;
  const AVFormatContext* ctx = FormatContext();
  if (!ctx) {
    // Without a context the default is forced to -1.
    defaultStreamIndex_ = -1;
    return;
  }
  // The default stream's start is in that stream's time base; with no default stream the
  // container's start, in AV_TIME_BASE units, is used, and an unknown start becomes 0.
  int64_t start = defaultStreamIndex_ >= 0 ? ctx->streams[defaultStreamIndex_]->start_time : ctx->start_time;
  defaultStartTime_ = start == AV_NOPTS_VALUE ? 0 : start;
}

}  // namespace vemaro
