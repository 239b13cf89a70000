#pragma once
// The option state of one transcoder: every value the option vocabulary, the option
// records and the generic option mechanism set, with its default. The transcoder reads
// the plain fields directly; it writes a few of them back as it works (the current
// frame size and audio format when an input opens, the consumed forced format and
// start time, the per-stream settings it moves into a stream it creates).
//
// Errors are MediaException with the user-visible text; warnings and notes go to the
// engine logger. Log levels named here are TLogLevel values.
#include <array>
#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "engine/options/OptionGeneric.h"
#include "engine/options/OptionRecords.h"

extern "C" {
#include <libavutil/avutil.h>
#include <libavutil/pixfmt.h>
#include <libavutil/rational.h>
#include <libavutil/samplefmt.h>
}

namespace vemaro {

// Most input and most output files of one transcoder, and most streams per input for
// the per-stream time-stamp scales.
inline constexpr int kMaxFiles = 20;
inline constexpr int kMaxStreams = 20;

// What the option dispatcher needs from the transcoder that owns the state. Every
// method is called only while an option is applied (on the thread applying it).
class IOptionHost {
 public:
  virtual ~IOptionHost() = default;
  // Input files opened so far ("itsscale" applies to the next one).
  virtual int InputFileCount() const = 0;
  // Demuxer context of an open input (index < InputFileCount()); the target preset's
  // "auto" norm reads the frame rates of their video streams.
  virtual const AVFormatContext* InputFile(int index) const = 0;
  // "newvideo", "newaudio", "newsubtitle": create one more stream of that kind in the
  // last output file from the current options. Throws MediaException on failure.
  virtual void NewOutputStream(AVMediaType type) = 0;
  // "vhook": load and add a video hook module with its argument text. Throws
  // MediaException (or std::exception) with the reason on failure.
  virtual void AddVideoHook(const std::string& args) = 0;
  // "t" sets a recording time; it also becomes the task's total duration.
  virtual void RecordingTimeSet(int64_t recordingTime) = 0;
};

// "map": output stream i takes input File.Stream, synchronised on SyncFile.SyncStream.
struct TStreamMap {
  int File = 0;
  int Stream = 0;
  int SyncFile = 0;
  int SyncStream = 0;
};

// "map_meta_data": metadata of input InFile is copied into output OutFile.
struct TMetadataMap {
  int OutFile = 0;
  int InFile = 0;
};

// Every plain value of the option state with its default. RestoreDefaults() assigns a
// fresh instance of this part.
struct TOptionValues {
  // ---- files ----
  std::string ForcedFormat;  // "f"; the transcoder clears it once an input/output used it
  bool PgmYuv = false;       // "f" was "pgmyuv": force the PGMYUV decoder on the next input
  std::vector<TStreamMap> StreamMaps;
  std::vector<TMetadataMap> MetadataMaps;
  // "metadata" pairs for the next output file, in the order given (the transcoder moves
  // them into the file, last given first, and clears the list).
  std::vector<std::pair<std::string, std::string>> Metadata;

  // ---- video ----
  int FrameWidth = 0;   // "s"; set to the stream's size when an input opens; crops subtract
  int FrameHeight = 0;
  double FrameAspectRatio = 0.0;                // "aspect"; 0 = not set
  AVPixelFormat PixelFormat = AV_PIX_FMT_NONE;  // "pix_fmt"
  int CropTop = 0, CropBottom = 0, CropLeft = 0, CropRight = 0;
  AVRational FrameRate{0, 0};                   // "r"; 0/0 = not set
  float VideoQScale = 0.0f;                     // "qscale"; 0 = not set
  std::vector<uint16_t> IntraMatrix;            // "intra_matrix": 64 values or empty
  std::vector<uint16_t> InterMatrix;            // "inter_matrix"
  std::string RcOverride;                       // "rc_override" text, parsed by the transcoder
  bool VideoDisable = false;                    // "vn"
  int VideoDiscard = 0;                         // "vdt" (AVDiscard value)
  std::string VideoCodecName;                   // "vcodec"; "copy" sets VideoStreamCopy instead
  uint32_t VideoCodecTag = 0;                   // "vtag" as a little-endian four-character code
  std::string VideoLanguage;                    // "vlang"
  bool SameQuality = false;                     // "sameq"
  bool Deinterlace = false;                     // "deinterlace"
  int TopFieldFirst = -1;                       // "top"
  int MeThreshold = 0;                          // "me_threshold"
  int IntraDcPrecision = 8;                     // "dc"
  bool IntraOnly = false;                       // "intra"
  bool VideoStreamCopy = false;                 // "vcodec=copy"
  bool ForceFps = false;                        // "force_fps"
  std::string VideoFilters;                     // "vf" / "vfilters"
  int VideoGlobalHeader = 0;                    // "vglobal": bit 1 global, bit 2 local headers
  int VideoChannel = 0;                         // "vc"
  std::string VideoStandard;                    // "tvstd"

  // ---- frame limits ("dframes", "vframes", "aframes"; subtitles have no option) ----
  int MaxVideoFrames = std::numeric_limits<int32_t>::max();
  int MaxAudioFrames = std::numeric_limits<int32_t>::max();
  int MaxDataFrames = std::numeric_limits<int32_t>::max();
  int MaxSubtitleFrames = std::numeric_limits<int32_t>::max();

  // ---- audio ----
  int AudioSampleRate = 44100;                       // "ar"; input opening sets the stream's
  int AudioChannels = 2;                             // "ac"
  uint64_t AudioChannelLayout = 0;                   // channel mask; 0 = default for the count
  AVSampleFormat AudioSampleFormat = AV_SAMPLE_FMT_NONE;  // "sample_fmt"
  float AudioQScale = -99999.0f;                     // "aq"; -99999 = not set
  bool AudioDisable = false;                         // "an"
  std::string AudioCodecName;                        // "acodec"
  uint32_t AudioCodecTag = 0;                        // "atag"
  std::string AudioLanguage;                         // "alang"
  int AudioVolume = 256;                             // "vol"; 256 = unchanged
  bool AudioStreamCopy = false;                      // "acodec=copy"

  // ---- subtitle ----
  bool SubtitleDisable = false;  // "sn"
  std::string SubtitleCodecName;  // "scodec"
  uint32_t SubtitleCodecTag = 0;  // "stag"
  std::string SubtitleLanguage;   // "slang"
  bool SubtitleStreamCopy = false;  // "scodec=copy"

  // ---- the output record's stream list and sound treatment (see TOutputOptions) ----
  // The transcoder takes them when it opens the next output.
  std::vector<TSourceStream> SourceStreams;
  double LoudnessTarget = 0.0;  // LUFS; 0 = none
  int AudioDelayMs = 0;
  TSourceStream BurnSubtitles{-1, -1};  // picture subtitles drawn into the next video stream
  bool BurnForcedOnly = false;

  // ---- timing (microseconds) ----
  int64_t RecordingTime = std::numeric_limits<int64_t>::max();  // "t"; max = none
  int64_t StartTime = 0;            // "ss"; input opening consumes it (sets 0)
  int64_t RecordingTimestamp = 0;   // "timestamp", in seconds since 1970 UTC
  int64_t InputTsOffset = 0;        // "itsoffset"
  // "itsscale": [input file][stream]; 0 = no scaling.
  std::array<std::array<double, kMaxStreams>, kMaxFiles> TsScale{};
  bool CopyTs = false;              // "copyts"
  bool Shortest = false;            // "shortest"
  int VideoSyncMethod = -1;         // "vsync": -1 auto, 0 passthrough, 1 cfr, 2 vfr
  int AudioSyncMethod = 0;          // "async"
  float AudioDriftThreshold = 0.1f;  // "adrift_threshold", seconds
  float DtsDeltaThreshold = 10.0f;   // "dts_delta_threshold", seconds
  bool InputSync = false;            // "isync"

  // ---- muxing ----
  float MuxPreload = 0.5f;   // "muxpreload", seconds
  float MuxMaxDelay = 0.7f;  // "muxdelay", seconds
  bool LoopInput = false;    // "loop_input"
  bool NoAutoRotate = false;  // "noautorotate": the next input's pictures stay as stored, display matrix kept
  bool NoToneMap = false;     // "notonemap": the next input's HDR pictures stay HDR (not mapped to SDR)
  int LoopOutput = -1;       // "loop_output"; -1 = no output loop
  int64_t FileSizeLimit = 0;  // "fs" in bytes; 0 = none
  // "streamid" index:value for the next output file (cleared when that file is opened).
  std::map<int, int> StreamIds;
  // "absf", "vbsf", "sbsf": bitstream filters ("name" or "name=args") for the next stream
  // of that kind, in order; the transcoder moves them into the stream it creates.
  std::vector<std::string> AudioBitstreamFilters;
  std::vector<std::string> VideoBitstreamFilters;
  std::vector<std::string> SubtitleBitstreamFilters;

  // ---- diagnostics ----
  int Verbose = 1;          // "v"
  bool PacketDump = false;  // "dump"
  bool HexDump = false;     // "hex"
  bool DoPsnr = false;      // "psnr"
  bool QpHistogram = false;  // "qphist"
  bool ExitOnError = false;  // "xerror"
  std::string VstatsFileName;  // "vstats" / "vstats_file"; empty = none

  // ---- two-pass ----
  int PassNumber = 0;        // "pass": 0, 1 or 2
  std::string PassLogFile;   // "passlogfile"; empty means "ffmpeg2pass"

  // ---- encoding ----
  int ThreadCount = 1;              // "threads": codec and filter threads; 0 = as many as suit the machine
  bool ThreadCountGiven = false;    // "threads" was given (else the transcoder's owner decides)
  int CopyInitialNonKeyframes = 0;  // "copyinkf"
  bool RateEmulation = false;       // "re"
  int ProgramId = 0;                // "programid"; 0 = all programs

  // ---- presets: defaults collected from the output record (step 1 of its application) ----
  // Keys "def_acodec", "def_vcodec", "def_scodec", "def_apre", "def_vpre", "def_spre",
  // "def_s", "def_vf".
  std::map<std::string, std::string> StreamDefaults;
  // Lines "name=value" of the output option text waiting for "newaudio"/"newvideo"/...
  std::vector<std::pair<std::string, std::string>> PendingStreamOptions;
};

class TOptionState : public TOptionValues {
 public:
  explicit TOptionState(IOptionHost* host = nullptr);
  TOptionState(const TOptionState&) = delete;
  TOptionState& operator=(const TOptionState&) = delete;

  void SetHost(IOptionHost* host) { host_ = host; }
  IOptionHost* Host() const { return host_; }

  // Every value to its default and fresh generic option contexts (the transcoder's reset).
  void RestoreDefaults();

  // The generic mechanism: codec, format and scaling option contexts, remembered names.
  TGenericOptions Generic;

  // ---- the vocabulary ----
  // The option dispatcher: one name (lower case, matched exactly) and its value. Names
  // outside the vocabulary go to the generic mechanism; names it does not know either are
  // ignored. Throws MediaException with the vocabulary's messages; a known generic option
  // with a bad value throws "Invalid value \"V\" for option \"N\"".
  void SetOption(const std::string& name, const std::string& value);

  // ---- option text ----
  // Applies an option text: trimmed, line breaks and "<CRLF>" tokens made into lines,
  // each line split at its first "=" and its name lower-cased. inputFirstPass: the text
  // of an input record, where "acodec", "vcodec", "scodec" and "s" apply; otherwise they
  // are skipped. "newvideo", "newaudio", "newsubtitle", "apre", "vpre", "spre", "vf" and
  // "vfilters" are always skipped here.
  void ApplyOptionText(const std::string& text, bool inputFirstPass);

  // ---- records ----
  // An input record before its input is opened: option text (first pass), forced format,
  // start time, program id.
  void ApplyInputRecord(const TInputOptions& options);
  // An output record before its output is opened, in this order: collect the defaults and
  // the pending per-stream lines, the target preset, the codec names, the presets, the rest
  // of the option text, the record's own fields (metadata and time stamp last), then the
  // frame size and the video filter string from the defaults.
  void ApplyOutputRecord(const TOutputOptions& options);
  // After the output was opened: each "newaudio"/"newvideo"/"newsubtitle" line of the
  // record's option text applies the pending settings of its kind and creates the stream.
  void ApplyExtraStreamLines(const TOutputOptions& options);

  // ---- presets and targets ----
  // "apre", "vpre", "spre" (built-in table, then encoder-name prefix, then a file) and
  // "fpre" (always a file).
  void ApplyPreset(const std::string& kind, const std::string& value);
  // "target": [pal-|ntsc-|film-]type.
  void ApplyTarget(const std::string& value);
  // The record's Target (1 vcd, 2 svcd, 3 dvd), TargetNorm and TargetFallbackNorm.
  void ApplyTargetRecord(int target, int norm, int fallbackNorm);

  // ---- direct setters used by the record application ----
  void SetFrameRate(const std::string& value);   // "Incorrect frame rate"
  void SetFrameSize(const std::string& value);   // "Incorrect frame size"
  void SetAspect(const std::string& value);      // "Incorrect aspect ratio specification."
  void SetCrop(const std::string& name, int value);  // "croptop" ... "cropright"
  // "acodec", "vcodec", "scodec": a name, "copy" or empty (none).
  void SetCodecName(AVMediaType type, const std::string& name);
  void SetCodecTag(AVMediaType type, const std::string& tag);

  // For the transcoder, once an output's muxer context exists (avformat_alloc_output_context2,
  // so its private table is there): the remembered format options and private muxer
  // options, then max_delay := MuxMaxDelay and, for muxers with a "preload" option (the
  // MPEG program stream family), preload := MuxPreload, both in whole microseconds.
  void ApplyToOutputFormat(AVFormatContext* ctx) const;

  // The scaling flags of the scaling option context ("sws_flags", default bicubic).
  int ScalingFlags() const { return Generic.ScalingFlags(); }

 private:
  void KeepPeakRateAboveBitrate(const TOutputOptions& o);
  IOptionHost* host_ = nullptr;
};

// ---- parsing helpers shared by the vocabulary, the presets and the transcoder ----

// The lines of an option text as (name, value) pairs: the text trimmed, its line breaks
// and "<CRLF>" tokens made into lines, each non-empty line split at its first "=" (no
// "=" gives an empty value), name lower-cased, both trimmed.
std::vector<std::pair<std::string, std::string>> SplitOptionText(const std::string& text);
// Trims spaces, tabs and line breaks at both ends.
std::string TrimText(const std::string& text);
// True when the option vocabulary or one of FFmpeg's option tables (see
// TGenericOptions::KnowsName) knows the name, compared as option text compares it
// (trimmed, lower-case). A line with any other name is ignored by SetOption.
bool IsKnownOptionName(const std::string& name);
// A duration ("[-][HH:]MM:SS[.m...]" or seconds) or a date, in microseconds. Throws
// "Invalid duration specification for NAME: VALUE" (or "date").
int64_t ParseTimeOption(const std::string& optionName, const std::string& value, bool isDuration);
// WxH or an abbreviation; false when it is neither.
bool ParseFrameSize(const std::string& text, int& width, int& height);
// A number, num/den or an abbreviation; false when it is neither or not positive.
bool ParseFrameRate(const std::string& text, AVRational& rate);
// "0" is false, anything else true.
bool ParseFlag(const std::string& value);
// Decimal integer or real; other text throws MediaException with the number parser's
// message ("'x' is not a valid integer value", "'x' is not a valid floating point value").
int ParseIntOption(const std::string& value);
int64_t ParseInt64Option(const std::string& value);
double ParseFloatOption(const std::string& value);

}  // namespace vemaro
