/*
 * Resets the option state, copies muxer options into a muxer context, and holds the text parsers
 * and direct setters that the record application uses. The parsers trim their input, then either
 * throw MediaException with a user-visible message or return false and leave their outputs
 * untouched. The setters write TOptionValues fields that the transcoder reads later. The crop
 * setters need FrameWidth and FrameHeight to already hold the frame size, because each crop
 * subtracts from it.
 */
#include "engine/options/OptionState.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "engine/core/EngineLogger.h"
#include "engine/core/MediaException.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libavutil/parseutils.h>
}

namespace vemaro {

TOptionState::TOptionState(IOptionHost* host) : host_(host) {}

void TOptionState::RestoreDefaults() {
  // Assigning through the base reference resets only the plain values, leaving host_ and Generic
  // untouched, so the generic contexts need their own Recreate.
  static_cast<TOptionValues&>(*this) = TOptionValues();
  Generic.Recreate();
}

void TOptionState::ApplyToOutputFormat(AVFormatContext* ctx) const {
  if (!ctx) return;
  // The generic format options go in first, so the max_delay and preload written below override
  // any value set generically under those names.
  Generic.ApplyToFormatContext(ctx, true);
  // Seconds to whole microseconds, kept inside the int fields' range.
  const auto micro = [](float seconds) { return static_cast<int>(std::clamp(static_cast<double>(seconds * 1000000.0f), 0.0, 2147483647.0)); };
  // For example, 0.7 s gives 700000 µs, a negative delay gives 0, and huge values stop at INT_MAX.
  ctx->max_delay = micro(MuxMaxDelay);
  // Only a muxer whose private table has "preload" gets it; all others skip this step.
  if (ctx->priv_data && av_opt_find(ctx->priv_data, "preload", nullptr, 0, 0))
    av_opt_set_int(ctx->priv_data, "preload", micro(MuxPreload), 0);
}

// ---- parsing helpers ----

std::string TrimText(const std::string& text) {
  const char* ws = " \t\r\n";
  size_t b = text.find_first_not_of(ws);
  // Text made only of whitespace gives an empty string.
  if (b == std::string::npos) return {};
  size_t e = text.find_last_not_of(ws);
  return text.substr(b, e - b + 1);
}

int64_t ParseTimeOption(const std::string& optionName, const std::string& value, bool isDuration) {
  int64_t us = 0;
  // Flag 1 reads a duration ("1:30" gives 90000000 µs), flag 0 reads a date.
  if (av_parse_time(&us, value.c_str(), isDuration ? 1 : 0) < 0) {
    char buf[512];
    snprintf(buf, sizeof buf, "Invalid %s specification for %s: %s", isDuration ? "duration" : "date",
             optionName.c_str(), value.c_str());
    throw MediaException(buf);
  }
  return us;
}

bool ParseFrameSize(const std::string& text, int& width, int& height) {
  int w = 0, h = 0;
  // Accepts "640x480" or a named size such as "vga".
  if (text.empty() || av_parse_video_size(&w, &h, text.c_str()) < 0) return false;
  width = w;
  height = h;
  return true;
}

bool ParseFrameRate(const std::string& text, AVRational& rate) {
  AVRational r{0, 0};
  // A zero or negative numerator or denominator is refused, so "0" fails.
  if (text.empty() || av_parse_video_rate(&r, text.c_str()) < 0 || r.num <= 0 || r.den <= 0) return false;
  rate = r;
  return true;
}

// Only an exact "0" after trimming is false, so "false" or "no" counts as true.
bool ParseFlag(const std::string& value) { return TrimText(value) != "0"; }

int64_t ParseInt64Option(const std::string& value) {
  const std::string t = TrimText(value);
  char* end = nullptr;
  // Clearing errno first means ERANGE can only come from this call.
  errno = 0;
  long long v = t.empty() ? 0 : std::strtoll(t.c_str(), &end, 10);
  // " 42 " passes after trimming, while "12abc" fails because of the leftover text. The empty
  // check comes first, so end is never read when strtoll did not run.
  if (t.empty() || *end != '\0' || errno == ERANGE)
    throw MediaException("'" + value + "' is not a valid integer value");
  return v;
}

int ParseIntOption(const std::string& value) {
  int64_t v = ParseInt64Option(value);
  // Values outside int range throw the same message as non-numeric text.
  if (v < INT32_MIN || v > INT32_MAX) throw MediaException("'" + value + "' is not a valid integer value");
  return static_cast<int>(v);
}

double ParseFloatOption(const std::string& value) {
  const std::string t = TrimText(value);
  char* end = nullptr;
  // strtod accepts "inf" and "nan", and isfinite then refuses them.
  double v = t.empty() ? 0 : std::strtod(t.c_str(), &end);
  if (t.empty() || *end != '\0' || !std::isfinite(v))
    throw MediaException("'" + value + "' is not a valid floating point value");
  return v;
}

// ---- direct setters ----

void TOptionState::SetFrameRate(const std::string& value) {
  if (!ParseFrameRate(TrimText(value), FrameRate)) throw MediaException("Incorrect frame rate");
}

void TOptionState::SetFrameSize(const std::string& value) {
  if (!ParseFrameSize(TrimText(value), FrameWidth, FrameHeight)) throw MediaException("Incorrect frame size");
}

void TOptionState::SetAspect(const std::string& value) {
  const std::string t = TrimText(value);
  double ratio = 0.0;
  const size_t colon = t.find(':');
  if (colon != std::string::npos) {
    // No end pointer is checked, so trailing text is ignored: "16:9" gives about 1.778, while
    // "4:0" gives 0 and throws.
    const double num = std::strtod(t.substr(0, colon).c_str(), nullptr);
    const double den = std::strtod(t.substr(colon + 1).c_str(), nullptr);
    ratio = den > 0 ? num / den : 0.0;
  } else {
    ratio = std::strtod(t.c_str(), nullptr);
  }
  // A negative ratio is refused like 0: no picture has one.
  if (!(ratio > 0.0) || !std::isfinite(ratio)) throw MediaException("Incorrect aspect ratio specification.");
  FrameAspectRatio = ratio;
}

void TOptionState::SetCrop(const std::string& name, int value) {
  // A crop of zero or less changes nothing and logs nothing.
  if (value <= 0) return;
  const bool vertical = name == "croptop" || name == "cropbottom";
  if (vertical) {
    // The crop must leave at least one line: with a height of 480, croptop 480 throws and 100
    // leaves 380. Crops accumulate, so the next crop compares against the reduced height.
    if (value >= FrameHeight)
      throw MediaException(
          "Vertical crop dimensions are outside the range of the original image.\nRemember to crop first "
          "and scale second.");
    (name == "croptop" ? CropTop : CropBottom) = value;
    FrameHeight -= value;
  } else {
    if (value >= FrameWidth)
      throw MediaException(
          "Horizontal crop dimensions are outside the range of the original image.\nRemember to crop "
          "first and scale second.");
    (name == "cropleft" ? CropLeft : CropRight) = value;
    FrameWidth -= value;
  }
  TEngineLogger::Instance().Log(this, llWarning, "CropXXX is deprecated in favor of the crop avfilter");
}

void TOptionState::SetCodecName(AVMediaType type, const std::string& rawName) {
  const std::string name = TrimText(rawName);
  bool* copy = nullptr;
  std::string* codec = nullptr;
  switch (type) {
    case AVMEDIA_TYPE_VIDEO: copy = &VideoStreamCopy; codec = &VideoCodecName; break;
    case AVMEDIA_TYPE_AUDIO: copy = &AudioStreamCopy; codec = &AudioCodecName; break;
    case AVMEDIA_TYPE_SUBTITLE: copy = &SubtitleStreamCopy; codec = &SubtitleCodecName; break;
    // Data and attachment types have no codec name field and are ignored.
    default: return;
  }
  // "copy" only sets the copy flag and keeps any earlier codec name, while an empty name clears
  // the codec name.
  if (name == "copy") {
    *copy = true;
  } else {
    *codec = name;
  }
}

void TOptionState::SetCodecTag(AVMediaType type, const std::string& tag) {
  // Any type other than video or audio uses the subtitle message and field.
  const char* kind = type == AVMEDIA_TYPE_VIDEO ? "video" : type == AVMEDIA_TYPE_AUDIO ? "audio" : "subtitle";
  if (tag.size() != 4) throw MediaException(std::string(kind) + " tag parameter must be 4 chars");
  // MKTAG puts the first character in the lowest byte.
  const uint32_t value = MKTAG(tag[0], tag[1], tag[2], tag[3]);
  (type == AVMEDIA_TYPE_VIDEO ? VideoCodecTag : type == AVMEDIA_TYPE_AUDIO ? AudioCodecTag : SubtitleCodecTag) =
      value;
}

}  // namespace vemaro
