/*
 * Looks up FFmpeg encoders and decoders by the name an option gave. ResolveEncoderName swaps an
 * old encoder name for its alias when the old one is missing or experimental and the alias exists.
 * FindCodecByName uses that for encoders and logs the swap. It then checks that the codec exists,
 * has the asked media type and is not experimental, throwing MediaException with its own message
 * for each failure.
 */
#include "engine/options/OptionCodecLookup.h"

#include "engine/core/EngineLogger.h"
#include "engine/core/MediaException.h"

namespace vemaro {

namespace {

// Encoder names of an older FFmpeg and the name of the same encoder today. "vorbis" is
// FFmpeg's own experimental encoder; libvorbis is the one to use.
struct TEncoderAlias {
  const char* oldName;
  const char* newName;
};
constexpr TEncoderAlias kEncoderAliases[] = {
    {"libfaac", "aac"},
    {"vorbis", "libvorbis"},
};

// Text longer than the 512-byte buffer is cut short by snprintf.
std::string Format(const char* fmt, const std::string& a, const std::string& b) {
  char buf[512];
  snprintf(buf, sizeof buf, fmt, a.c_str(), b.c_str());
  return buf;
}

}  // namespace

std::string ResolveEncoderName(const std::string& name) {
  for (const TEncoderAlias& alias : kEncoderAliases) {
    if (name != alias.oldName) continue;
    const AVCodec* own = avcodec_find_encoder_by_name(name.c_str());
    // An old name stays only when FFmpeg has it without the experimental flag; for example,
    // 'vorbis' becomes 'libvorbis' when the native encoder is experimental and libvorbis exists.
    const bool ownUsable = own && !(own->capabilities & AV_CODEC_CAP_EXPERIMENTAL);
    if (!ownUsable && avcodec_find_encoder_by_name(alias.newName)) return alias.newName;
  }
  return name;
}

const AVCodec* FindCodecByName(const std::string& requested, AVMediaType type, bool encoder,
                               int strictness) {
  if (requested.empty()) return nullptr;
  const char* kind = encoder ? "encoder" : "decoder";
  std::string name = requested;
  if (encoder) {
    name = ResolveEncoderName(requested);
    if (name != requested)
      TEngineLogger::Instance().LogFormat(nullptr, llInfo, "Encoder '%s' is not available, using '%s'",
                                          requested.c_str(), name.c_str());
  }
  const AVCodec* codec = encoder ? avcodec_find_encoder_by_name(name.c_str())
                                 : avcodec_find_decoder_by_name(name.c_str());
  if (!codec) throw MediaException(Format("Unknown %s '%s'", kind, name));
  if (codec->type != type) throw MediaException(Format("Invalid %s type '%s'", kind, name));
  // Strictness at or below FF_COMPLIANCE_EXPERIMENTAL lets an experimental codec through.
  if ((codec->capabilities & AV_CODEC_CAP_EXPERIMENTAL) && strictness > FF_COMPLIANCE_EXPERIMENTAL) {
    std::string msg = Format(
        "%s '%s' is experimental and might produce bad results.\r\nAdd '-strict experimental' if you "
        "want to use it.",
        kind, name);
    // The default codec for the same id is offered in the message only when it lacks the
    // experimental flag.
    const AVCodec* other = encoder ? avcodec_find_encoder(codec->id) : avcodec_find_decoder(codec->id);
    if (other && !(other->capabilities & AV_CODEC_CAP_EXPERIMENTAL))
      msg += "\r\n" + Format("Or use the non experimental %s '%s'.", kind, other->name);
    throw MediaException(msg);
  }
  return codec;
}

}  // namespace vemaro
