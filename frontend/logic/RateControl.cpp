#include "frontend/logic/RateControl.h"

#include "frontend/logic/ConversionOptions.h"
#include "profiles/SizeText.h"
#include "settings/IniFile.h"

namespace vemaro {

namespace {

// A whole number in [low, high] or nothing when the text is empty; refused otherwise.
int ReadWhole(const TProfileStore& store, int code, const char* key, int low, int high) {
  const std::string text = store.ReadChoice(code, key, "");
  if (text.empty()) return -1;
  auto v = ParseInt32(text);
  if (!v || *v < low || *v > high)
    RejectProfileChoice(key, text, "a whole number from " + std::to_string(low) + " to " + std::to_string(high) + " is needed.");
  return *v;
}

// Per encoder: the preset names or numbers of the three speeds. x264's "Balanced" is its
// "faster" preset: on camera footage at CRF 22 it writes a file of the same SSIM as "fast"
// (within 0.0003) and no larger, in about 0.8x the time.
struct TSpeedPresets {
  const char* encoder;
  const char* option;
  const char* faster;
  const char* balanced;
  const char* smaller;
};
constexpr TSpeedPresets kSpeedPresets[] = {
    {"libx264", "preset", "veryfast", "faster", "slow"},
    {"libx265", "preset", "superfast", "fast", "slow"},
    {"libsvtav1", "preset", "10", "8", "5"},
    {"libvpx-vp9", "cpu-used", "6", "4", "2"},
    {"libaom-av1", "cpu-used", "8", "6", "4"},
    {"libwebp_anim", "compression_level", "2", "4", "6"},
};

}  // namespace

TRateControl ReadRateControl(const TProfileStore& store, int code) {
  TRateControl rate;
  const std::string mode = store.ReadChoice(code, "paraRateControl", "Quality");
  if (mode == "Quality" || mode.empty()) rate.Mode = TRateMode::Quality;
  else if (mode == "Bitrate") rate.Mode = TRateMode::Bitrate;
  else if (mode == "Size") rate.Mode = TRateMode::Size;
  else RejectProfileChoice("paraRateControl", mode, "the modes are Quality, Bitrate and Size.");
  rate.Quality = ReadWhole(store, code, "paraQuality", 0, 100);
  if (rate.Mode == TRateMode::Bitrate) {
    rate.BitrateKbit = ReadWhole(store, code, "paraVideoBitRate", 1, 1000000);
    if (rate.BitrateKbit < 0) RejectProfileChoice("paraVideoBitRate", "", "the bitrate mode needs a bit rate in kbit/s.");
    const int passes = ReadWhole(store, code, "paraPasses", 1, 2);
    rate.Passes = passes < 0 ? 1 : passes;
  } else if (rate.Mode == TRateMode::Size) {
    const std::string size = store.ReadChoice(code, "paraMaxSize", "");
    const auto bytes = ParseSizeText(size);
    if (!bytes)
      RejectProfileChoice("paraMaxSize", size,
                          "the size mode needs a size such as \"10 MB\" or \"8 MiB\" (MB = 10^6 bytes, MiB = 2^20).");
    rate.MaxBytes = *bytes;
  }
  const std::string speed = store.ReadChoice(code, "paraSpeed", "");
  rate.HasSpeed = !speed.empty();
  if (speed == "Faster") rate.Speed = TSpeed::Faster;
  else if (speed == "Balanced" || speed.empty()) rate.Speed = TSpeed::Balanced;
  else if (speed == "Smaller") rate.Speed = TSpeed::Smaller;
  else RejectProfileChoice("paraSpeed", speed, "the speeds are Faster, Balanced and Smaller.");
  return rate;
}

bool SupportsTwoPasses(const std::string& encoder) {
  // SVT-AV1 plans its passes inside the encoder library, which this FFmpeg does not drive.
  return encoder == "libx264" || encoder == "libx265" || encoder == "libvpx-vp9" || encoder == "libaom-av1";
}

TRateOptions VideoRateOptions(const std::string& encoder, const TRateControl& rate) {
  TRateOptions o;
  const bool crfEncoder = encoder == "libx264" || encoder == "libx265" || encoder == "libsvtav1" ||
                          encoder == "libvpx-vp9" || encoder == "libaom-av1";
  if (rate.Mode == TRateMode::Quality) {
    if (crfEncoder && rate.Quality >= 0) o.Lines.push_back("crf=" + std::to_string(rate.Quality));
    if (encoder == "libwebp_anim" && rate.Quality >= 0) o.Lines.push_back("quality=" + std::to_string(rate.Quality));
    // libvpx and libaom hold quality constant only without a bit rate.
    if (encoder == "libvpx-vp9" || encoder == "libaom-av1") o.Bitrate = 0;
  } else {
    o.Bitrate = int64_t(rate.BitrateKbit) * 1000;
  }
  if (rate.HasSpeed)
    for (const TSpeedPresets& p : kSpeedPresets) {
      if (encoder != p.encoder) continue;
      const char* value = rate.Speed == TSpeed::Faster ? p.faster : rate.Speed == TSpeed::Smaller ? p.smaller : p.balanced;
      o.Lines.push_back(std::string(p.option) + "=" + value);
    }
  // Good quality rather than real-time pace, rows in parallel.
  if (encoder == "libvpx-vp9") o.Lines.insert(o.Lines.end(), {"deadline=good", "row-mt=1"});
  if (encoder == "libaom-av1") o.Lines.push_back("row-mt=1");
  return o;
}

std::string AddPassOptions(const std::string& options, const std::string& encoder, int pass,
                           const std::string& logPrefix) {
  std::string out = options;
  const std::string n = std::to_string(pass);
  if (encoder == "libx265") {
    // x265 keeps its own statistics file; its parameters travel in one option.
    const std::string add = "pass=" + n + ":stats=" + logPrefix + ".x265.log";
    const std::string key = "x265-params=";
    size_t at = out.rfind(key);
    if (at != std::string::npos && (at == 0 || out[at - 1] == '\n')) {
      const size_t end = out.find('\n', at);
      out.insert(end == std::string::npos ? out.size() : end, ":" + add);
      return out;
    }
    return out + (out.empty() ? "" : "\n") + key + add;
  }
  out += std::string(out.empty() ? "" : "\n") + "pass=" + n + "\npasslogfile=" + logPrefix;
  // x264 writes and reads its statistics file itself.
  if (encoder == "libx264") out += "\nstats=" + logPrefix + ".x264.log";
  return out;
}

std::vector<std::string> AudioQualityOptions(const std::string& encoder, int quality) {
  // LAME's variable bit rate levels: 0 best ... 9 smallest.
  if (encoder == "libmp3lame" && quality >= 0 && quality <= 9) return {"aq=" + std::to_string(quality)};
  return {};
}

bool SoundAloneAtBitrate(const std::string& videoEncoder, const std::string& audioEncoder, int quality) {
  return videoEncoder.empty() && !audioEncoder.empty() && AudioQualityOptions(audioEncoder, quality).empty();
}

}  // namespace vemaro
