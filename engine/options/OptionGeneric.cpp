/*
 * Collects generic FFmpeg options by name into template contexts, then copies them onto real codec
 * and format contexts. Set tries a chosen encoder's private table first. It then tries the five
 * per-media-type codec contexts, the format context and the scaling context, then a media-letter
 * prefix, and finally any codec's or format's private table. Common options stay in the template
 * contexts, with their names in names_ and a media-type bit mask in typeMasks_; private ones are
 * queued in private_ as type, name and value. ApplyToCodecContext and ApplyToFormatContext replay
 * both, so they see only what was Set before them, and Recreate drops everything.
 */
#include "engine/options/OptionGeneric.h"

#include <algorithm>

#include "engine/options/OptionCodecLookup.h"
#include "engine/core/EngineLogger.h"

extern "C" {
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace vemaro {

namespace {

// The option flags that select each media type's options in the codec table; data and
// attachment contexts take every codec option.
constexpr int kTypeFlags[5] = {AV_OPT_FLAG_VIDEO_PARAM, AV_OPT_FLAG_AUDIO_PARAM, 0,
                               AV_OPT_FLAG_SUBTITLE_PARAM, 0};

// Rate-control names that the option vocabulary has always meant for video; FFmpeg's table
// now lists them for audio too, but audio has its own "ab" (and "abt"...) forms. Setting
// them in the audio context as well would hand a video bit rate to the audio encoder.
bool IsVideoRateOption(const std::string& name) {
  // Only exact names match; prefixed forms such as 'vmaxrate' reach the video context through
  // Set's media-letter step instead.
  return name == "b" || name == "maxrate" || name == "minrate" || name == "bufsize";
}

// Strips spaces, tabs and line ends from both ends; all-whitespace text gives empty, which Set and
// KnowsName treat as no option.
std::string Trim(const std::string& s) {
  const char* ws = " \t\r\n";
  size_t b = s.find_first_not_of(ws);
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(ws);
  return s.substr(b, e - b + 1);
}

// Searches a class's option table without an object (AV_OPT_SEARCH_FAKE_OBJ); a null pointer, or a
// codec or format without a private class, gives false.
bool ClassHasOption(const AVClass* const* cls, const std::string& name) {
  if (!cls || !*cls) return false;
  return av_opt_find2(const_cast<const AVClass**>(cls), name.c_str(), nullptr, 0,
                      AV_OPT_SEARCH_FAKE_OBJ, nullptr) != nullptr;
}

void LogBadValue(const std::string& name, const std::string& value) {
  av_log(nullptr, AV_LOG_ERROR, "Invalid value \"%s\" for option \"%s\"\n", value.c_str(),
         name.c_str());
}

// Copies one option's current value from one object to another of the same kind.
bool CopyOption(void* from, void* to, const char* name) {
  // av_opt_get allocates the text, which av_free releases whether or not the set succeeds; the
  // result is false when the source lacks the option or the target refuses its value.
  uint8_t* text = nullptr;
  if (av_opt_get(from, name, 0, &text) < 0 || !text) return false;
  int r = av_opt_set(to, name, reinterpret_cast<const char*>(text), 0);
  av_free(text);
  return r >= 0;
}

// True when some muxer's or demuxer's private table knows the name.
bool AnyFormatHasPrivateOption(const std::string& name) {
  // The iterator is reset between the loops, so the demuxer list is walked from its start.
  void* it = nullptr;
  while (const AVOutputFormat* f = av_muxer_iterate(&it))
    if (ClassHasOption(&f->priv_class, name)) return true;
  it = nullptr;
  while (const AVInputFormat* f = av_demuxer_iterate(&it))
    if (ClassHasOption(&f->priv_class, name)) return true;
  return false;
}

}  // namespace

TGenericOptions::TGenericOptions() { Recreate(); }

void TGenericOptions::Recreate() {
  // Forgets every remembered name and private entry, then allocates fresh template contexts, so no
  // earlier value survives.
  names_.clear();
  typeMasks_.clear();
  private_.clear();
  for (int i = 0; i < 5; ++i) {
    codec_[i].reset(avcodec_alloc_context3(nullptr));
    // Each codec context takes its own index as media type, which is how codec_ is indexed
    // throughout.
    if (codec_[i].get()) codec_[i]->codec_type = static_cast<AVMediaType>(i);
  }
  format_.reset(avformat_alloc_context());
  // The scaling option context: a 16x16 context whose flags start as bicubic.
  sws_.reset(sws_alloc_context());
  if (sws_.get()) {
    av_opt_set_int(sws_.get(), "srcw", 16, 0);
    av_opt_set_int(sws_.get(), "srch", 16, 0);
    av_opt_set_int(sws_.get(), "dstw", 16, 0);
    av_opt_set_int(sws_.get(), "dsth", 16, 0);
    av_opt_set_int(sws_.get(), "sws_flags", SWS_BICUBIC, 0);
  }
}

void TGenericOptions::Remember(const std::string& name, unsigned typeMask) {
  // A name set again keeps one entry whose mask gains the new bits: 'b' set for video (mask 1) and
  // later through 'ab' for audio (mask 2) ends as mask 3.
  auto it = std::find(names_.begin(), names_.end(), name);
  if (it != names_.end()) {
    typeMasks_[it - names_.begin()] |= typeMask;
    return;
  }
  names_.push_back(name);
  typeMasks_.push_back(typeMask);
}

bool TGenericOptions::WasSetFor(const std::string& name, AVMediaType type) const {
  auto it = std::find(names_.begin(), names_.end(), name);
  // Only types 0 to 4 have a bit; any other type, such as AVMEDIA_TYPE_UNKNOWN, gives false.
  return it != names_.end() && type >= 0 && type < 5 && (typeMasks_[it - names_.begin()] & (1u << type));
}

TGenericResult TGenericOptions::Set(const std::string& rawName, const std::string& rawValue,
                                    const std::string& videoEncoder, const std::string& audioEncoder,
                                    const std::string& subtitleEncoder) {
  const std::string name = Trim(rawName);
  const std::string value = Trim(rawValue);
  // An empty name or value after trimming is Unknown, not BadValue.
  if (name.empty() || value.empty()) return TGenericResult::Unknown;
  const char* n = name.c_str();
  const char* v = value.c_str();

  // A chosen encoder's own table comes first, as FFmpeg itself searches a codec's private
  // options before the common ones ("profile=baseline" for libx264).
  TGenericResult chosen = SetChosenEncoderPrivate(name, value, videoEncoder, audioEncoder, subtitleEncoder);
  // Set or BadValue from a chosen encoder ends the search, and the common tables are then not
  // touched.
  if (chosen != TGenericResult::Unknown) return chosen;

  const AVOption* found = nullptr;
  bool bad = false;
  unsigned typeMask = 0;
  // Every codec context whose media type has the option takes it.
  const bool videoOnly = IsVideoRateOption(name);
  // The loop stops at the first context that refuses the value; earlier contexts keep the value
  // they took.
  for (int t = 0; t < 5 && !bad; ++t) {
    if (videoOnly && t != AVMEDIA_TYPE_VIDEO) continue;
    // For data and attachment kTypeFlags is 0, so any codec option matches there.
    const AVOption* o = av_opt_find(codec_[t].get(), n, nullptr, kTypeFlags[t], 0);
    if (!o) continue;
    found = o;
    if (av_opt_set(codec_[t].get(), n, v, 0) < 0) bad = true;
    typeMask |= 1u << t;
  }
  // Format and scaling options leave typeMask at 0: ApplyToFormatContext ignores the mask, and
  // ApplyToCodecContext never copies them.
  if (!found) {
    if ((found = av_opt_find(format_.get(), n, nullptr, 0, 0)))
      bad = av_opt_set(format_.get(), n, v, 0) < 0;
    else if (sws_ && (found = av_opt_find(sws_.get(), n, nullptr, 0, 0)))
      bad = av_opt_set(sws_.get(), n, v, 0) < 0;
  }
  // "ab", "vb", "sb"...: the name without its media letter in that kind's context.
  if (!found && name.size() > 1 && (name[0] == 'a' || name[0] == 'v' || name[0] == 's')) {
    // Example: for 'ab=128k' that no table above knows, t is audio, 'b' is set on the audio
    // context, and it is remembered as 'b' with mask 2.
    const int t = name[0] == 'a' ? AVMEDIA_TYPE_AUDIO
                  : name[0] == 'v' ? AVMEDIA_TYPE_VIDEO
                                   : AVMEDIA_TYPE_SUBTITLE;
    const char* rest = n + 1;
    if ((found = av_opt_find(codec_[t].get(), rest, nullptr, kTypeFlags[t], 0))) {
      bad = av_opt_set(codec_[t].get(), rest, v, 0) < 0;
      typeMask = 1u << t;
    }
  }
  if (found && !bad) {
    // The table's own name is stored, so a prefixed form is replayed under the plain name.
    Remember(found->name, typeMask);
    // After any successful set, a nonzero video 'debug' or format 'fdebug' raises the engine log
    // level to debug.
    int64_t debug = 0, fdebug = 0;
    av_opt_get_int(codec_[AVMEDIA_TYPE_VIDEO].get(), "debug", 0, &debug);
    av_opt_get_int(format_.get(), "fdebug", 0, &fdebug);
    if (debug || fdebug) TEngineLogger::Instance().SetLogLevel(llDebug);
    return TGenericResult::Set;
  }
  // Not in the common tables, or refused there: a codec's or format's private table.
  if (SetAnyPrivate(name, value)) return TGenericResult::Set;
  if (bad) {
    LogBadValue(name, value);
    return TGenericResult::BadValue;
  }
  return TGenericResult::Unknown;
}

TGenericResult TGenericOptions::SetChosenEncoderPrivate(const std::string& name, const std::string& value,
                                                        const std::string& videoEncoder,
                                                        const std::string& audioEncoder,
                                                        const std::string& subtitleEncoder) {
  // Pairs each chosen encoder's name with its media type; empty names and 'copy' mean no encoder
  // and are skipped.
  const std::pair<AVMediaType, const std::string*> chosen[] = {
      {AVMEDIA_TYPE_VIDEO, &videoEncoder},
      {AVMEDIA_TYPE_AUDIO, &audioEncoder},
      {AVMEDIA_TYPE_SUBTITLE, &subtitleEncoder}};
  TGenericResult result = TGenericResult::Unknown;
  for (const auto& [type, encoderName] : chosen) {
    if (encoderName->empty() || *encoderName == "copy") continue;
    const AVCodec* codec = avcodec_find_encoder_by_name(ResolveEncoderName(*encoderName).c_str());
    // Old names resolve as in FindCodecByName; a name that is not an encoder, or an encoder of
    // another type or without the option, is skipped.
    if (!codec || codec->type != type || !ClassHasOption(&codec->priv_class, name)) continue;
    // The value is checked on a context of that encoder (allocated, never opened).
    CodecContextPtr probe(avcodec_alloc_context3(codec));
    const int r = probe && probe->priv_data ? av_opt_set(probe->priv_data, name.c_str(), value.c_str(), 0) : -1;
    // The first refused value returns BadValue at once; entries already queued for earlier types
    // stay in private_.
    if (r < 0) {
      LogBadValue(name, value);
      return TGenericResult::BadValue;
    }
    // Several chosen encoders that know the name each queue an entry under their own type.
    private_.push_back({type, name, value});
    result = TGenericResult::Set;
  }
  return result;
}

bool TGenericOptions::SetAnyPrivate(const std::string& name, const std::string& value) {
  // Any codec or format whose private table knows the name: the value is checked when a
  // context of that codec or format takes it.
  bool matched = false;
  // typeSeen keeps one entry per media type however many codecs of that type know the name.
  bool typeSeen[AVMEDIA_TYPE_NB] = {};
  void* it = nullptr;
  while (const AVCodec* c = av_codec_iterate(&it)) {
    if (c->type < 0 || c->type >= AVMEDIA_TYPE_NB || typeSeen[c->type]) continue;
    if (ClassHasOption(&c->priv_class, name)) {
      typeSeen[c->type] = true;
      private_.push_back({c->type, name, value});
      matched = true;
    }
  }
  if (AnyFormatHasPrivateOption(name)) {
    // Format entries carry AVMEDIA_TYPE_UNKNOWN, which keeps them apart from codec entries in the
    // Apply methods and in PrivateFormatOptions.
    private_.push_back({AVMEDIA_TYPE_UNKNOWN, name, value});
    matched = true;
  }
  return matched;
}

// Answers whether Set could place the name, searching the same tables without touching any context
// or checking a value.
bool TGenericOptions::KnowsName(const std::string& rawName) {
  const std::string name = Trim(rawName);
  if (name.empty()) return false;
  const AVClass* codecClass = avcodec_get_class();
  const AVClass* formatClass = avformat_get_class();
  const AVClass* scalingClass = sws_get_class();
  if (ClassHasOption(&codecClass, name) || ClassHasOption(&formatClass, name) ||
      ClassHasOption(&scalingClass, name))
    return true;
  // As in Set, only the codec table is searched for the name without its media letter.
  if (name.size() > 1 && (name[0] == 'a' || name[0] == 'v' || name[0] == 's') &&
      ClassHasOption(&codecClass, name.substr(1)))
    return true;
  void* it = nullptr;
  while (const AVCodec* c = av_codec_iterate(&it))
    if (ClassHasOption(&c->priv_class, name)) return true;
  return AnyFormatHasPrivateOption(name);
}

void TGenericOptions::ApplyToCodecContext(AVCodecContext* ctx, AVMediaType type, bool encoder) const {
  // Types 0 (video) to AVMEDIA_TYPE_ATTACHMENT index codec_; any other type, and a null ctx, are
  // ignored.
  if (!ctx || type < 0 || type > AVMEDIA_TYPE_ATTACHMENT) return;
  AVCodecContext* from = codec_[type].get();
  // Adding the encoding or decoding flag copies only the options meant for that direction.
  const int flags = kTypeFlags[type] | (encoder ? AV_OPT_FLAG_ENCODING_PARAM : AV_OPT_FLAG_DECODING_PARAM);
  for (size_t i = 0; i < names_.size(); ++i) {
    const std::string& name = names_[i];
    // A name is copied only when it was set for this type; a failed copy is logged as a warning
    // and the rest still go.
    if (!(typeMasks_[i] & (1u << type)) || !av_opt_find(from, name.c_str(), nullptr, flags, 0)) continue;
    if (!CopyOption(from, ctx, name.c_str()))
      TEngineLogger::Instance().LogFormat(this, llWarning, "Option \"%s\" not taken by the codec",
                                          name.c_str());
  }
  // Private entries need the context's private data, so a context without it gets only the common
  // options.
  if (!ctx->priv_data) return;
  for (const TPrivateOption& p : private_) {
    // An entry is set only where this codec's private table has the name, so codecs of the same
    // type without it are skipped.
    if (p.type != type || !av_opt_find(ctx->priv_data, p.name.c_str(), nullptr, 0, 0)) continue;
    if (av_opt_set(ctx->priv_data, p.name.c_str(), p.value.c_str(), 0) < 0)
      TEngineLogger::Instance().LogFormat(this, llWarning, "Invalid value \"%s\" for option \"%s\"",
                                          p.value.c_str(), p.name.c_str());
  }
}

void TGenericOptions::ApplyToFormatContext(AVFormatContext* ctx, bool output) const {
  if (!ctx) return;
  // Every remembered name is tried, whatever its mask; names the format table lacks are skipped,
  // and a failed copy is not reported.
  const int flags = output ? AV_OPT_FLAG_ENCODING_PARAM : AV_OPT_FLAG_DECODING_PARAM;
  for (const std::string& name : names_) {
    if (!av_opt_find(format_.get(), name.c_str(), nullptr, flags, 0)) continue;
    CopyOption(format_.get(), ctx, name.c_str());
  }
  // Private format entries go only to output contexts that have private data.
  if (!output || !ctx->priv_data) return;
  for (const TPrivateOption& p : private_) {
    if (p.type != AVMEDIA_TYPE_UNKNOWN || !av_opt_find(ctx->priv_data, p.name.c_str(), nullptr, 0, 0))
      continue;
    if (av_opt_set(ctx->priv_data, p.name.c_str(), p.value.c_str(), 0) < 0)
      TEngineLogger::Instance().LogFormat(this, llWarning, "Invalid value \"%s\" for option \"%s\"",
                                          p.value.c_str(), p.name.c_str());
  }
}

AVDictionary* TGenericOptions::PrivateFormatOptions() const {
  // The caller owns the returned dictionary; it stays nullptr when there is no format entry, and a
  // later entry with the same name replaces an earlier one.
  AVDictionary* dict = nullptr;
  for (const TPrivateOption& p : private_)
    if (p.type == AVMEDIA_TYPE_UNKNOWN) av_dict_set(&dict, p.name.c_str(), p.value.c_str(), 0);
  return dict;
}

int TGenericOptions::ScalingFlags() const {
  // Bicubic is the answer when no scaling context exists.
  int64_t flags = SWS_BICUBIC;
  if (sws_.get()) av_opt_get_int(sws_.get(), "sws_flags", 0, &flags);
  return static_cast<int>(flags);
}

int TGenericOptions::Strictness(AVMediaType type) const {
  // An out-of-range type, including AVMEDIA_TYPE_UNKNOWN, falls back to the video context; a
  // missing context gives FF_COMPLIANCE_NORMAL.
  if (type < 0 || type > AVMEDIA_TYPE_ATTACHMENT) type = AVMEDIA_TYPE_VIDEO;
  return codec_[type] ? codec_[type]->strict_std_compliance : FF_COMPLIANCE_NORMAL;
}

const AVCodecContext* TGenericOptions::CodecOptions(AVMediaType type) const {
  // A read-only view of the template context for this type; null for an out-of-range type.
  if (type < 0 || type > AVMEDIA_TYPE_ATTACHMENT) return nullptr;
  return codec_[type].get();
}

const AVFormatContext* TGenericOptions::FormatOptions() const { return format_.get(); }

}  // namespace vemaro
