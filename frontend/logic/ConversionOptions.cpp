#include "frontend/logic/ConversionOptions.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <numeric>
#include <limits>
#include <optional>

#include "frontend/logic/ModernOptions.h"
#include "frontend/logic/OutputNaming.h"
#include "profiles/Catalogue.h"
#include "settings/Settings.h"

namespace vemaro {

namespace {

constexpr const char* kAsSource = "as source";

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string Trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return s.substr(b, e - b);
}

std::optional<double> ParseReal(const std::string& text) {
  if (text.empty()) return std::nullopt;
  const char* b = text.data();
  const char* e = b + text.size();
  if (*b == '+') ++b;
  double v = 0;
  auto [ptr, err] = std::from_chars(b, e, v);
  if (err != std::errc() || ptr != e || b == e || !std::isfinite(v)) return std::nullopt;
  return v;
}

// A product in bit/s that must fit the records' 32-bit fields.
std::optional<int32_t> ToBitrate(double value) {
  if (!(value > 0) || value > std::numeric_limits<int32_t>::max()) return std::nullopt;
  return static_cast<int32_t>(std::trunc(value));
}

bool OneOf(const std::string& v, std::initializer_list<const char*> names) {
  return std::any_of(names.begin(), names.end(), [&](const char* n) { return v == n; });
}

// Audio sample rate and bit rate from the user's choice, the source (when it lies in
// the profile's range) or the profile's fallback.
void ApplyAudioProbeRules(const TProfileStore& store, int code, const TSourceFacts& src, TOutputOptions& out) {
  const std::string sr = store.ReadChoice(code, "paraSampleRate", "44100");
  if (sr != kAsSource && IsIntegerText(sr)) {
    int v = *ParseInt32(sr);
    if (v > 0) out.AudioSampleRate = v;
  } else if (ProbeValueInProfileRange(store, code, "SampleRate", src.AudioSampleRate)) {
    out.AudioSampleRate = src.AudioSampleRate;
  } else {
    std::string fallback = store.ReadProfileValue(code, "paraSampleRate", "44100");
    if (Lower(fallback) != kAsSource)
      if (auto v = ParseInt32(fallback); v && *v > 0) out.AudioSampleRate = *v;
  }

  auto applyKbit = [&](const std::string& text) {
    if (Trim(text).empty()) return;
    if (auto v = ParseReal(text))
      if (auto b = ToBitrate(*v * 1000.0)) out.AudioBitrate = *b;
  };
  const std::string abr = store.ReadChoice(code, "paraAudioBitRate", "128");
  if (abr != kAsSource && (IsNumberText(abr) || IsIntegerText(abr))) {
    applyKbit(abr);
  } else if (ProbeValueInProfileRange(store, code, "AudioBitRate", static_cast<double>(src.AudioBitRate))) {
    if (src.AudioBitRate > 0 && src.AudioBitRate <= std::numeric_limits<int32_t>::max())
      out.AudioBitrate = static_cast<int32_t>(src.AudioBitRate);
  } else {
    std::string fallback = store.ReadProfileValue(code, "paraAudioBitRate", "128");
    if (Lower(fallback) != kAsSource) applyKbit(fallback);
  }
}

std::string SizeText(int w, int h, char sep) { return std::to_string(w) + sep + std::to_string(h); }

// Width "x" height: an "x" after the first character that is not the last one.
bool FrameSizeHasForm(const std::string& size) {
  const size_t x = size.find('x');
  return x != std::string::npos && x >= 1 && x + 1 < size.size();
}

// A ratio as "num:den" in lowest terms.
std::string RatioText(int64_t num, int64_t den) {
  const int64_t g = std::gcd(num, den);
  return g > 0 ? std::to_string(num / g) + ":" + std::to_string(den / g) : std::to_string(num) + ":" + std::to_string(den);
}

// DVD, SVCD, VCD and DV pictures are shown at 4:3 or 16:9 whatever their pixel count, so
// their pixels are not square. Such a frame is one of the disc sizes in an output that
// follows a disc standard (a disc target, the DV container or the DV encoder).
bool IsDiscFrame(const std::string& format, const TOutputOptions& out, int W, int H) {
  const bool discOutput = (out.Target >= 1 && out.Target <= 3) || format == "dv" || out.VideoCodec == "dvvideo";
  static constexpr std::pair<int, int> kDiscSizes[] = {{720, 576}, {720, 480}, {704, 576}, {704, 480}, {480, 576},
                                                       {480, 480}, {352, 576}, {352, 480}, {352, 288}, {352, 240}};
  return discOutput && std::any_of(std::begin(kDiscSizes), std::end(kDiscSizes),
                                   [&](auto s) { return s.first == W && s.second == H; });
}

// A disc picture is flagged 16:9 when its display aspect lies nearer 16:9 than 4:3.
bool IsWidePicture(double displayAspect) { return displayAspect > std::sqrt(4.0 / 3.0 * 16.0 / 9.0); }

// Whole numbers of a computed length; a hair added so that 180 computed as 179.9999 stays 180.
int TruncLength(double v) { return static_cast<int>(std::trunc(v + 1e-6)); }

// Settings values the conversion cannot work with are refused before anything is opened;
// the message names the key and the value so the user knows where to look.
void CheckFrameSizeChoice(const std::string& size) {
  const size_t x = size.find('x');
  if (size == kAsSource || x == std::string::npos || x < 1 || x + 1 >= size.size()) return;
  for (const std::string& side : {size.substr(0, x), size.substr(x + 1)}) {
    auto n = ParseInt32(side);
    if (n && (*n <= 0 || *n > kMaxFrameSide))
      RejectProfileChoice("paraVideoSize", size,
                   "width and height must lie between 1 and " + std::to_string(kMaxFrameSide) + " pixels.");
  }
}

// More channels than 7.1 sound: no encoder of the profiles takes them.
void CheckChannelChoice(const std::string& channels) {
  if (auto n = ParseInt32(channels); n && *n > kMaxChannels)
    RejectProfileChoice("paraChannel", channels, "at most " + std::to_string(kMaxChannels) + " channels can be encoded.");
}

}  // namespace

// paraVolume: 256 means unchanged. A missing key reads as 256: the old default of 3
// would make the output all but silent.
void ApplyVolume(const TProfileStore& store, int code, TOutputOptions& out) {
  const std::string vol = store.ReadChoice(code, "paraVolume", "256");
  if (vol != "256")
    if (auto v = ParseInt32(vol)) out.AudioVolume = *v;
}

void RejectProfileChoice(const std::string& key, const std::string& value, const std::string& why) {
  throw TProfileChoiceError("The profile setting " + key + "=" + value + " cannot be used: " + why);
}

bool IsIntegerText(const std::string& text) { return ParseInt32(text).has_value(); }

bool IsNumberText(const std::string& text) { return ParseReal(text).has_value(); }

bool NeedsFrameSizeQuestion(const TProfileStore& store, int code, const TSourceFacts& src) {
  if (IsModernCode(code)) return false;  // a modern profile refuses a malformed size instead
  if (Trim(store.ReadChoice(code, "paraVideoEncoder", "")).empty() || src.VideoStreamCount < 1) return false;
  const std::string size = store.ReadChoice(code, "paraVideoSize", "null");
  return size != kAsSource && !FrameSizeHasForm(size);
}

bool ProbeValueInProfileRange(const TProfileStore& store, int code, const std::string& listKey, double value) {
  const std::string list = store.ReadProfileValue(code, listKey, "null");
  const size_t first = list.find(',');
  if (first == std::string::npos || first == 0) return false;  // 1-based position below 2
  const size_t last = list.rfind(',');
  const std::string firstItem = list.substr(0, first);
  std::string low = firstItem;
  if (first + 1 < list.size() && Lower(firstItem) == kAsSource) {
    size_t next = list.find(',', first + 1);
    low = list.substr(first + 1, next == std::string::npos ? std::string::npos : next - first - 1);
  }
  const std::string high = first < last ? list.substr(last + 1) : low;
  auto lo = ParseReal(low);
  auto hi = ParseReal(high);
  if (!lo || !hi) return false;
  if (listKey != "SampleRate") value /= 1000.0;
  return *lo <= value && value <= *hi;
}

void BuildConversionOptions(const TProfileStore& store, int code, const TlvFilesRecord& job, const TSourceFacts& src,
                            TInputOptions& in, TOutputOptions& out, TFrameSizeAnswer frameSizeAnswer) {
  if (IsModernCode(code)) return BuildModernOptions(store, code, job, src, in, out);
  // 1. Disc targets by "Format".
  const std::string format = store.Format(code);
  const std::string fmt = Lower(format);
  if (fmt == "ntsc-dvd") out.Target = 3, out.TargetNorm = 2;
  else if (fmt == "pal-dvd") out.Target = 3, out.TargetNorm = 1;
  else if (fmt == "ntsc-vcd") out.Target = 1, out.TargetNorm = 2;
  else if (fmt == "pal-vcd") out.Target = 1, out.TargetNorm = 1;
  else if (fmt == "ntsc-svcd") out.Target = 2, out.TargetNorm = 2;
  else if (fmt == "pal-svcd") out.Target = 2, out.TargetNorm = 1;

  // 2./3. No video encoder: an audio-only output.
  const std::string videoEncoder = store.ReadChoice(code, "paraVideoEncoder", "");
  if (Trim(videoEncoder).empty()) {
    out.AudioCodec = store.ReadChoice(code, "paraAudioEncoder", "libfaac");
    if (OneOf(fmt, {"amr", "ac3", "asf", "aiff", "au", "voc", "flac", "flv", "avi", "matroska", "mmf"}))
      out.FileFormat = fmt;
    const std::string ch = store.ReadChoice(code, "paraChannel", "2");
    CheckChannelChoice(ch);
    if (ch != kAsSource)
      if (auto v = ParseInt32(ch); v && *v > 0) out.AudioChannels = *v;
    ApplyAudioProbeRules(store, code, src, out);
    ApplyVolume(store, code, out);
    in.ExtOptions = "vn=1";
    out.DisableVideo = true;
    out.DisableSubtitle = true;
    return;
  }

  // 4. Video encoder.
  if (OneOf(videoEncoder, {"mpeg4", "libxvid", "mpeg1video", "mpeg2video", "msmpeg4", "msmpeg4v1", "msmpeg4v2",
                           "huffyuv", "dvvideo", "rawvideo", "h263p", "h263", "rv10", "rv20", "ljpeg", "mjpeg", "svq1",
                           "zlib", "wmv1", "wmv2", "libx264"}))
    out.VideoCodec = videoEncoder;
  if (videoEncoder == "mpeg2video") out.Target = 3;
  if (videoEncoder == "libx264") {
    if (fmt == "psp") out.VideoPreset = "libx264-psp";
    else if (fmt == "ipod") out.VideoPreset = "libx264-ipod";
    else if (fmt == "ps3") out.VideoPreset = "libx264-ps3";
    else out.VideoPreset = "libx264-mp4";
  }

  std::string chain;
  if (src.VideoStreamCount < 1) {
    // 5. Nothing to encode as video.
    out.DisableVideo = true;
  } else {
    // 6. Video bit rate.
    const std::string vbr = store.ReadChoice(code, "paraVideoBitRate", "512");
    if (vbr != kAsSource && IsIntegerText(vbr)) {
      if (auto b = ToBitrate(static_cast<double>(*ParseInt32(vbr)) * 1000.0)) out.VideoBitrate = *b;
    } else if (ProbeValueInProfileRange(store, code, "VideoBitRate", static_cast<double>(src.VideoBitRate))) {
      if (src.VideoBitRate > 0 && src.VideoBitRate <= std::numeric_limits<int32_t>::max())
        out.VideoBitrate = static_cast<int32_t>(src.VideoBitRate);
    } else {
      std::string fallback = store.ReadProfileValue(code, "paraVideoBitRate", "256");
      if (Lower(fallback) != kAsSource)
        if (auto v = ParseInt32(fallback); v && *v > 0) out.VideoBitrate = *v;  // bit/s as stored
    }

    // 7. Frame rate ("as source" keeps the source's).
    const std::string fr = store.ReadChoice(code, "paraFrameRate", "29.97");
    if (fr != kAsSource && (IsNumberText(fr) || IsIntegerText(fr)) && *ParseReal(fr) > 0) out.FrameRate = fr;

    // 8. Container.
    if (OneOf(fmt, {"ipod", "3gp", "3g2", "avi", "psp", "mov", "vcd", "flv", "mpegts", "vob", "asf", "dv"}))
      out.FileFormat = format;

    // 9. Frame size.
    const int w = src.Width, h = src.Height;
    int W = w, H = h;
    std::string size = store.ReadChoice(code, "paraVideoSize", "null");
    CheckFrameSizeChoice(size);
    bool asSource = size == kAsSource;
    const size_t x = size.find('x');
    if (!asSource && FrameSizeHasForm(size)) {
      auto pw = ParseInt32(size.substr(0, x));
      auto ph = ParseInt32(size.substr(x + 1));
      W = pw ? *pw : w;
      H = ph ? *ph : h;
      if (Lower(out.VideoCodec) == "h263" &&
          std::string("704x576,352x288,176x144,160x120,128x96").find(size) == std::string::npos) {
        if (W > 176 && W <= 352) W = 352, H = 288;
        else if (W > 352) W = 704, H = 576;
      }
    } else if (!asSource) {
      // The front end asked kInvalidFrameSizeQuestion.
      if (frameSizeAnswer == TFrameSizeAnswer::UseDefaultSize) W = 320, H = 240;
      else asSource = true;
    }
    if (asSource) W = w, H = h;
    // Every video profile's pictures have subsampled chroma, which needs even sizes:
    // an odd source size (a cropped phone clip, a screen recording) or an odd typed
    // size loses its last column or row instead of failing in the filters or the
    // encoder.
    W -= W % 2;
    H -= H % 2;

    // 10. Crop fields not set by the caller become 0.
    for (int32_t* c : {&out.CropTop, &out.CropBottom, &out.CropLeft, &out.CropRight})
      if (*c == -1) *c = 0;

    // 11. Zoom. Without a usable frame size (unknown source size) nothing is forced and
    // the engine keeps the source's size. The source picture's shape counts its pixel
    // aspect; a disc frame is shown at 4:3 (or 16:9), other frames have square pixels.
    const int L = job.CropLeft, T = job.CropTop, R = job.CropRight, B = job.CropBottom;
    const bool cropped = HasCropMargin(job);
    const bool sizeKnown = W > 0 && H > 0;
    const bool disc = sizeKnown && IsDiscFrame(fmt, out, W, H);
    // The probe's aspect is single precision: square pixels keep the exact w / h.
    double sourceAspect = w > 0 && h > 0 ? static_cast<double>(w) / h : 0.0;
    if (src.DisplayAspect > 0 && std::fabs(src.DisplayAspect - sourceAspect) > 1e-5 * sourceAspect)
      sourceAspect = src.DisplayAspect;
    if (job.ZoomMode == "full" && sizeKnown) {
      if (cropped) out.CropTop = T, out.CropBottom = B, out.CropLeft = L, out.CropRight = R;
      out.FrameSize = SizeText(W, H, 'x');
      // A disc frame filled by a wide picture is anamorphic 16:9.
      out.AspectRatio = disc ? (IsWidePicture(sourceAspect) ? "16:9" : "4:3") : SizeText(W, H, ':');
    } else if (job.ZoomMode == "lbox" && sizeKnown && w > 0 && h > 0) {
      // The picture keeps its shape inside the frame's display aspect; the bars take the rest.
      const double frameAspect = disc ? 4.0 / 3.0 : static_cast<double>(W) / H;
      int lr = 0, tb = 0;
      if (std::fabs(sourceAspect - frameAspect) > 1e-9) {
        if (sourceAspect > frameAspect) {
          // Picture rows: the frame's width in rows of its own pixel shape, over the source's aspect.
          const double rows = disc ? H * frameAspect / sourceAspect : W / sourceAspect;
          const int E = 2 * (TruncLength(rows) / 2);
          tb = 2 * ((H - E) / 4);
        } else {
          const double columns = disc ? W * sourceAspect / frameAspect : H * sourceAspect;
          const int E = 2 * (TruncLength(columns) / 2);
          lr = 2 * ((W - E) / 4);
        }
      }
      const int Wi = W - 2 * lr, Hi = H - 2 * tb;
      // The aspect of the scaled picture; the pad keeps its pixel shape for the whole frame.
      out.AspectRatio = disc ? RatioText(int64_t(4) * H * Wi, int64_t(3) * W * Hi) : SizeText(Wi, Hi, ':');
      const std::string pad =
          "pad=" + std::to_string(W) + ":" + std::to_string(H) + ":" + std::to_string(lr) + ":" + std::to_string(tb);
      if (cropped) {
        // The chain crops the uncropped source itself and scales the cut picture to
        // Wi x Hi before padding it, so the record's crop fields are cleared and no
        // frame size is set: the picture is cropped once and scaled once.
        chain = "crop=" + std::to_string(w - L - R) + ":" + std::to_string(h - T - B) + ":" + std::to_string(L) + ":" +
                std::to_string(T) + ",scale=" + std::to_string(Wi) + ":" + std::to_string(Hi) + "," + pad;
        out.CropTop = out.CropBottom = out.CropLeft = out.CropRight = 0;
      } else {
        // The engine scales the picture to the frame size ahead of the chain, which pads it.
        out.FrameSize = SizeText(Wi, Hi, 'x');
        chain = pad;
      }
    } else if (job.ZoomMode == "pan" && sizeKnown) {
      const long double K = 4.0L / 3.0L;
      const int cw = w - L - R, ch = h - T - B;
      if (cw > 0 && ch > 0) {
        const long double r = static_cast<long double>(cw) / ch;
        if (r > K) {
          long X = static_cast<long>(std::trunc((static_cast<long double>(cw) / ch - K) * cw));
          long Y = std::labs(X / 2) + L;
          out.CropLeft = out.CropRight = static_cast<int32_t>(2 * (Y / 2));
        } else if (r < K) {
          long X = static_cast<long>(std::trunc((static_cast<long double>(ch) / cw - K) * ch));
          long Y = std::labs(X / 2) + T;
          out.CropTop = out.CropBottom = static_cast<int32_t>(2 * (Y / 2));
        }
      }
      out.FrameSize = SizeText(W, H, 'x');
      out.AspectRatio = disc ? "4:3" : SizeText(W, H, ':');
    }
    // A DV frame takes the pixel format of its norm; the encoder cannot tell it from a
    // letterboxed picture that is padded to the frame only after scaling.
    if (disc && out.VideoCodec == "dvvideo" && W == 720 && (H == 480 || H == 576))
      out.ExtOptions = H == 480 ? "pix_fmt=yuv411p" : "pix_fmt=yuv420p";
  }

  // 12. The filter chain.
  out.VideoFilters = chain;

  // 13. Audio of a video output.
  std::string audioEncoder = store.ReadChoice(code, "paraAudioEncoder", "");
  if (audioEncoder == "libamr_nb") audioEncoder = "libopencore_amrnb";
  out.AudioCodec = audioEncoder;
  if (Trim(audioEncoder).empty()) out.DisableAudio = true;
  const std::string ch = store.ReadChoice(code, "paraChannel", "2");
  CheckChannelChoice(ch);
  if (ch != kAsSource)
    if (auto v = ParseInt32(ch)) out.AudioChannels = *v;
  ApplyVolume(store, code, out);
  ApplyAudioProbeRules(store, code, src, out);
}

TInputOptions InputOptionsFor(const TlvFilesRecord& job) {
  TInputOptions input;
  input.FileName = job.SourceFile;
  input.FileFormat.clear();  // the demuxer detects the format, as the probe did
  if (job.TrimStart >= 0) input.StartTime = job.TrimStart;
  return input;
}

bool NeedsSilentSoundTrack(const TProfileStore& store, int code, const TSourceFacts& src) {
  return store.Format(code) == "psp" && src.VideoStreamCount > 0 && src.AudioStreamCount == 0 &&
         !Trim(store.ReadChoice(code, "paraAudioEncoder", "")).empty();
}

TInputOptions SilentSoundInput() {
  TInputOptions input;
  input.FileName = "anullsrc=channel_layout=stereo:sample_rate=44100";
  input.FileFormat = "lavfi";
  return input;
}

void ApplyTrackChoice(const TlvFilesRecord& job, const TSourceFacts& src, const std::string& preferredLanguage,
                      TPreparedConversion& p) {
  TOutputOptions& out = p.Output;
  out.LoudnessTarget = job.Tracks.Loudness;
  out.AudioDelay = job.Tracks.AudioDelay;
  // The source's title, creation time and other file tags go along (values the
  // record sets itself win).
  out.ExtOptions += std::string(out.ExtOptions.empty() ? "" : "\n") + "map_meta_data=0:0";
  if (src.Tracks.empty()) return;
  const TResolvedTracks r = ResolveTracks(job.Tracks, src.Tracks, preferredLanguage);
  if (r.Video >= 0) out.Streams.push_back({0, r.Video});
  int nextInput = 1;
  if (p.SilentSoundTrack) {
    out.Streams.push_back({nextInput++, 0});
  } else {
    for (int a : r.Audio) out.Streams.push_back({0, a});
  }
  for (int s : r.Subtitles) out.Streams.push_back({0, s});
  if (!r.SubtitleFile.empty()) {
    p.SubtitleInput.FileName = r.SubtitleFile;
    // Its times count from the start of the kept part, as the source's do.
    if (job.TrimStart > 0) p.SubtitleInput.StartTime = job.TrimStart;
    out.Streams.push_back({nextInput++, 0});
  }
  if (r.Burn >= 0 && r.BurnPictures) {
    // Drawn by the engine on its own timeline, in step with the pictures.
    out.BurnSubtitles = {0, r.Burn};
    out.BurnForcedOnly = r.BurnForcedOnly;
  } else if (r.Burn >= 0) {
    // The engine's pictures count from where reading starts: the trim start on the
    // file's own timeline, which begins at the container's start time.
    const int64_t start = job.TrimStart + std::max<int64_t>(src.StartTime, 0);
    const std::string burn = BurnTextFilter(job.SourceFile, r.BurnOrdinal, double(start) / 1e6);
    out.VideoFilters = out.VideoFilters.empty() ? burn : out.VideoFilters + "," + burn;
  }
}

TPreparedConversion PrepareConversion(const TProfileStore& store, int code, TlvFilesRecord& job,
                                      const TSourceFacts& src, TOutputNamer& namer, TFrameSizeAnswer frameSizeAnswer,
                                      double sizeBudgetScale) {
  TPreparedConversion p;
  p.Input = InputOptionsFor(job);
  job.ZoomMode = store.ReadChoice(code, "paraZoom", "lbox");
  p.Output.FileName = namer.Make(job.SourceFile, OutputFileSuffix(store.FileExt(code)));
  if (HasCropMargin(job)) {
    p.Output.CropTop = job.CropTop;
    p.Output.CropBottom = job.CropBottom;
    p.Output.CropLeft = job.CropLeft;
    p.Output.CropRight = job.CropRight;
  }
  if (job.TrimLength > 0) p.Output.RecordingTime = job.TrimLength;
  if (IsModernCode(code)) {
    TSizeDecision size;
    BuildModernOptions(store, code, job, src, p.Input, p.Output, sizeBudgetScale, &size);
    p.MaxBytes = size.MaxBytes;
    p.VideoKbit = size.Plan.VideoKbit;
    p.SizeNote = size.Plan.Note;
  } else {
    BuildConversionOptions(store, code, job, src, p.Input, p.Output, frameSizeAnswer);
  }
  // A generated silent track never ends: the conversion ends with the pictures.
  p.SilentSoundTrack = NeedsSilentSoundTrack(store, code, src);
  if (IsModernCode(code)) p.Passes = ModernPasses(store, code, src);
  if (p.SilentSoundTrack)
    p.Output.ExtOptions += std::string(p.Output.ExtOptions.empty() ? "" : "\n") + "shortest=1";
  ApplyTrackChoice(job, src,
                   store.SettingsFile().ReadString(kSettingsSection, settings_key::PreferredAudioLanguage, ""), p);
  p.Output.CustomHook = JobNeedsCustomHook(job);
  return p;
}

}  // namespace vemaro
