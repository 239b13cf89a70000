/*
 * Builds the probe's multi-line description of an open demuxer context, each line ended by CR LF.
 * DescribeMediaFile is the entry point: it writes the file lines and the container's metadata,
 * then each program with its streams, then every stream that no program listed. StreamDescription
 * makes each stream's line from FFmpeg's own codec string plus the time base, aspect ratio, rates,
 * start, duration, metadata and display matrix. The small formatters turn microsecond times, byte
 * counts and rates into text. The context is only read, never changed.
 */
#include "engine/probe/ProbeText.h"

#include "engine/core/AvHandles.h"
#include "engine/core/DisplayOrientation.h"
#include "engine/core/TextFormat.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/mathematics.h>
}

namespace vemaro {

namespace {

const char* const kCrLf = "\r\n";

// ID3 frame names shown with readable names.
const char* DisplayKey(const char* key) {
  // Four- and three-letter ID3 frame names map to the same shown name; any key not in the table is
  // shown as it is.
  static const struct {
    const char* key;
    const char* shown;
  } table[] = {{"TALB", "album"},    {"TAL", "album"},       {"TCOM", "composer"},  {"TCON", "genre"},
               {"TCO", "genre"},     {"TCOP", "copyright"},  {"TDRL", "date"},      {"TENC", "encoder"},
               {"TEN", "encoder"},   {"TIT2", "title"},      {"TT2", "title"},      {"TLAN", "language"},
               {"TPE1", "artist"},   {"TP1", "artist"},      {"TPOS", "disc"},      {"TPUB", "publisher"},
               {"TRCK", "track"},    {"TRK", "track"},       {"TSOA", "albumsort"}, {"TSOP", "authorsort"},
               {"TSOT", "titlesort"}, {"TYER", "year"}};
  // A linear scan of the 22 entries; the result is either a table literal or the caller's own key
  // pointer.
  for (const auto& t : table)
    if (std::strcmp(t.key, key) == 0) return t.shown;
  return key;
}

// "%d.%.6d": whole seconds and the remaining microseconds (sign in front).
std::string SecondsText(int64_t us) {
  const char* sign = us < 0 ? "-" : "";
  // The magnitude is taken in unsigned arithmetic so that INT64_MIN negates without overflow; e.g.
  // -1500000 gives sign "-" and a = 1500000, printed "-1.500000".
  uint64_t a = us < 0 ? uint64_t(0) - uint64_t(us) : uint64_t(us);
  return Format("%s%llu.%.6llu", sign, static_cast<unsigned long long>(a / 1000000),
                static_cast<unsigned long long>(a % 1000000));
}

std::string LocalDateTime(int64_t secondsSince1970) {
  std::time_t t = std::time_t(secondsSince1970);
  std::tm local{};
  // When the conversion fails the text is empty, so the "Time Stamp:" line shows nothing after its
  // label.
  if (!localtime_r(&t, &local)) return "";
  char buf[64];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &local);
  return buf;
}

std::string RateIfSet(AVRational r, const char* unit) {
  // A zero numerator or denominator means the rate is unknown and adds nothing; e.g. 30000/1001
  // rounds to 2997 hundredths and gives ", 29.97 fps".
  return (r.num != 0 && r.den != 0) ? MediaRateText(av_q2d(r), unit) : "";
}

// One stream line and its metadata block.
std::string StreamDescription(AVFormatContext* ctx, unsigned index) {
  AVStream* st = ctx->streams[index];
  const AVCodecParameters* par = st->codecpar;
  std::string s = Format("Stream #%u", index);
  if (ctx->iformat && (ctx->iformat->flags & AVFMT_SHOW_IDS)) s += Format("[0x%x]", st->id);
  if (const AVDictionaryEntry* lang = av_dict_get(st->metadata, "language", nullptr, 0))
    s += Format("(%s)", lang->value);
  int64_t g = av_gcd(st->time_base.num, st->time_base.den);
  // av_gcd of 0 and 0 is 0, so g falls back to 1 to keep the division defined; e.g. 2/50 is shown
  // as 1/25.
  if (g == 0) g = 1;
  s += Format(", %d/%d", int(st->time_base.num / g), int(st->time_base.den / g));

  // FFmpeg's one-line description of the codec for decoding.
  CodecContextPtr dec(avcodec_alloc_context3(nullptr));
  char buf[256] = "";
  AVRational decoderSar{0, 1};
  AVRational decoderTimeBase{0, 1};
  // If allocation or the parameter copy fails, buf stays empty and the decoder's SAR and time base
  // stay 0/1, which the checks below treat as unknown.
  if (dec && avcodec_parameters_to_context(dec.get(), par) >= 0) {
    avcodec_string(buf, sizeof buf, dec.get(), 0);
    decoderSar = dec->sample_aspect_ratio;
    decoderTimeBase = dec->time_base;
  }
  s += ": ";
  s += buf;

  AVRational sar = st->sample_aspect_ratio;
  // PAR and DAR are added only when the stream's SAR differs from the one the codec string already
  // printed; e.g. 720x576 with 16:15 gives 11520:8640, reduced to 4:3.
  if (sar.num != 0 && av_cmp_q(sar, decoderSar) != 0) {
    AVRational dar{0, 1};
    av_reduce(&dar.num, &dar.den, int64_t(par->width) * sar.num, int64_t(par->height) * sar.den, 1024 * 1024);
    s += Format(", PAR %d:%d DAR %d:%d", sar.num, sar.den, dar.num, dar.den);
  }
  // tbn is the inverse of the stream time base and tbc the inverse of the decoder's; an unknown
  // 0/1 inverts to 1/0, and RateIfSet drops it.
  if (par->codec_type == AVMEDIA_TYPE_VIDEO) {
    s += RateIfSet(st->avg_frame_rate, "fps");
    s += RateIfSet(st->r_frame_rate, "tbr");
    s += RateIfSet(av_inv_q(st->time_base), "tbn");
    s += RateIfSet(av_inv_q(decoderTimeBase), "tbc");
  }
  const AVRational us{1, AV_TIME_BASE};
  const bool timeBaseUsable = st->time_base.num != 0 && st->time_base.den != 0;
  // Rescaling needs a nonzero time base: without one the start is left out and the duration reads
  // N/A; the start is printed in seconds with six decimals, the duration as hh:mm:ss.mmm.
  if (st->start_time != AV_NOPTS_VALUE && timeBaseUsable)
    s += ", StartTime: " + SecondsText(av_rescale_q(st->start_time, st->time_base, us));
  if (st->duration == AV_NOPTS_VALUE || !timeBaseUsable)
    s += ", Duration: N/A";
  else
    s += ", Duration: " + MediaTimeText(av_rescale_q(st->duration, st->time_base, us));
  s += kCrLf;
  s += MetadataBlock(st->metadata, "  ");
  const TDisplayOrientation orientation = StreamDisplayOrientation(st);
  // The Side data block appears only for streams that carry a display matrix, with the angle
  // printed to two decimals.
  if (orientation.HasMatrix) {
    s += "  Side data:";
    s += kCrLf;
    s += Format("    displaymatrix: rotation of %.2f degrees", orientation.MatrixAngle);
    if (orientation.Mirrored) s += ", mirrored";
    s += kCrLf;
  }
  return s;
}

// A program tag by its name, or by the name today's demuxers give it (the MPEG-TS
// demuxer writes "service_provider" and "service_name"); "N/A" when neither is there.
std::string ProgramTag(const AVDictionary* dict, const char* key, const char* currentKey) {
  const AVDictionaryEntry* e = av_dict_get(dict, key, nullptr, 0);
  // When both keys are present, the older key wins.
  if (!e) e = av_dict_get(dict, currentKey, nullptr, 0);
  return e ? e->value : "N/A";
}

}  // namespace

std::string Trim(const std::string& text) {
  // Every byte up to and including space counts as white space, so tabs, CR, LF and other control
  // codes are trimmed too; an all-blank text gives an empty result.
  size_t b = 0, e = text.size();
  while (b < e && static_cast<unsigned char>(text[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(text[e - 1]) <= ' ') --e;
  return text.substr(b, e - b);
}

std::string MediaTimeText(int64_t us) {
  if (us == AV_NOPTS_VALUE) return "N/A";
  // Integer division splits the time; e.g. 3723456789 gives secs 3723 and ms 456, printed
  // "01:02:03.456". Hours are not wrapped, so 100 hours print as 100.
  int64_t secs = us / 1000000;
  int ms = int((us % 1000000) * 1000 / 1000000);
  return Format("%.2d:%.2d:%.2d.%.3d", int(secs / 3600), int(secs / 60 % 60), int(secs % 60), ms);
}

std::string MediaSizeText(int64_t bytes) {
  // The thresholds are strict: exactly 1024 bytes prints "1024 Byte" and 1025 prints "1.00 KB".
  if (bytes > 1073741824) return Format("%.2f GB", double(bytes) / 1073741824.0);
  if (bytes > 1048576) return Format("%.2f MB", double(bytes) / 1048576.0);
  if (bytes > 1024) return Format("%.2f KB", double(bytes) / 1024.0);
  return Format("%lld Byte", static_cast<long long>(bytes));
}

std::string MediaRateText(double rate, const char* unit) {
  // The rate is rounded to hundredths first: a fractional part prints two decimals, a whole rate
  // that is not a multiple of 1000 prints none, and a multiple of 1000 prints in thousands; e.g.
  // 90000 gives v 9000000, which divides by 100000, so ", 90k tbn".
  long long v = std::llround(rate * 100);
  if (v % 100 != 0) return Format(", %3.2f %s", rate, unit);
  if (v % 100000 != 0) return Format(", %1.0f %s", rate, unit);
  return Format(", %1.0fk %s", rate / 1000, unit);
}

std::string MetadataBlock(const AVDictionary* metadata, const std::string& indent) {
  int count = av_dict_count(metadata);
  // A null dictionary counts 0 and gives no block. A dictionary holding only a language tag also
  // gives none, since StreamDescription shows a stream's language in parentheses.
  if (count == 0) return "";
  // An empty key with AV_DICT_IGNORE_SUFFIX matches every entry, so this call and the loop walk
  // the whole dictionary in order.
  const AVDictionaryEntry* first = av_dict_get(metadata, "", nullptr, AV_DICT_IGNORE_SUFFIX);
  if (count == 1 && std::strcmp(first->key, "language") == 0) return "";
  std::string s = indent + "Metadata:" + kCrLf;
  for (const AVDictionaryEntry* e = first; e; e = av_dict_get(metadata, "", e, AV_DICT_IGNORE_SUFFIX)) {
    if (std::strcmp(e->key, "language") == 0) continue;
    // The key is padded to 16 columns so the values line up.
    s += Format("%s  %-16s: ", indent.c_str(), DisplayKey(e->key));
    s += e->value;  // values may be longer than any fixed buffer
    s += kCrLf;
  }
  return s;
}

std::string DescribeMediaFile(AVFormatContext* ctx, const std::string& fileName, int64_t fileSize,
                              int64_t timeStamp) {
  std::string s;
  auto line = [&s](const std::string& text) { s += text + kCrLf; };
  line("File Name: " + fileName);
  line(std::string("Format Name: ") + (ctx->iformat ? ctx->iformat->name : ""));
  line(std::string("Format Long Name: ") + (ctx->iformat && ctx->iformat->long_name ? ctx->iformat->long_name : ""));
  line("File Size: " + MediaSizeText(fileSize));
  // An unknown or negative duration reads N/A; the start time is printed only when it is known and
  // not negative.
  if (ctx->duration == AV_NOPTS_VALUE || ctx->duration < 0)
    line("Duration: N/A");
  else
    line("Duration: " + MediaTimeText(ctx->duration));
  if (ctx->start_time != AV_NOPTS_VALUE && ctx->start_time >= 0) line("StartTime: " + SecondsText(ctx->start_time));
  // The bit rate is truncated to whole kb/s, so 1999 bit/s shows as 1 kb/s; zero or negative reads
  // N/A.
  if (ctx->bit_rate < 1)
    line("Bit Rate: N/A");
  else
    line(Format("Bit Rate: %lld kb/s", static_cast<long long>(ctx->bit_rate / 1000)));
  if (timeStamp > 0) line("Time Stamp: " + LocalDateTime(timeStamp));
  s += MetadataBlock(ctx->metadata, "");

  // shown marks the streams already printed under a program, so the last loop adds each remaining
  // stream once; a stream that two programs list is printed under both.
  std::vector<bool> shown(ctx->nb_streams, false);
  for (unsigned p = 0; p < ctx->nb_programs; ++p) {
    const AVProgram* program = ctx->programs[p];
    line(Format("Program %d ", program->id) + ProgramTag(program->metadata, "provider_name", "service_provider") +
         "@" + ProgramTag(program->metadata, "name", "service_name"));
    s += MetadataBlock(program->metadata, "  ");
    for (unsigned k = 0; k < program->nb_stream_indexes; ++k) {
      unsigned index = program->stream_index[k];
      // Indexes past nb_streams are skipped, which keeps both the stream access and shown within
      // bounds.
      if (index >= ctx->nb_streams) continue;
      s += StreamDescription(ctx, index);
      shown[index] = true;
    }
  }
  for (unsigned i = 0; i < ctx->nb_streams; ++i)
    if (!shown[i]) s += StreamDescription(ctx, i);
  return s;
}

}  // namespace vemaro
