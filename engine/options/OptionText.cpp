// Option text and the application of the input and output records.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <ctime>

#include "engine/options/OptionState.h"
#include "engine/core/EngineLogger.h"

namespace vemaro {

namespace {

// Turns free-form option text and the fields of input and output records into calls on one
// TOptionState. SplitOptionText normalises line ends and splits the text into pairs of a
// lowercased name and a trimmed value; ApplyOptionText passes these to SetOption, but holds back
// names that are handled elsewhere. ApplyOutputRecord first builds StreamDefaults from the record
// and the text, and queues per-stream lines in PendingStreamOptions. It then applies the target,
// the codecs, the presets, the rest of the text and the record's set fields, in that order.
// ApplyExtraStreamLines must run after it for the same record, since it uses up that queue for
// each "new..." line.
bool IsOneOf(const std::string& name, std::initializer_list<const char*> names) {
  return std::any_of(names.begin(), names.end(), [&](const char* n) { return name == n; });
}

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
  // Searching again from p + to.size() skips the text just inserted, so a replacement is never
  // rescanned for the search string.
  for (size_t p = text.find(from); p != std::string::npos; p = text.find(from, p + to.size()))
    text.replace(p, from.size(), to);
}

// The names whose values the output record's defaults list collects.
bool IsStreamDefaultName(const std::string& name) {
  // Both "vfilters" and "vf" are listed; ApplyOutputRecord folds the first into the second.
  return IsOneOf(name, {"acodec", "vcodec", "scodec", "apre", "vpre", "spre", "s", "vfilters", "vf"});
}

// Seconds since 1970 UTC for a date counted in days since 1899-12-30, local time.
int64_t LocalDaysToUnixSeconds(double days) {
  // The days are first converted as though they were UTC; for example, 25570.5 days gives 1.5 ×
  // 86400 = 129600 seconds.
  const double asIfUtc = std::round((days - 25569.0) * 86400.0);
  const time_t fields = static_cast<time_t>(asIfUtc);
  struct tm tm {};
  // Breaking these seconds into fields with gmtime_r and rebuilding them with mktime reads the
  // same calendar fields again as local time.
  gmtime_r(&fields, &tm);
  // -1 lets mktime decide whether daylight saving applies on that local date, instead of forcing
  // it on or off.
  tm.tm_isdst = -1;
  return static_cast<int64_t>(mktime(&tm));
}

}  // namespace

std::vector<std::pair<std::string, std::string>> SplitOptionText(const std::string& text) {
  std::string t = TrimText(text);
  // Replacing "\r\n" before the lone "\r" turns each Windows line end into one newline. The
  // literal "<CRLF>" marker also separates lines, so a whole option text can travel on a single
  // line.
  ReplaceAll(t, "\r\n", "\n");
  ReplaceAll(t, "\r", "\n");
  ReplaceAll(t, "<CRLF>", "\n");
  std::vector<std::pair<std::string, std::string>> lines;
  size_t start = 0;
  // The <= lets the last line run even without a trailing newline; empty text yields one empty
  // line, which is then skipped.
  while (start <= t.size()) {
    size_t end = t.find('\n', start);
    if (end == std::string::npos) end = t.size();
    const std::string line = TrimText(t.substr(start, end - start));
    start = end + 1;
    if (line.empty()) continue;
    const size_t eq = line.find('=');
    // A line without '=' keeps the whole line as its name and gets an empty value, so "newvideo"
    // gives ("newvideo", "").
    std::string name = TrimText(line.substr(0, eq));
    std::string value = eq == std::string::npos ? std::string() : TrimText(line.substr(eq + 1));
    // Only the name is lowercased, so "VCodec = LibX264" gives ("vcodec", "LibX264").
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    lines.emplace_back(std::move(name), std::move(value));
  }
  return lines;
}

void TOptionState::ApplyOptionText(const std::string& text, bool inputFirstPass) {
  for (const auto& [name, value] : SplitOptionText(text)) {
    // Stream-creation lines and per-stream preset and filter lines are never applied here;
    // ApplyOutputRecord and ApplyExtraStreamLines handle them in their own order.
    if (IsOneOf(name, {"newvideo", "newaudio", "newsubtitle", "apre", "vpre", "spre", "vfilters", "vf"})) continue;
    // Outside the input pass, codec names and frame size are skipped because ApplyOutputRecord
    // already applied them from StreamDefaults, and the frame size must wait until the crops are
    // set.
    if (!inputFirstPass && IsOneOf(name, {"acodec", "vcodec", "scodec", "s"})) continue;
    SetOption(name, value);
  }
}

void TOptionState::ApplyInputRecord(const TInputOptions& options) {
  // The text goes first, so the record's set fields below override the same options given as text.
  ApplyOptionText(options.ExtOptions, true);
  if (!options.FileFormat.empty()) SetOption("f", options.FileFormat);
  // kNoTimeValue, and a negative ProgramID, mean the field is unset, and the current value is
  // kept.
  if (options.StartTime != kNoTimeValue) StartTime = options.StartTime;
  if (options.ProgramID >= 0) ProgramId = options.ProgramID;
}

void TOptionState::ApplyOutputRecord(const TOutputOptions& o) {
  // 1. The defaults list and the per-stream lines waiting for "new..." streams.
  StreamDefaults = {{"def_acodec", o.AudioCodec},  {"def_vcodec", o.VideoCodec}, {"def_scodec", o.SubtitleCodec},
                    {"def_apre", o.AudioPreset},   {"def_vpre", o.VideoPreset},  {"def_spre", o.SubtitlePreset},
                    {"def_s", o.FrameSize},        {"def_vf", o.VideoFilters}};
  PendingStreamOptions.clear();
  // Each call starts a fresh queue. A non-empty text value fills a default only when the record
  // left that default empty, and every such value is also queued in order. Example: with an empty
  // VideoCodec and the lines vcodec=a and vcodec=b, def_vcodec becomes a and the queue holds
  // (vcodec,a) then (vcodec,b).
  for (auto [name, value] : SplitOptionText(o.ExtOptions)) {
    if (!IsStreamDefaultName(name) || value.empty()) continue;
    // The loop copies each pair so the name can be rewritten; vfilters and vf then share def_vf
    // and one queue key.
    if (name == "vfilters") name = "vf";
    std::string& def = StreamDefaults["def_" + name];
    if (def.empty()) def = value;
    PendingStreamOptions.emplace_back(name, value);
  }

  // 2. Target preset, codec names, presets, the rest of the text, the record's fields.
  if (o.Target >= 1 && o.Target <= 3) ApplyTargetRecord(o.Target, o.TargetNorm, o.TargetFallbackNorm);
  // Reading through operator[] adds an empty entry for a missing key, so every lookup yields a
  // string, and an empty one means nothing was requested.
  const auto def = [this](const char* key) { return StreamDefaults[key]; };
  // Codec names come after the target preset and before the presets; the rest of the text and then
  // the record's fields follow, each step applied on top of the earlier ones.
  if (!def("def_acodec").empty()) SetCodecName(AVMEDIA_TYPE_AUDIO, def("def_acodec"));
  if (!def("def_vcodec").empty()) SetCodecName(AVMEDIA_TYPE_VIDEO, def("def_vcodec"));
  if (!def("def_scodec").empty()) SetCodecName(AVMEDIA_TYPE_SUBTITLE, def("def_scodec"));
  if (!def("def_apre").empty()) ApplyPreset("apre", def("def_apre"));
  if (!def("def_vpre").empty()) ApplyPreset("vpre", def("def_vpre"));
  if (!def("def_spre").empty()) ApplyPreset("spre", def("def_spre"));
  // Passing false skips the codec and frame-size lines, which the defaults already carried.
  ApplyOptionText(o.ExtOptions, false);

  const auto n = [](auto v) { return std::to_string(v); };
  // Languages, sync methods and input sync are taken from the record when it asks for
  // something other than its default, so that the same settings given as option text
  // are not overwritten by an untouched record.
  static const TOutputOptions kDefaults;
  if (!o.FileFormat.empty()) SetOption("f", o.FileFormat);
  if (o.PacketSize > 0) SetOption("packetsize", n(o.PacketSize));
  if (o.MuxRate > 0) SetOption("muxrate", n(o.MuxRate));
  if (o.MuxDelay > 0) MuxMaxDelay = o.MuxDelay;
  if (o.MuxPreload > 0) MuxPreload = o.MuxPreload;
  if (o.DisableAudio) AudioDisable = true;
  // Most numeric fields count as unset at zero or below, but a volume of 0 is applied; only a
  // negative volume is ignored.
  if (o.AudioVolume >= 0) AudioVolume = o.AudioVolume;
  if (o.AudioChannels > 0) AudioChannels = o.AudioChannels;
  if (o.AudioSampleRate > 0) AudioSampleRate = o.AudioSampleRate;
  if (o.AudioBitrate > 0) SetOption("ab", n(o.AudioBitrate));
  if (o.AudioBitrateTolerance > 0) SetOption("abt", n(o.AudioBitrateTolerance));
  if (!o.AudioLanguage.empty()) AudioLanguage = o.AudioLanguage;
  if (o.AudioSyncMethod != kDefaults.AudioSyncMethod) AudioSyncMethod = o.AudioSyncMethod;
  if (!o.AudioTag.empty()) SetCodecTag(AVMEDIA_TYPE_AUDIO, o.AudioTag);
  if (o.DisableVideo) VideoDisable = true;
  if (!o.FrameRate.empty()) SetFrameRate(o.FrameRate);
  if (!o.AspectRatio.empty()) SetAspect(o.AspectRatio);
  // Crops are passed on whatever their value, so a zero crop is applied as well.
  SetCrop("croptop", o.CropTop);
  SetCrop("cropbottom", o.CropBottom);
  SetCrop("cropleft", o.CropLeft);
  SetCrop("cropright", o.CropRight);
  if (o.GOPSize > 0) SetOption("g", n(o.GOPSize));
  if (o.VideoBitrate > 0) SetOption("vb", n(o.VideoBitrate));
  if (o.VideoMaxRate > 0) SetOption("maxrate", n(o.VideoMaxRate));
  if (o.VideoMinRate > 0) SetOption("minrate", n(o.VideoMinRate));
  if (o.VideoBitrateTolerance > 0) SetOption("bt", n(o.VideoBitrateTolerance));
  if (o.VideoBufSize > 0) SetOption("bufsize", n(o.VideoBufSize));
  // This runs after both vb and maxrate, so it sees the record's request and any peak rate left by
  // a preset or the text.
  KeepPeakRateAboveBitrate(o);
  if (o.VideoSyncMethod != kDefaults.VideoSyncMethod) VideoSyncMethod = o.VideoSyncMethod;
  if (!o.VideoTag.empty()) SetCodecTag(AVMEDIA_TYPE_VIDEO, o.VideoTag);
  if (!o.VideoLanguage.empty()) VideoLanguage = o.VideoLanguage;
  if (o.DisableSubtitle) SubtitleDisable = true;
  if (!o.SubtitleLanguage.empty()) SubtitleLanguage = o.SubtitleLanguage;
  // These fields are copied without a check, so a record left at its defaults resets them.
  SourceStreams = o.Streams;
  LoudnessTarget = o.LoudnessTarget;
  AudioDelayMs = o.AudioDelay;
  BurnSubtitles = o.BurnSubtitles;
  BurnForcedOnly = o.BurnForcedOnly;
  if (o.InputSync) InputSync = true;
  if (o.CopyTimestamps) CopyTs = true;
  if (o.StartTime != kNoTimeValue) StartTime = o.StartTime;
  if (o.RecordingTime != kNoTimeValue) {
    RecordingTime = o.RecordingTime;
    // The host, when present, is told the new recording time.
    if (Host()) Host()->RecordingTimeSet(RecordingTime);
  }
  // A timestamp of exactly 0 means now, a positive one is a date to convert, and a negative one
  // leaves RecordingTimestamp unchanged.
  if (o.Info.TimeStamp == 0.0)
    RecordingTimestamp = static_cast<int64_t>(time(nullptr));
  else if (o.Info.TimeStamp > 0.0)
    RecordingTimestamp = LocalDaysToUnixSeconds(o.Info.TimeStamp);
  // Metadata is appended, not replaced, so applying a record twice adds its entries twice; empty
  // texts and non-positive numbers add nothing.
  if (o.Info.Year > 0) Metadata.emplace_back("year", n(o.Info.Year));
  if (o.Info.Track > 0) Metadata.emplace_back("track", n(o.Info.Track));
  const std::pair<const char*, const std::string*> texts[] = {
      {"title", &o.Info.Title},     {"author", &o.Info.Author}, {"copyright", &o.Info.Copyright},
      {"comment", &o.Info.Comment}, {"album", &o.Info.Album},   {"genre", &o.Info.Genre}};
  for (const auto& [key, text] : texts)
    if (!text->empty()) Metadata.emplace_back(key, *text);

  // Frame size and video filters from the defaults, after crops changed the frame size.
  if (!def("def_s").empty()) SetFrameSize(def("def_s"));
  // VideoFilters is replaced only when a default filter chain exists; an empty def_vf keeps the
  // filters set earlier by the text.
  if (!def("def_vf").empty()) VideoFilters = def("def_vf");
}

void TOptionState::KeepPeakRateAboveBitrate(const TOutputOptions& o) {
  // A preset's peak rate (the device sets cap at 1.5 Mbit/s) below the bit rate the record
  // asks for would make the encoder fall back to the peak rate and silently deliver a
  // fraction of the requested bit rate. The peak then follows the request with the
  // presets' own ratio of peak to average (6:5).
  const AVCodecContext* video = Generic.CodecOptions(AVMEDIA_TYPE_VIDEO);
  // Nothing is raised when the record gives no bit rate, sets its own peak, or no video codec
  // options exist.
  if (o.VideoBitrate <= 0 || o.VideoMaxRate > 0 || !video) return;
  // Example: a preset peak of 1500000 with a request of 2000000 gives a new peak of 2000000 × 6 /
  // 5 = 2400000. A peak already at or above the request is kept.
  if (video->rc_max_rate <= 0 || video->rc_max_rate >= o.VideoBitrate) return;
  // The product is formed in 64 bits, so large int bit rates do not overflow.
  const int64_t peak = int64_t(o.VideoBitrate) * 6 / 5;
  SetOption("maxrate", std::to_string(peak));
  TEngineLogger::Instance().LogFormat(this, llInfo, "Maximum video bit rate raised to %lld to match the bit rate %d",
                                      static_cast<long long>(peak), o.VideoBitrate);
}

void TOptionState::ApplyExtraStreamLines(const TOutputOptions& o) {
  // The first pending value of a name, removed from the list; else its default.
  const auto take = [this](const std::string& name) {
    // Values are used up in queue order, so the nth newvideo line gets the nth queued vcodec. A
    // name with nothing left falls back to StreamDefaults, which yields an empty string when the
    // key is absent.
    auto it = std::find_if(PendingStreamOptions.begin(), PendingStreamOptions.end(),
                           [&](const auto& p) { return p.first == name; });
    if (it == PendingStreamOptions.end()) return StreamDefaults["def_" + name];
    std::string value = it->second;
    PendingStreamOptions.erase(it);
    return value;
  };
  // Needs ApplyOutputRecord to have filled StreamDefaults and PendingStreamOptions for this same
  // record.
  for (const auto& [name, value] : SplitOptionText(o.ExtOptions)) {
    if (name == "newaudio") {
      // The codec, preset and size are set first, because the stream itself is only created by the
      // SetOption call at the end of the branch.
      SetCodecName(AVMEDIA_TYPE_AUDIO, take("acodec"));
      if (const std::string p = take("apre"); !p.empty()) ApplyPreset("apre", p);
    } else if (name == "newvideo") {
      SetCodecName(AVMEDIA_TYPE_VIDEO, take("vcodec"));
      if (const std::string p = take("vpre"); !p.empty()) ApplyPreset("vpre", p);
      if (const std::string s = take("s"); !s.empty()) SetFrameSize(s);
      // VideoFilters is always overwritten, even with an empty value, so a new video stream does
      // not inherit the previous stream's filters unless def_vf names them.
      VideoFilters = take("vf");
    } else if (name == "newsubtitle") {
      SetCodecName(AVMEDIA_TYPE_SUBTITLE, take("scodec"));
      if (const std::string p = take("spre"); !p.empty()) ApplyPreset("spre", p);
    } else {
      continue;
    }
    // Dispatches newaudio, newvideo or newsubtitle, whose handlers ask the host to add the stream.
    SetOption(name, value);
  }
}

}  // namespace vemaro
