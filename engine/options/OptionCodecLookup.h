#pragma once
// Finding an encoder or decoder by the name an option gave. Names of an older FFmpeg
// that the installed one lacks resolve to their current equivalent ("libfaac" -> "aac",
// "vorbis" -> "libvorbis"), logged at info level.
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace vemaro {

// The name the installed FFmpeg knows for an encoder name of an older generation; the
// name itself when it needs no substitution.
std::string ResolveEncoderName(const std::string& name);

// Codec lookup: an empty name gives nullptr (no codec chosen). Throws MediaException:
// "Unknown encoder 'x'" / "Unknown decoder 'x'", "Invalid encoder type 'x'" (a codec of
// another media type), or for an experimental codec while strictness is above
// FF_COMPLIANCE_EXPERIMENTAL: "encoder 'x' is experimental and might produce bad
// results.\r\nAdd '-strict experimental' if you want to use it." with "\r\nOr use the non
// experimental encoder 'y'." appended when one exists.
const AVCodec* FindCodecByName(const std::string& name, AVMediaType type, bool encoder,
                               int strictness);

}  // namespace vemaro
