#include "frontend/logic/ModernOptions.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

#include "frontend/logic/ConversionOptions.h"
#include "frontend/logic/RateControl.h"
#include "settings/IniFile.h"

extern "C" {
#include <libavutil/pixfmt.h>
}

namespace vemaro {

namespace {

constexpr const char* kAsSource = "as source";

std::string Join(const std::vector<std::string>& items, const char* separator) {
  std::string out;
  for (const auto& item : items) out += (out.empty() ? "" : separator) + item;
  return out;
}

// "1920x1080" as width and height; refused unless both lie in 1..kMaxFrameSide.
std::pair<int, int> ParseFrameSize(const std::string& text) {
  const size_t x = text.find('x');
  auto w = x == std::string::npos ? std::nullopt : ParseInt32(text.substr(0, x));
  auto h = x == std::string::npos ? std::nullopt : ParseInt32(text.substr(x + 1));
  if (!w || !h || *w < 1 || *h < 1 || *w > kMaxFrameSide || *h > kMaxFrameSide)
    RejectProfileChoice("paraVideoSize", text,
           "\"as source\" or width x height, each from 1 to " + std::to_string(kMaxFrameSide) + ", is needed.");
  return {*w, *h};
}

// A length rounded to an even number of at least 2 (4:2:0 pictures need even sides).
int Even(double v) { return std::max(2, 2 * static_cast<int>(std::lround(v / 2))); }

bool IsHdr(const TSourceFacts& src) {
  return src.ColorTransfer == AVCOL_TRC_SMPTE2084 || src.ColorTransfer == AVCOL_TRC_ARIB_STD_B67;
}

// The picture fitted into a fixed frame, the rest filled with a blurred, enlarged copy of
// itself ("Blurred picture") or with black bars ("Bars"). aspect: the picture's display shape.
std::string FillChain(int frameW, int frameH, double aspect, bool bars) {
  const double frameAspect = double(frameW) / frameH;
  const int picW = aspect > frameAspect ? frameW : Even(frameH * aspect);
  const int picH = aspect > frameAspect ? Even(frameW / aspect) : frameH;
  const std::string x = std::to_string((frameW - picW) / 4 * 2), y = std::to_string((frameH - picH) / 4 * 2);
  const std::string picture = "scale=" + std::to_string(picW) + ":" + std::to_string(picH) + ",setsar=1";
  if (bars) return picture + ",pad=" + std::to_string(frameW) + ":" + std::to_string(frameH) + ":" + x + ":" + y;
  // The background covers the frame; it is blurred at a quarter of the size, which looks
  // the same and costs a sixteenth.
  const int coverW = aspect > frameAspect ? Even(frameH * aspect) : frameW;
  const int coverH = aspect > frameAspect ? frameH : Even(frameW / aspect);
  const int radius = std::max(1, std::min(frameW, frameH) / 40);
  return "split[pic][back];[back]scale=" + std::to_string(Even(coverW / 4.0)) + ":" +
         std::to_string(Even(coverH / 4.0)) + ",crop=" + std::to_string(Even(frameW / 4.0)) + ":" +
         std::to_string(Even(frameH / 4.0)) + ",boxblur=" + std::to_string(radius) + ":2,scale=" +
         std::to_string(frameW) + ":" + std::to_string(frameH) + ",setsar=1[blurred];[pic]" + picture +
         "[front];[blurred][front]overlay=" + x + ":" + y;
}

// The HDR10/HLG description the H.265 encoder writes into the stream.
std::string HdrEncoderParams(const TSourceFacts& src) {
  const bool pq = src.ColorTransfer == AVCOL_TRC_SMPTE2084;
  std::vector<std::string> p = {"colorprim=bt2020", std::string("transfer=") + (pq ? "smpte2084" : "arib-std-b67"),
                                "colormatrix=bt2020nc", "repeat-headers=1"};
  if (pq) {
    p.push_back("hdr10=1");
    p.push_back("hdr10-opt=1");
    if (!src.MasteringDisplay.empty()) p.push_back("master-display=" + src.MasteringDisplay);
    if (!src.ContentLightLevel.empty()) p.push_back("max-cll=" + src.ContentLightLevel);
  }
  return Join(p, ":");
}

// The length the job writes: the trimmed one, seconds; 0 when unknown.
double WrittenSeconds(const TlvFilesRecord& job, const TSourceFacts& src) {
  const int64_t rest = src.Duration > 0 ? src.Duration - std::max<int64_t>(0, job.TrimStart) : -1;
  int64_t length = job.TrimLength > 0 ? (rest > 0 ? std::min(job.TrimLength, rest) : job.TrimLength) : rest;
  return length > 0 ? double(length) / 1e6 : 0;
}

// The size mode's request with what every job has: size, length, container and sound.
TSizeRequest SizeRequest(const TProfileStore& store, int code, const TRateControl& rc, const TlvFilesRecord& job,
                         const TSourceFacts& src, double scale) {
  TSizeRequest r;
  r.MaxBytes = rc.MaxBytes;
  r.Seconds = WrittenSeconds(job, src);
  r.Format = store.Format(code);
  if (src.AudioStreamCount > 0) r.AudioEncoder = store.ReadChoice(code, "paraAudioEncoder", "");
  if (auto kbit = ParseInt32(store.ReadChoice(code, "paraAudioBitRate", "")); kbit && *kbit > 0) r.MaxAudioKbit = *kbit;
  r.BudgetScale = scale;
  return r;
}

void BuildPicture(const TProfileStore& store, int code, const TlvFilesRecord& job, const TSourceFacts& src,
                  const std::string& encoder, TInputOptions& in, TOutputOptions& out, std::vector<std::string>& lines,
                  double sizeScale, TSizeDecision& sizeDecision) {
  TRateControl rc = ReadRateControl(store, code);
  // The picture written (square pixels) and, for a fixed frame, how it is filled.
  int outW = -1, outH = -1;
  double pictureAspect = 0;
  // Size and shape. The probe gives the upright picture; the job's crop margins cut it.
  const int w = src.Width, h = src.Height;
  const int cw = w - std::max(0, job.CropLeft) - std::max(0, job.CropRight);
  const int ch = h - std::max(0, job.CropTop) - std::max(0, job.CropBottom);
  const std::string size = store.ReadChoice(code, "paraVideoSize", kAsSource);
  const std::string fit = store.ReadChoice(code, "paraFit", "");
  if (size != kAsSource) ParseFrameSize(size);  // refuse a malformed size even when the source size is unknown
  if (w > 0 && h > 0 && cw > 0 && ch > 0) {
    const double storedAspect = double(w) / h;
    const double sourceAspect = src.DisplayAspect > 0 ? src.DisplayAspect : storedAspect;
    const bool squarePixels = std::fabs(sourceAspect - storedAspect) <= 1e-3 * storedAspect;
    const double aspect = sourceAspect * (double(cw) / w) / (double(ch) / h);  // the cut picture's shape
    // The picture's own size in square pixels.
    const double displayW = squarePixels ? cw : ch * aspect, displayH = ch;
    if (!fit.empty()) {
      if (size == kAsSource) RejectProfileChoice("paraVideoSize", size, "this profile's frame needs a width x height.");
      const auto [frameW, frameH] = ParseFrameSize(size);
      // The chain makes the frame and its square pixels; the engine takes both from it.
      outW = Even(frameW), outH = Even(frameH), pictureAspect = aspect;
      out.VideoFilters = FillChain(outW, outH, aspect, fit == "Bars");
    } else {
      double scale = 1.0;
      if (size != kAsSource) {
        // The bound holds for either orientation: long side to long side.
        const auto [boundW, boundH] = ParseFrameSize(size);
        const double longSide = std::max(displayW, displayH), shortSide = std::min(displayW, displayH);
        scale = std::min({1.0, std::max(boundW, boundH) / longSide, std::min(boundW, boundH) / shortSide});
      }
      // FFV1 keeps every pixel, odd sizes too; the other encoders take even sides.
      const bool lossless = encoder == "ffv1";
      int W = static_cast<int>(std::lround(displayW * scale)), H = static_cast<int>(std::lround(displayH * scale));
      if (!lossless) W = Even(W - W % 2), H = Even(H - H % 2);
      outW = W, outH = H;
      if (W != cw || H != ch) {
        out.FrameSize = std::to_string(W) + "x" + std::to_string(H);
        out.AspectRatio = std::to_string(W) + ":" + std::to_string(H);
      }
    }
  }

  // Frame rate: the choice, or the source's up to the profile's maximum.
  const std::string rate = store.ReadChoice(code, "paraFrameRate", kAsSource);
  const std::string maxRate = store.ReadProfileValue(code, "MaxFrameRate", "");
  if (rate != kAsSource && IsNumberText(rate) && std::stod(rate) > 0) out.FrameRate = rate;
  else if (rate != kAsSource) RejectProfileChoice("paraFrameRate", rate, "\"as source\" or a number of frames per second is needed.");
  else if (IsNumberText(maxRate) && src.FrameRate > std::stod(maxRate) + 0.01) out.FrameRate = maxRate;

  // Pixel format and dynamic range.
  std::vector<std::string> x265;
  if (encoder == "libx265") x265.push_back("log-level=error");
  if (store.ReadProfileValue(code, "KeepHdr", "0") == "1" && IsHdr(src)) {
    in.ExtOptions += std::string(in.ExtOptions.empty() ? "" : "\n") + "notonemap=1";
    lines.push_back("pix_fmt=yuv420p10le");
    lines.push_back("color_primaries=bt2020");
    lines.push_back(src.ColorTransfer == AVCOL_TRC_SMPTE2084 ? "color_trc=smpte2084" : "color_trc=arib-std-b67");
    lines.push_back("colorspace=bt2020nc");
    if (encoder == "libx265") x265.push_back(HdrEncoderParams(src));
  } else if (std::string pix = store.ReadProfileValue(code, "PixelFormat", ""); !pix.empty()) {
    lines.push_back("pix_fmt=" + pix);
  }
  if (!x265.empty()) lines.push_back("x265-params=" + Join(x265, ":"));

  // The clip's own palette for a GIF: made from every picture first, then applied.
  if (encoder == "gif")
    out.VideoFilters = "split[all][pics];[all]palettegen=stats_mode=diff[palette];"
                       "[pics][palette]paletteuse=dither=bayer:bayer_scale=5:diff_mode=rectangle";

  if (rc.Mode == TRateMode::Size) {
    // The size decides the bit rates and may step the picture and its rate down.
    if (outW <= 0 || outH <= 0 || !(src.FrameRate > 0))
      throw TProfileChoiceError("A file size can only be aimed at when the source's picture size and frame rate are known.");
    TSizeRequest request = SizeRequest(store, code, rc, job, src, sizeScale);
    request.VideoEncoder = encoder;
    request.Width = outW, request.Height = outH;
    request.FrameRate = out.FrameRate.empty() ? src.FrameRate : std::stod(out.FrameRate);
    sizeDecision.MaxBytes = rc.MaxBytes;
    sizeDecision.Plan = PlanSize(request);
    const TSizePlan& plan = sizeDecision.Plan;
    if (plan.Width != outW || plan.Height != outH) {
      if (pictureAspect > 0) {
        out.VideoFilters = FillChain(plan.Width, plan.Height, pictureAspect, fit == "Bars");
      } else {
        out.FrameSize = std::to_string(plan.Width) + "x" + std::to_string(plan.Height);
        out.AspectRatio = std::to_string(plan.Width) + ":" + std::to_string(plan.Height);
      }
    }
    if (plan.FrameRate < request.FrameRate - 0.01) {
      char fps[32];
      std::snprintf(fps, sizeof fps, "%g", plan.FrameRate);
      out.FrameRate = fps;
    }
    rc.BitrateKbit = plan.VideoKbit;
    rc.Passes = SupportsTwoPasses(encoder) ? 2 : 1;
    // Buffer limits keep the encoder from spending far ahead of its average.
    if (encoder != "libsvtav1") {
      out.VideoMaxRate = plan.VideoKbit * 2000;
      out.VideoBufSize = plan.VideoKbit * 2000;
    }
  }

  // Rate control and speed.
  if (rc.Passes == 2 && !SupportsTwoPasses(encoder))
    RejectProfileChoice("paraPasses", "2", "the " + encoder + " encoder runs one pass only.");
  const TRateOptions rateOptions = VideoRateOptions(encoder, rc);
  lines.insert(lines.end(), rateOptions.Lines.begin(), rateOptions.Lines.end());
  if (rateOptions.Bitrate > 0) {
    if (rateOptions.Bitrate > INT32_MAX) RejectProfileChoice("paraVideoBitRate", std::to_string(rc.BitrateKbit), "too high.");
    out.VideoBitrate = static_cast<int32_t>(rateOptions.Bitrate);
  } else if (rateOptions.Bitrate == 0) {
    lines.push_back("vb=0");
  }

  if (std::string tag = store.ReadProfileValue(code, "VideoTag", ""); !tag.empty()) out.VideoTag = tag;
  // The profile's own encoder settings ("profile=high;g=1"), one option per item.
  const std::string options = store.ReadProfileValue(code, "VideoOptions", "");
  for (size_t start = 0; start < options.size();) {
    size_t end = options.find(';', start);
    if (end == std::string::npos) end = options.size();
    if (end > start) lines.push_back(options.substr(start, end - start));
    start = end + 1;
  }
}

void BuildSound(const TProfileStore& store, int code, const TSourceFacts& src, TOutputOptions& out) {
  out.AudioCodec = store.ReadChoice(code, "paraAudioEncoder", "");
  if (out.AudioCodec.empty()) {
    out.DisableAudio = true;
    return;
  }
  const std::string channels = store.ReadChoice(code, "paraChannel", "2");
  if (channels != kAsSource) {
    auto n = ParseInt32(channels);
    if (!n || *n < 1 || *n > kMaxChannels)
      RejectProfileChoice("paraChannel", channels, "\"as source\" or 1 to " + std::to_string(kMaxChannels) + " channels.");
    out.AudioChannels = *n;
  } else if (auto most = ParseInt32(store.ReadProfileValue(code, "MaxChannels", "")); most && src.AudioChannels > *most) {
    out.AudioChannels = *most;  // 5.1 kept, more mixed down to it
  }
  const std::string rate = store.ReadChoice(code, "paraSampleRate", kAsSource);
  if (rate != kAsSource) {
    auto n = ParseInt32(rate);
    if (!n || *n < 1000 || *n > 384000) RejectProfileChoice("paraSampleRate", rate, "\"as source\" or a rate in Hz is needed.");
    out.AudioSampleRate = *n;
  }
  const std::string bitrate = store.ReadChoice(code, "paraAudioBitRate", "");
  if (!bitrate.empty()) {
    auto n = ParseInt32(bitrate);
    if (!n || *n < 1 || *n > 10000) RejectProfileChoice("paraAudioBitRate", bitrate, "a bit rate in kbit/s is needed.");
    out.AudioBitrate = *n * 1000;
  }
  ApplyVolume(store, code, out);
}

}  // namespace

void BuildModernOptions(const TProfileStore& store, int code, const TlvFilesRecord& job, const TSourceFacts& src,
                        TInputOptions& in, TOutputOptions& out, double sizeScale, TSizeDecision* size) {
  TSizeDecision sizeDecision;
  const std::string format = store.Format(code);
  out.FileFormat = format;
  std::vector<std::string> lines;
  // The index ahead of the media data, so that players start before the whole file is read.
  if (format == "mp4" || format == "mov" || format == "ipod") lines.push_back("movflags=+faststart");

  const std::string encoder = store.ReadChoice(code, "paraVideoEncoder", "");
  if (encoder.empty()) {
    in.ExtOptions = "vn=1";
    out.DisableVideo = true;
    BuildSound(store, code, src, out);
    const TRateControl rc = ReadRateControl(store, code);
    if (rc.Mode == TRateMode::Size) {
      // The whole size goes to the sound, at a constant or average bit rate.
      sizeDecision.MaxBytes = rc.MaxBytes;
      sizeDecision.Plan = PlanSize(SizeRequest(store, code, rc, job, src, sizeScale));
      // LAME's average bit rate takes any rate, where its constant ones come in steps.
      if (out.AudioCodec == "libmp3lame") lines.push_back("abr=1");
    } else {
      for (auto& line : AudioQualityOptions(out.AudioCodec, rc.Quality)) lines.push_back(line);
    }
  } else {
    out.VideoCodec = encoder;
    if (src.VideoStreamCount < 1) out.DisableVideo = true;
    else BuildPicture(store, code, job, src, encoder, in, out, lines, sizeScale, sizeDecision);
    BuildSound(store, code, src, out);
    if (const TRateControl rc = ReadRateControl(store, code); src.VideoStreamCount < 1 && rc.Mode == TRateMode::Size) {
      sizeDecision.MaxBytes = rc.MaxBytes;
      sizeDecision.Plan = PlanSize(SizeRequest(store, code, rc, job, src, sizeScale));
    }
  }
  if (sizeDecision.MaxBytes > 0 && sizeDecision.Plan.AudioKbit > 0 && !out.DisableAudio)
    out.AudioBitrate = sizeDecision.Plan.AudioKbit * 1000;
  if (size) *size = sizeDecision;
  out.ExtOptions = Join(lines, "\n");
}

int ModernPasses(const TProfileStore& store, int code, const TSourceFacts& src) {
  const std::string encoder = store.ReadChoice(code, "paraVideoEncoder", "");
  if (src.VideoStreamCount < 1 || encoder.empty()) return 1;
  const TRateControl rc = ReadRateControl(store, code);
  if (rc.Mode == TRateMode::Size) return SupportsTwoPasses(encoder) ? 2 : 1;
  return rc.Passes;
}

}  // namespace vemaro
