// Target presets: the settings of VCD, SVCD, DVD and DV outputs for the PAL, NTSC and
// FILM norms.
#include <cmath>

#include "engine/options/OptionState.h"
#include "engine/core/EngineLogger.h"
#include "engine/core/MediaException.h"

namespace vemaro {

namespace {

enum class TNorm { Pal, Ntsc, Film, Unknown };

// PAL for 25 frames per second, NTSC for 23.976 and 29.97; rate in thousandths.
TNorm NormOfRate(long milliFps) {
  if (milliFps == 25000) return TNorm::Pal;
  if (milliFps == 23976 || milliFps == 29970) return TNorm::Ntsc;
  return TNorm::Unknown;
}

long MilliFps(AVRational rate) { return std::lround(rate.num * 1000.0 / rate.den); }

}  // namespace

namespace {

// Decides the norm of "auto": the frame-rate option, then the video streams of the open
// inputs in order, then the fallback.
TNorm DetectNorm(TOptionState& s, const std::string& fallback) {
  TNorm norm = TNorm::Unknown;
  // A frame rate that is not set (audio-only inputs, nothing opened yet) cannot decide;
  // the inputs and the fallback then do.
  if (s.FrameRate.den > 0 && s.FrameRate.num > 0) norm = NormOfRate(MilliFps(s.FrameRate));
  if (norm == TNorm::Unknown && s.Host()) {
    for (int i = 0; i < s.Host()->InputFileCount() && norm == TNorm::Unknown; ++i) {
      const AVFormatContext* ic = s.Host()->InputFile(i);
      if (!ic) continue;
      for (unsigned j = 0; j < ic->nb_streams && norm == TNorm::Unknown; ++j) {
        const AVStream* st = ic->streams[j];
        if (st->codecpar->codec_type != AVMEDIA_TYPE_VIDEO) continue;
        AVRational rate = st->avg_frame_rate.num > 0 && st->avg_frame_rate.den > 0 ? st->avg_frame_rate
                                                                                   : st->r_frame_rate;
        if (rate.num > 0 && rate.den > 0) norm = NormOfRate(MilliFps(rate));
      }
    }
  }
  if (norm == TNorm::Unknown) norm = fallback == "film" ? TNorm::Film : fallback == "ntsc" ? TNorm::Ntsc : TNorm::Pal;
  if (s.Verbose > 0)
    TEngineLogger::Instance().LogFormat(&s, llVerbose, "Assuming %s for target.", norm == TNorm::Pal ? "PAL" : "NTSC");
  return norm;
}

void RunTarget(TOptionState& s, const std::string& type, const std::string& normName, const std::string& fallback) {
  TNorm norm = normName == "pal" ? TNorm::Pal : normName == "ntsc" ? TNorm::Ntsc : normName == "film" ? TNorm::Film
                                                                                                     : TNorm::Unknown;
  if (type != "vcd" && type != "svcd" && type != "dvd" && type != "dv" && type != "dv50")
    throw MediaException("Unknown target type");
  if (norm == TNorm::Unknown) norm = DetectNorm(s, fallback);
  const bool pal = norm == TNorm::Pal;
  const char* rate = pal ? "25" : norm == TNorm::Ntsc ? "30000/1001" : "24000/1001";

  const auto set = [&s](const char* name, const std::string& value) { s.SetOption(name, value); };
  if (type == "vcd") {
    set("vcodec", "mpeg1video");
    set("acodec", "mp2");
    set("f", "vcd");
    set("s", pal ? "352x288" : "352x240");
    set("r", rate);
    set("g", pal ? "15" : "18");
    set("b", "1150000");
    set("maxrate", "1150000");
    set("minrate", "1150000");
    set("bufsize", "327680");
    set("ab", "224000");
    s.AudioSampleRate = 44100;
    s.AudioChannels = 2;
    set("packetsize", "2324");
    set("muxrate", "1411200");
    // A preload of 0.44 s keeps the stream within the VCD player's buffer.
    s.MuxPreload = 0.44f;
  } else if (type == "svcd") {
    set("vcodec", "mpeg2video");
    set("acodec", "mp2");
    set("f", "svcd");
    set("s", pal ? "480x576" : "480x480");
    set("r", rate);
    set("g", pal ? "15" : "18");
    set("b", "2040000");
    set("maxrate", "2516000");
    set("minrate", "0");
    set("bufsize", "1835008");
    // Room for the SVCD scan offsets (a flag of older FFmpeg, an encoder option today).
    set("scan_offset", "1");
    set("ab", "224000");
    s.AudioSampleRate = 44100;
    set("packetsize", "2324");
    if (s.AudioChannels == 1) s.AudioChannels = 2;
  } else if (type == "dvd") {
    set("vcodec", "mpeg2video");
    set("acodec", "ac3");
    set("f", "dvd");
    set("s", pal ? "720x576" : "720x480");
    set("r", rate);
    set("g", pal ? "15" : "18");
    set("b", "6000000");
    set("maxrate", "9000000");
    set("minrate", "0");
    set("bufsize", "1835008");
    set("packetsize", "2048");
    set("muxrate", "10080000");
    set("ab", "448000");
    s.AudioSampleRate = 48000;
    if (s.AudioChannels == 1) s.AudioChannels = 2;
  } else {  // "dv", "dv50"
    set("f", "dv");
    set("s", pal ? "720x576" : "720x480");
    set("r", rate);
    set("pix_fmt", type == "dv50" ? "yuv422p" : pal ? "yuv420p" : "yuv411p");
    s.AudioSampleRate = 48000;
    s.AudioChannels = 2;
  }
  const bool dv = type == "dv" || type == "dv50";
  if (s.FrameAspectRatio == 0.0) {
    if (dv) return;  // the DV encoder takes the picture's own shape
    const bool wide = type == "dvd";
    TEngineLogger::Instance().Log(&s, llInfo, wide ? "Assuming 16:9 for aspect ratio" : "Assuming 4:3 for aspect ratio");
    s.SetAspect(wide ? "16:9" : "4:3");
  } else {
    // These standards know only 4:3 and 16:9 pictures: take the nearer of the two.
    s.SetAspect(s.FrameAspectRatio > std::sqrt(4.0 / 3.0 * 16.0 / 9.0) ? "16:9" : "4:3");
  }
}

}  // namespace

void TOptionState::ApplyTarget(const std::string& value) {
  for (const char* prefix : {"pal-", "ntsc-", "film-"}) {
    const std::string p(prefix);
    if (value.compare(0, p.size(), p) == 0) return RunTarget(*this, value.substr(p.size()), p.substr(0, p.size() - 1), "ntsc");
  }
  RunTarget(*this, value, "auto", "ntsc");
}

void TOptionState::ApplyTargetRecord(int target, int norm, int fallbackNorm) {
  static const char* const types[] = {"", "vcd", "svcd", "dvd"};
  if (target < 1 || target > 3) return;
  const char* normName = norm == 1 ? "pal" : norm == 2 ? "ntsc" : "auto";
  RunTarget(*this, types[target], normName, fallbackNorm == 1 ? "pal" : "ntsc");
}

}  // namespace vemaro
