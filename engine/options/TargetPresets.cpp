// Target presets: the settings of VCD, SVCD, DVD and DV outputs for the PAL, NTSC and
// FILM norms.
#include <algorithm>
#include <cmath>
#include <vector>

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

// One option of a preset: its value for PAL and for NTSC and FILM ("" = same as PAL).
// "{rate}" stands for the norm's frame rate.
struct TPresetOption {
  const char* Name;
  const char* Pal;
  const char* Ntsc = "";
};

enum class TChannels { Stereo, MonoToStereo };

// Everything a target sets, in the order the options are applied.
struct TTargetPreset {
  const char* Type;
  std::vector<TPresetOption> Options;
  int SampleRate;
  TChannels Channels;
  float MuxPreload = 0;       // seconds; 0 leaves the muxer's own
  const char* Aspect = "";    // when the user gave none; "" takes the picture's own
};

const std::vector<TTargetPreset>& TargetPresets() {
  static const std::vector<TTargetPreset> presets = {
      {"vcd",
       {{"vcodec", "mpeg1video"}, {"acodec", "mp2"}, {"f", "vcd"}, {"s", "352x288", "352x240"},
        {"r", "{rate}"}, {"g", "15", "18"}, {"b", "1150000"}, {"maxrate", "1150000"},
        {"minrate", "1150000"}, {"bufsize", "327680"}, {"ab", "224000"}, {"packetsize", "2324"},
        {"muxrate", "1411200"}},
       44100, TChannels::Stereo,
       // A preload of 0.44 s keeps the stream within the VCD player's buffer.
       0.44f, "4:3"},
      {"svcd",
       {{"vcodec", "mpeg2video"}, {"acodec", "mp2"}, {"f", "svcd"}, {"s", "480x576", "480x480"},
        {"r", "{rate}"}, {"g", "15", "18"}, {"b", "2040000"}, {"maxrate", "2516000"}, {"minrate", "0"},
        {"bufsize", "1835008"},
        // Room for the SVCD scan offsets (a flag of older FFmpeg, an encoder option today).
        {"scan_offset", "1"}, {"ab", "224000"}, {"packetsize", "2324"}},
       44100, TChannels::MonoToStereo, 0, "4:3"},
      {"dvd",
       {{"vcodec", "mpeg2video"}, {"acodec", "ac3"}, {"f", "dvd"}, {"s", "720x576", "720x480"},
        {"r", "{rate}"}, {"g", "15", "18"}, {"b", "6000000"}, {"maxrate", "9000000"}, {"minrate", "0"},
        {"bufsize", "1835008"}, {"packetsize", "2048"}, {"muxrate", "10080000"}, {"ab", "448000"}},
       48000, TChannels::MonoToStereo, 0, "16:9"},
      {"dv",
       {{"f", "dv"}, {"s", "720x576", "720x480"}, {"r", "{rate}"}, {"pix_fmt", "yuv420p", "yuv411p"}},
       48000, TChannels::Stereo},
      {"dv50",
       {{"f", "dv"}, {"s", "720x576", "720x480"}, {"r", "{rate}"}, {"pix_fmt", "yuv422p"}},
       48000, TChannels::Stereo},
  };
  return presets;
}

void RunTarget(TOptionState& s, const std::string& type, const std::string& normName, const std::string& fallback) {
  TNorm norm = normName == "pal" ? TNorm::Pal : normName == "ntsc" ? TNorm::Ntsc : normName == "film" ? TNorm::Film
                                                                                                     : TNorm::Unknown;
  const auto& presets = TargetPresets();
  const auto preset = std::find_if(presets.begin(), presets.end(), [&](const auto& p) { return type == p.Type; });
  if (preset == presets.end()) throw MediaException("Unknown target type");
  if (norm == TNorm::Unknown) norm = DetectNorm(s, fallback);
  const bool pal = norm == TNorm::Pal;
  const char* rate = pal ? "25" : norm == TNorm::Ntsc ? "30000/1001" : "24000/1001";

  for (const TPresetOption& option : preset->Options) {
    const std::string value = pal || !*option.Ntsc ? option.Pal : option.Ntsc;
    s.SetOption(option.Name, value == "{rate}" ? rate : value);
  }
  s.AudioSampleRate = preset->SampleRate;
  if (preset->Channels == TChannels::Stereo || (preset->Channels == TChannels::MonoToStereo && s.AudioChannels == 1))
    s.AudioChannels = 2;
  if (preset->MuxPreload > 0) s.MuxPreload = preset->MuxPreload;

  if (s.FrameAspectRatio == 0.0) {
    if (!*preset->Aspect) return;  // the DV encoder takes the picture's own shape
    TEngineLogger::Instance().Log(&s, llInfo, std::string("Assuming ") + preset->Aspect + " for aspect ratio");
    s.SetAspect(preset->Aspect);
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
