#pragma once
// The generic option mechanism: names the engine's vocabulary does not know are set in
// FFmpeg's own option tables. Five codec option contexts (one per media type: video,
// audio, data, subtitle, attachment), one format option context and one scaling option
// context hold the values; every name set is remembered, and when the transcoder creates
// a real codec or format context it copies the remembered values into it.
//
// Private options of encoders and muxers (libx264's "preset", "x264-params", the MPEG
// muxers' "muxrate", mov's "movflags"...) are not in those tables: a name that some
// codec's or format's private table knows is kept as a private option and applied to a
// context whose private table has it. A private option of an encoder already chosen
// wins over a common option of the same name, and its value is checked at once.
#include <memory>
#include <string>
#include <vector>

#include "engine/core/AvHandles.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

struct SwsContext;

namespace vemaro {

enum class TGenericResult {
  Set,       // found and set
  Unknown,   // no table knows the name
  BadValue,  // found, but the value was refused (logged through FFmpeg's log at error level)
};

class TGenericOptions {
 public:
  TGenericOptions();
  TGenericOptions(TGenericOptions&&) noexcept = default;
  TGenericOptions& operator=(TGenericOptions&&) noexcept = default;

  // Frees the option contexts and creates fresh ones; forgets every remembered name.
  void Recreate();

  // set generic(name, value): both trimmed; an empty name or value gives Unknown.
  // videoEncoder/audioEncoder/subtitleEncoder: the encoder names chosen so far, whose
  // private tables check the value of a private option at once.
  TGenericResult Set(const std::string& name, const std::string& value,
                     const std::string& videoEncoder = {}, const std::string& audioEncoder = {},
                     const std::string& subtitleEncoder = {});

  // True when a table that Set searches knows the name: the common codec, format or
  // scaling table (also with a media letter in front: "ab"), or some codec's or
  // format's private table. Sets nothing.
  static bool KnowsName(const std::string& name);

  // Copies the remembered options into a codec context the transcoder created for the
  // given media type (as encoder or decoder): each remembered generic option that was set
  // for that media type and whose flags include the media type and the direction, then
  // each private option of that media type
  // that ctx->priv_data knows. Call after avcodec_alloc_context3(codec) and before
  // avcodec_open2. Values the codec refuses are logged at warning level and skipped.
  void ApplyToCodecContext(AVCodecContext* ctx, AVMediaType type, bool encoder) const;
  // The same for a demuxer or muxer context: the remembered format options with the
  // direction's flag, and for a muxer (priv_data already allocated) its private options.
  void ApplyToFormatContext(AVFormatContext* ctx, bool output) const;
  // Private format options as a dictionary for avformat_open_input (a demuxer's private
  // table exists only once it is opened). The caller frees it with av_dict_free.
  AVDictionary* PrivateFormatOptions() const;

  // Reads of the option contexts.
  int ScalingFlags() const;                 // "sws_flags" of the scaling context
  int Strictness(AVMediaType type) const;   // "strict" of the codec context of that type
  // The codec option context of a media type (video ... attachment), for reading values.
  const AVCodecContext* CodecOptions(AVMediaType type) const;
  const AVFormatContext* FormatOptions() const;
  // Every name set so far, in order of first setting.
  const std::vector<std::string>& RememberedNames() const { return names_; }
  // True when the name was set in the codec option context of that media type (only such
  // values are copied into codec contexts of that type, so a codec's own defaults stay
  // where the user set nothing: "ab" alone leaves a video encoder's bit rate alone).
  bool WasSetFor(const std::string& name, AVMediaType type) const;

 private:
  struct TPrivateOption {
    AVMediaType type;  // AVMEDIA_TYPE_UNKNOWN for format options
    std::string name;
    std::string value;
  };
  TGenericResult SetChosenEncoderPrivate(const std::string& name, const std::string& value,
                                         const std::string& videoEncoder, const std::string& audioEncoder,
                                         const std::string& subtitleEncoder);
  bool SetAnyPrivate(const std::string& name, const std::string& value);
  // typeMask: bit t for codec context t; 0 for the format or scaling context.
  void Remember(const std::string& name, unsigned typeMask);

  CodecContextPtr codec_[5];  // option holders, never opened
  OutputFormatPtr format_;    // never opened: freed like an unwritten output
  SwsPtr sws_;
  std::vector<std::string> names_;
  std::vector<unsigned> typeMasks_;  // parallel to names_
  std::vector<TPrivateOption> private_;
};

}  // namespace vemaro
