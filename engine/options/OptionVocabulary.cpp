// The option dispatcher: every name of the engine's option vocabulary and its effect.
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <ctime>
#include <stdexcept>
#include <unordered_map>

#include "engine/options/OptionState.h"
#include "engine/core/EngineLogger.h"
#include "engine/core/MediaException.h"

extern "C" {
#include <libavcodec/bsf.h>
#include <libavutil/pixdesc.h>
}

namespace vemaro {

namespace {

using THandler = void (*)(TOptionState& s, const std::string& name, const std::string& value);

// Maps each option name to a handler that parses its value and updates a TOptionState, and falls
// back to the generic codec and format options for names it does not know. Vocabulary builds the
// table once, on first use. SetOption looks a name up there and otherwise calls SetGenericOrThrow,
// so entries in the table shadow generic names with the same spelling. Handlers report bad values
// by throwing MediaException, some after converting library errors; a few also ask the host to add
// streams or hooks, or log lists of formats. IsKnownOptionName checks both sources after trimming
// and lowercasing the name.
TEngineLogger& Logger() { return TEngineLogger::Instance(); }

// One "%s" placeholder filled with text.
std::string Printf(const char* fmt, const std::string& a) {
  char buf[1024];
  // Output longer than 1023 characters is cut off; fmt must hold exactly one %s, since only one
  // argument is passed.
  snprintf(buf, sizeof buf, fmt, a.c_str());
  return buf;
}

// Options that take no argument: an empty value means "on".
bool FlagOrEmpty(const std::string& value) { return TrimText(value).empty() || ParseFlag(value); }

// Reads "a<sep>b<sep>c<sep>d" where any single non-digit separates the numbers, as the
// stream-map options write them; returns how many numbers were read.
int ReadNumberList(const std::string& text, long out[], int most) {
  const char* p = text.c_str();
  int count = 0;
  while (count < most && *p) {
    char* end = nullptr;
    // Base 0 accepts 0x hex and leading-zero octal, as strtol does. Example: "0:1" reads 0 and 1
    // and returns 2, while "0.1:0.2" reads four numbers.
    out[count++] = std::strtol(p, &end, 0);
    p = end;
    // Reading stops at the end of the text; otherwise exactly one character is skipped as the
    // separator, whatever it is.
    if (!*p) break;
    ++p;  // the separator
  }
  return count;
}

// The program's own folder with a trailing "/", or empty when it cannot be written to
// (the statistics file then goes to the current folder).
std::string WritableProgramFolder() {
  char path[4096];
  // readlink does not terminate the buffer, hence the size less one here and the explicit '\0'
  // below. /proc/self/exe is the Linux link to the running program.
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return {};
  path[n] = '\0';
  std::string dir(path);
  // Keeps everything up to and including the last '/'. With no '/', the whole string is erased,
  // and the empty name then fails the access check.
  dir.erase(dir.find_last_of('/') + 1);
  return access(dir.c_str(), W_OK) == 0 ? dir : std::string();
}

void ParseMatrix(const std::string& text, std::vector<uint16_t>& matrix) {
  std::vector<uint16_t> values(64);
  const char* p = text.c_str();
  for (int i = 0; i < 64; ++i) {
    // atoi stops at the comma, and a coefficient with no digits reads as 0.
    values[i] = static_cast<uint16_t>(std::atoi(p));
    // The 64th value needs no comma after it; anything past it is ignored.
    if (i == 63) break;
    p = strchr(p, ',');
    if (!p) {
      char buf[1024];
      // i is the index of the last coefficient read, the one not followed by a comma. The target
      // matrix is left unchanged, because values is moved in only on success.
      snprintf(buf, sizeof buf, "Syntax error in matrix \"%s\" at coeff %d", text.c_str(), i);
      throw MediaException(buf);
    }
    ++p;
  }
  matrix = std::move(values);
}

void AddBitstreamFilter(std::vector<std::string>& chain, const std::string& value) {
  const std::string spec = TrimText(value);
  // Only the part before '=' is checked against libavcodec's filter names; the whole spec,
  // arguments included, is stored in the order given.
  const std::string filterName = spec.substr(0, spec.find('='));
  if (filterName.empty() || !av_bsf_get_by_name(filterName.c_str()))
    throw MediaException(Printf("Unknown bitstream filter %s", filterName));
  chain.push_back(spec);
}

void SetGenericOrThrow(TOptionState& s, const std::string& name, const std::string& value) {
  // The current video, audio and subtitle codec names go along with each generic setting. Only
  // BadValue throws; any other result returns quietly.
  const TGenericResult r =
      s.Generic.Set(name, value, s.VideoCodecName, s.AudioCodecName, s.SubtitleCodecName);
  if (r == TGenericResult::BadValue) {
    char buf[1024];
    snprintf(buf, sizeof buf, "Invalid value \"%s\" for option \"%s\"", TrimText(value).c_str(),
             TrimText(name).c_str());
    throw MediaException(buf);
  }
}

void DoNothing(TOptionState&, const std::string& name, const std::string&) {
  // The value is ignored; only the name is logged, at info level.
  Logger().Log(nullptr, llInfo, "Do nothing: option - " + name);
}

void ListPixelFormats() {
  // av_pix_fmt_desc_next starts from null and returns null after the last descriptor.
  const AVPixFmtDescriptor* d = nullptr;
  while ((d = av_pix_fmt_desc_next(d))) Logger().Log(nullptr, llInfo, d->name);
}

void ListSampleFormats() {
  // Format indices that have no name are skipped.
  for (int f = 0; f < AV_SAMPLE_FMT_NB; ++f)
    if (const char* n = av_get_sample_fmt_name(static_cast<AVSampleFormat>(f))) Logger().Log(nullptr, llInfo, n);
}

const std::unordered_map<std::string, THandler>& Vocabulary() {
  // The table is built by a lambda that is called at once, on first use. A function-local static
  // is initialised only once, even with concurrent callers. Lambdas with no captures convert to
  // the THandler function pointer type.
  static const std::unordered_map<std::string, THandler> table = [] {
    std::unordered_map<std::string, THandler> t;
    for (const char* n : {"L", "h", "version", "formats", "codecs", "bsfs", "protocols", "filters", "i", "y",
                          "benchmark"})
      t[n] = DoNothing;
    t["threads"] = [](TOptionState& s, const std::string& n, const std::string& v) {
      const std::string text = TrimText(v);
      int threads = 0;
      // "auto" stores 0. Otherwise the whole text must be a decimal from 0 to 1024, so "8" gives
      // 8, while "8x", "" and "2000" throw.
      if (text != "auto") {
        char* end = nullptr;
        long parsed = std::strtol(text.c_str(), &end, 10);
        if (text.empty() || *end || parsed < 0 || parsed > 1024)
          throw MediaException("Invalid value \"" + text + "\" for option \"" + TrimText(n) + "\"");
        threads = int(parsed);
      }
      s.ThreadCount = threads;
      // ThreadCountGiven records that a count was set, including the 0 that "auto" stores.
      s.ThreadCountGiven = true;
    };
    t["timelimit"] = [](TOptionState&, const std::string&, const std::string&) {
      // Only a warning is logged; no limit is set.
      Logger().Log(nullptr, llWarning,
                   "Warning: -timelimit is ignored: a CPU time limit would end the whole program, not just this "
                   "conversion");
    };
    t["loglevel"] = [](TOptionState&, const std::string&, const std::string& v) {
      try {
        // An invalid_argument from the logger is rethrown as MediaException, like the errors of
        // the other handlers.
        Logger().SetLogLevelText(TrimText(v));
      } catch (const std::invalid_argument& e) {
        throw MediaException(e.what());
      }
    };
    t["v"] = [](TOptionState& s, const std::string&, const std::string& v) { s.Verbose = ParseIntOption(v); };
    t["f"] = [](TOptionState& s, const std::string&, const std::string& v) {
      const std::string name = TrimText(v);
      // pgmyuv becomes image2 with PgmYuv set; any other name is stored as given, after trimming.
      if (name == "pgmyuv") {
        s.PgmYuv = true;
        s.ForcedFormat = "image2";
        Logger().Log(nullptr, llInfo, "pgmyuv format is deprecated, use image2");
      } else {
        s.ForcedFormat = name;
      }
    };
    t["map"] = [](TOptionState& s, const std::string&, const std::string& v) {
      long n[4] = {};
      // Numbers that are not read stay 0 from the initialiser. Example: "0:1" gives file 0 and
      // stream 1, with the same pair used for sync, while "0:1:1:0" syncs to file 1, stream 0.
      const int count = ReadNumberList(TrimText(v), n, 4);
      TStreamMap m;
      m.File = int(n[0]);
      m.Stream = int(n[1]);
      m.SyncFile = count > 2 ? int(n[2]) : m.File;
      m.SyncStream = count > 2 ? int(n[3]) : m.Stream;
      s.StreamMaps.push_back(m);
    };
    t["map_meta_data"] = [](TOptionState& s, const std::string&, const std::string& v) {
      long n[2] = {};
      ReadNumberList(TrimText(v), n, 2);
      // Missing numbers default to 0, so "1" maps 1 to 0.
      s.MetadataMaps.push_back({int(n[0]), int(n[1])});
    };
    t["t"] = [](TOptionState& s, const std::string& n, const std::string& v) {
      s.RecordingTime = ParseTimeOption(n, TrimText(v), true);
      // The host, when present, is told the new recording time, as ApplyOutputRecord does.
      if (s.Host()) s.Host()->RecordingTimeSet(s.RecordingTime);
    };
    t["fs"] = [](TOptionState& s, const std::string&, const std::string& v) { s.FileSizeLimit = ParseInt64Option(v); };
    t["ss"] = [](TOptionState& s, const std::string& n, const std::string& v) {
      s.StartTime = ParseTimeOption(n, TrimText(v), true);
    };
    t["itsoffset"] = [](TOptionState& s, const std::string& n, const std::string& v) {
      s.InputTsOffset = ParseTimeOption(n, TrimText(v), true);
    };
    t["itsscale"] = [](TOptionState& s, const std::string&, const std::string& v) {
      const std::string text = TrimText(v);
      char* p = nullptr;
      // Expects "stream:scale", and one separator character is skipped after the stream number.
      // Example: "1:2.5" sets a scale of 2.5 for stream 1.
      const long stream = std::strtol(text.c_str(), &p, 0);
      if (*p) ++p;
      const double scale = std::strtod(p, nullptr);
      // The file slot is the host's current input-file count, or 0 when there is no host.
      const int file = s.Host() ? s.Host()->InputFileCount() : 0;
      // Both indices are checked before anything is written into TsScale.
      if (stream < 0 || stream >= kMaxStreams || file >= kMaxFiles)
        throw MediaException("stream index over MAX_STREAMS(" + std::to_string(kMaxStreams) + ")");
      s.TsScale[file][stream] = scale;
    };
    t["timestamp"] = [](TOptionState& s, const std::string& n, const std::string& v) {
      // The parsed time is divided by 1000000, giving whole seconds, as with the time(nullptr)
      // value that ApplyOutputRecord stores.
      s.RecordingTimestamp = ParseTimeOption(n, TrimText(v), false) / 1000000;
    };
    t["metadata"] = [](TOptionState& s, const std::string&, const std::string& v) {
      // The text is split at the first '=', so the value may itself contain '='; neither side is
      // trimmed.
      const size_t eq = v.find('=');
      if (eq == std::string::npos) throw MediaException("Missing =");
      s.Metadata.emplace_back(v.substr(0, eq), v.substr(eq + 1));
    };
    t["dframes"] = [](TOptionState& s, const std::string&, const std::string& v) { s.MaxDataFrames = ParseIntOption(v); };
    t["vframes"] = [](TOptionState& s, const std::string&, const std::string& v) { s.MaxVideoFrames = ParseIntOption(v); };
    t["aframes"] = [](TOptionState& s, const std::string&, const std::string& v) { s.MaxAudioFrames = ParseIntOption(v); };
    t["dump"] = [](TOptionState& s, const std::string&, const std::string& v) { s.PacketDump = FlagOrEmpty(v); };
    t["hex"] = [](TOptionState& s, const std::string&, const std::string& v) { s.HexDump = FlagOrEmpty(v); };
    t["re"] = [](TOptionState& s, const std::string&, const std::string& v) { s.RateEmulation = FlagOrEmpty(v); };
    t["noautorotate"] = [](TOptionState& s, const std::string&, const std::string& v) {
      s.NoAutoRotate = FlagOrEmpty(v);
    };
    t["notonemap"] = [](TOptionState& s, const std::string&, const std::string& v) { s.NoToneMap = FlagOrEmpty(v); };
    t["loop_input"] = [](TOptionState& s, const std::string&, const std::string& v) { s.LoopInput = FlagOrEmpty(v); };
    t["loop_output"] = [](TOptionState& s, const std::string&, const std::string& v) { s.LoopOutput = ParseIntOption(v); };
    t["target"] = [](TOptionState& s, const std::string&, const std::string& v) { s.ApplyTarget(TrimText(v)); };
    t["vsync"] = [](TOptionState& s, const std::string&, const std::string& v) { s.VideoSyncMethod = ParseIntOption(v); };
    t["async"] = [](TOptionState& s, const std::string&, const std::string& v) { s.AudioSyncMethod = ParseIntOption(v); };
    t["adrift_threshold"] = [](TOptionState& s, const std::string&, const std::string& v) {
      s.AudioDriftThreshold = float(ParseFloatOption(v));
    };
    t["dts_delta_threshold"] = [](TOptionState& s, const std::string&, const std::string& v) {
      s.DtsDeltaThreshold = float(ParseFloatOption(v));
    };
    t["vglobal"] = [](TOptionState& s, const std::string&, const std::string& v) { s.VideoGlobalHeader = ParseIntOption(v); };
    t["copyts"] = [](TOptionState& s, const std::string&, const std::string& v) { s.CopyTs = FlagOrEmpty(v); };
    t["shortest"] = [](TOptionState& s, const std::string&, const std::string& v) { s.Shortest = FlagOrEmpty(v); };
    t["programid"] = [](TOptionState& s, const std::string&, const std::string& v) { s.ProgramId = ParseIntOption(v); };
    t["xerror"] = [](TOptionState& s, const std::string&, const std::string& v) { s.ExitOnError = FlagOrEmpty(v); };
    t["copyinkf"] = [](TOptionState& s, const std::string&, const std::string& v) {
      // An empty value means 1; otherwise the parsed integer is stored.
      s.CopyInitialNonKeyframes = TrimText(v).empty() ? 1 : ParseIntOption(v);
    };
    for (const char* n : {"b", "vb", "ab"}) {
      t[n] = [](TOptionState& s, const std::string& name, const std::string& v) {
        SetGenericOrThrow(s, name, v);
        // Only names that start with 'a' target audio; "b" and "vb" target video.
        const AVMediaType type = name[0] == 'a' ? AVMEDIA_TYPE_AUDIO : AVMEDIA_TYPE_VIDEO;
        // Checks the value the generic set produced. Example: ab=128 yields 128 bit/s, which is
        // below 1000, so the warning is logged.
        if (const AVCodecContext* c = s.Generic.CodecOptions(type); c && c->bit_rate > 0 && c->bit_rate < 1000)
          Logger().Log(nullptr, llWarning,
                       "WARNING: The bitrate parameter is set too low. It takes bits/s as argument, not kbits/s");
      };
    }
    t["r"] = [](TOptionState& s, const std::string&, const std::string& v) { s.SetFrameRate(v); };
    t["s"] = [](TOptionState& s, const std::string&, const std::string& v) { s.SetFrameSize(v); };
    t["aspect"] = [](TOptionState& s, const std::string&, const std::string& v) { s.SetAspect(v); };
    t["pix_fmt"] = [](TOptionState& s, const std::string&, const std::string& v) {
      const std::string name = TrimText(v);
      // "list" logs every pixel format name and leaves PixelFormat unchanged.
      if (name == "list") return ListPixelFormats();
      const AVPixelFormat f = av_get_pix_fmt(name.c_str());
      // An unknown name throws instead of storing AV_PIX_FMT_NONE.
      if (f == AV_PIX_FMT_NONE) throw MediaException(Printf("Unknown pixel format requested: %s", name));
      s.PixelFormat = f;
    };
    // The option name itself is passed on, so one handler serves all four edges with the parsed
    // integer.
    for (const char* n : {"croptop", "cropbottom", "cropleft", "cropright"})
      t[n] = [](TOptionState& s, const std::string& name, const std::string& v) { s.SetCrop(name, ParseIntOption(v)); };
    // Pad options are rejected outright, whatever their value.
    for (const char* n : {"padtop", "padbottom", "padleft", "padright", "padcolor"})
      t[n] = [](TOptionState&, const std::string&, const std::string&) {
        throw MediaException("Please use vfilters=pad");
      };
    t["intra"] = [](TOptionState& s, const std::string&, const std::string& v) { s.IntraOnly = FlagOrEmpty(v); };
    t["vn"] = [](TOptionState& s, const std::string&, const std::string& v) { s.VideoDisable = FlagOrEmpty(v); };
    t["sameq"] = [](TOptionState& s, const std::string&, const std::string& v) { s.SameQuality = FlagOrEmpty(v); };
    t["deinterlace"] = [](TOptionState& s, const std::string&, const std::string& v) { s.Deinterlace = FlagOrEmpty(v); };
    t["psnr"] = [](TOptionState& s, const std::string&, const std::string& v) { s.DoPsnr = FlagOrEmpty(v); };
    t["qphist"] = [](TOptionState& s, const std::string&, const std::string& v) { s.QpHistogram = FlagOrEmpty(v); };
    t["force_fps"] = [](TOptionState& s, const std::string&, const std::string& v) { s.ForceFps = FlagOrEmpty(v); };
    t["an"] = [](TOptionState& s, const std::string&, const std::string& v) { s.AudioDisable = FlagOrEmpty(v); };
    t["sn"] = [](TOptionState& s, const std::string&, const std::string& v) { s.SubtitleDisable = FlagOrEmpty(v); };
    t["isync"] = [](TOptionState& s, const std::string&, const std::string& v) { s.InputSync = FlagOrEmpty(v); };
    t["vdt"] = [](TOptionState& s, const std::string&, const std::string& v) { s.VideoDiscard = ParseIntOption(v); };
    t["dc"] = [](TOptionState& s, const std::string&, const std::string& v) { s.IntraDcPrecision = ParseIntOption(v); };
    t["top"] = [](TOptionState& s, const std::string&, const std::string& v) { s.TopFieldFirst = ParseIntOption(v); };
    t["me_threshold"] = [](TOptionState& s, const std::string&, const std::string& v) { s.MeThreshold = ParseIntOption(v); };
    t["vc"] = [](TOptionState& s, const std::string&, const std::string& v) { s.VideoChannel = ParseIntOption(v); };
    t["qscale"] = [](TOptionState& s, const std::string&, const std::string& v) {
      const double q = ParseFloatOption(v);
      // The accepted range is above 0 up to 255 inclusive: 0 and 256 throw, while 255 is stored.
      if (q <= 0 || q > 255) throw MediaException("qscale must be > 0.0 and <= 255");
      s.VideoQScale = float(q);
    };
    t["aq"] = [](TOptionState& s, const std::string&, const std::string& v) { s.AudioQScale = float(ParseFloatOption(v)); };
    t["rc_override"] = [](TOptionState& s, const std::string&, const std::string& v) { s.RcOverride = TrimText(v); };
    t["vcodec"] = [](TOptionState& s, const std::string&, const std::string& v) { s.SetCodecName(AVMEDIA_TYPE_VIDEO, v); };
    t["acodec"] = [](TOptionState& s, const std::string&, const std::string& v) { s.SetCodecName(AVMEDIA_TYPE_AUDIO, v); };
    t["scodec"] = [](TOptionState& s, const std::string&, const std::string& v) { s.SetCodecName(AVMEDIA_TYPE_SUBTITLE, v); };
    t["pass"] = [](TOptionState& s, const std::string&, const std::string& v) {
      const int pass = ParseIntOption(v);
      if (pass != 1 && pass != 2) throw MediaException("pass number can be only 1 or 2");
      s.PassNumber = pass;
    };
    t["passlogfile"] = [](TOptionState& s, const std::string&, const std::string& v) { s.PassLogFile = TrimText(v); };
    // The value is ignored and the name is built from the local time. For example, 14:05:09 gives
    // vstats_140509.log in the program's folder, or a bare relative name when that folder cannot
    // be written to.
    t["vstats"] = [](TOptionState& s, const std::string&, const std::string&) {
      const time_t now = time(nullptr);
      struct tm local {};
      localtime_r(&now, &local);
      char hhnnss[16];
      strftime(hhnnss, sizeof hhnnss, "%H%M%S", &local);
      // A size of 4200 leaves room for a folder of up to 4095 characters plus the fixed part of
      // the name.
      char name[4200];
      snprintf(name, sizeof name, "%svstats_%s.log", WritableProgramFolder().c_str(), hhnnss);
      s.VstatsFileName = name;
    };
    t["vstats_file"] = [](TOptionState& s, const std::string&, const std::string& v) { s.VstatsFileName = TrimText(v); };
    t["vhook"] = [](TOptionState& s, const std::string&, const std::string& v) {
      try {
        // The missing-host error is thrown inside the try, so it gets the same prefix as failures
        // from AddVideoHook.
        if (!s.Host()) throw MediaException("no transcoder to add it to");
        s.Host()->AddVideoHook(TrimText(v));
      } catch (const std::exception& e) {
        throw MediaException(std::string("Failed to add video hook function: ") + e.what());
      }
    };
    // Both spellings write the same field.
    for (const char* n : {"vfilters", "vf"})
      t[n] = [](TOptionState& s, const std::string&, const std::string& v) { s.VideoFilters = TrimText(v); };
    // Each matrix needs 64 comma-separated coefficients; ParseMatrix throws when there are fewer.
    t["intra_matrix"] = [](TOptionState& s, const std::string&, const std::string& v) { ParseMatrix(TrimText(v), s.IntraMatrix); };
    t["inter_matrix"] = [](TOptionState& s, const std::string&, const std::string& v) { ParseMatrix(TrimText(v), s.InterMatrix); };
    t["vtag"] = [](TOptionState& s, const std::string&, const std::string& v) { s.SetCodecTag(AVMEDIA_TYPE_VIDEO, v); };
    t["atag"] = [](TOptionState& s, const std::string&, const std::string& v) { s.SetCodecTag(AVMEDIA_TYPE_AUDIO, v); };
    t["stag"] = [](TOptionState& s, const std::string&, const std::string& v) { s.SetCodecTag(AVMEDIA_TYPE_SUBTITLE, v); };
    // These handlers only ask the host to add a stream; ApplyExtraStreamLines sets the codec,
    // preset and size beforehand.
    t["newvideo"] = [](TOptionState& s, const std::string&, const std::string&) {
      if (!s.Host()) throw MediaException("No output file to add a video stream to");
      s.Host()->NewOutputStream(AVMEDIA_TYPE_VIDEO);
    };
    t["newaudio"] = [](TOptionState& s, const std::string&, const std::string&) {
      if (!s.Host()) throw MediaException("No output file to add an audio stream to");
      s.Host()->NewOutputStream(AVMEDIA_TYPE_AUDIO);
    };
    t["newsubtitle"] = [](TOptionState& s, const std::string&, const std::string&) {
      if (!s.Host()) throw MediaException("No output file to add a subtitle stream to");
      s.Host()->NewOutputStream(AVMEDIA_TYPE_SUBTITLE);
    };
    t["vlang"] = [](TOptionState& s, const std::string&, const std::string& v) { s.VideoLanguage = TrimText(v); };
    t["alang"] = [](TOptionState& s, const std::string&, const std::string& v) { s.AudioLanguage = TrimText(v); };
    t["slang"] = [](TOptionState& s, const std::string&, const std::string& v) { s.SubtitleLanguage = TrimText(v); };
    t["streamid"] = [](TOptionState& s, const std::string& n, const std::string& v) {
      const std::string text = TrimText(v);
      const size_t colon = text.find(':');
      char* end1 = nullptr;
      char* end2 = nullptr;
      long index = -1, id = 0;
      // The syntax is index:value. The colon may be neither first nor last, the index must be all
      // digits up to the colon, and the value must run to the end. Example: "1:256" sets
      // StreamIds[1] to 256, while "1x:256" and ":5" throw.
      if (colon != std::string::npos && colon > 0 && colon + 1 < text.size()) {
        index = std::strtol(text.c_str(), &end1, 10);
        id = std::strtol(text.c_str() + colon + 1, &end2, 10);
      }
      // index stays -1 when the colon test fails, and that comparison is made first, so the end
      // pointers are read only after strtol has set them.
      if (index < 0 || index >= kMaxStreams || end1 != text.c_str() + colon || *end2 != '\0') {
        char buf[1024];
        snprintf(buf, sizeof buf, "Invalid value \"%s\" for option \"%s\", required syntax is \"index:value\"",
                 text.c_str(), n.c_str());
        throw MediaException(buf);
      }
      s.StreamIds[int(index)] = int(id);
    };
    t["ar"] = [](TOptionState& s, const std::string&, const std::string& v) {
      // Zero or negative sample rates and channel counts are ignored rather than rejected.
      if (const int r = ParseIntOption(v); r > 0) s.AudioSampleRate = r;
    };
    t["ac"] = [](TOptionState& s, const std::string&, const std::string& v) {
      if (const int c = ParseIntOption(v); c > 0) s.AudioChannels = c;
    };
    t["vol"] = [](TOptionState& s, const std::string&, const std::string& v) { s.AudioVolume = ParseIntOption(v); };
    t["sample_fmt"] = [](TOptionState& s, const std::string&, const std::string& v) {
      const std::string name = TrimText(v);
      // An unknown name is stored as AV_SAMPLE_FMT_NONE, which av_get_sample_fmt returns for it,
      // and no error is raised.
      if (name == "list") return ListSampleFormats();
      s.AudioSampleFormat = av_get_sample_fmt(name.c_str());
    };
    t["tvstd"] = [](TOptionState& s, const std::string&, const std::string& v) { s.VideoStandard = TrimText(v); };
    t["muxdelay"] = [](TOptionState& s, const std::string&, const std::string& v) { s.MuxMaxDelay = float(ParseFloatOption(v)); };
    t["muxpreload"] = [](TOptionState& s, const std::string&, const std::string& v) { s.MuxPreload = float(ParseFloatOption(v)); };
    // Each use appends one filter, so repeated options build a chain in the order given.
    t["absf"] = [](TOptionState& s, const std::string&, const std::string& v) { AddBitstreamFilter(s.AudioBitstreamFilters, v); };
    t["vbsf"] = [](TOptionState& s, const std::string&, const std::string& v) { AddBitstreamFilter(s.VideoBitstreamFilters, v); };
    t["sbsf"] = [](TOptionState& s, const std::string&, const std::string& v) { AddBitstreamFilter(s.SubtitleBitstreamFilters, v); };
    // fpre shares this handler; the option name tells ApplyPreset which kind of preset to apply.
    for (const char* n : {"apre", "vpre", "spre", "fpre"})
      t[n] = [](TOptionState& s, const std::string& name, const std::string& v) { s.ApplyPreset(name, TrimText(v)); };
    return t;
  }();
  return table;
}

}  // namespace

void TOptionState::SetOption(const std::string& name, const std::string& value) {
  const auto& table = Vocabulary();
  // Names are looked up exactly as given; SplitOptionText passes them already trimmed and
  // lowercased. Entries in the table win over generic options of the same name.
  if (auto it = table.find(name); it != table.end()) return it->second(*this, name, value);
  // Names not in the table go to the generic options, which throw only when the value is rejected.
  SetGenericOrThrow(*this, name, value);
}

bool IsKnownOptionName(const std::string& name) {
  // The name is normalised as SplitOptionText does, so it is judged in the form the text parser
  // would pass it.
  std::string key = TrimText(name);
  std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return std::tolower(c); });
  return Vocabulary().count(key) > 0 || TGenericOptions::KnowsName(key);
}

}  // namespace vemaro
