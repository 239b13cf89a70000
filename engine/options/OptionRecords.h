#pragma once
// The option records the front end fills for one conversion: one TInputOptions per
// input file and one TOutputOptions per output file. The converter component keeps a
// copy of each and applies it to the transcoder's option state (engine/options/OptionState.h).
//
// File names are UTF-8 (the engine's "wide string" on this platform). Fields marked
// "when > 0" in the comments are applied only then; otherwise the option keeps the
// value it already has.
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace vemaro {

// The value that marks a time as not set (FFmpeg's AV_NOPTS_VALUE).
inline constexpr int64_t kNoTimeValue = std::numeric_limits<int64_t>::min();

// Output time stamp and metadata of an output file.
struct TStreamInfo {
  // Days since 1899-12-30, local time: 0 stamps the output with the current time, > 0
  // with that date and time, < 0 leaves the option alone.
  double TimeStamp = -1.0;
  int32_t Year = -1;   // metadata "year" when > 0
  int32_t Track = -1;  // metadata "track" when > 0
  std::string Title;   // metadata "title" when not empty, and so on
  std::string Author;
  std::string Copyright;
  std::string Comment;
  std::string Album;
  std::string Genre;
};

// One stream of the task's inputs: input file index, stream index in that file.
struct TSourceStream {
  int32_t File = 0;
  int32_t Stream = 0;
  bool operator==(const TSourceStream&) const = default;
};

struct TInputOptions {
  std::string FileName;             // when empty AddTask fills in its own file name
  std::string FileFormat;           // forced demuxer ("f"); empty detects the format
  int64_t StartTime = kNoTimeValue;  // seek position in microseconds ("ss") unless not set
  int32_t ProgramID = -1;           // program to keep ("programid") when 0 or more
  std::string ExtOptions;           // option text applied as input options
};

struct TOutputOptions {
  std::string FileName;    // when empty SetOutputFile fills in its own file name
  std::string FileFormat;  // "f" (muxer name) when not empty
  int32_t PacketSize = -1;  // "packetsize" when > 0
  int32_t MuxRate = -1;     // "muxrate" when > 0
  float MuxDelay = -1.0f;   // "muxdelay" (seconds) when > 0
  float MuxPreload = -1.0f;  // "muxpreload" (seconds) when > 0

  std::string AudioCodec;   // default audio encoder ("acodec"; "copy" copies)
  std::string AudioPreset;  // default audio preset ("apre")
  bool DisableAudio = false;  // "an" when true
  int32_t AudioVolume = -1;   // "vol" when 0 or more (256 = unchanged)
  int32_t AudioChannels = -1;  // "ac" when > 0
  int32_t AudioSampleRate = -1;  // "ar" when > 0
  int32_t AudioBitrate = -1;     // "ab" (bit/s) when > 0
  int32_t AudioBitrateTolerance = -1;  // "abt" when > 0
  std::string AudioLanguage;   // "alang" (always assigned)
  int32_t AudioSyncMethod = 0;  // "async" (always assigned)
  std::string AudioTag;         // "atag" when not empty

  std::string VideoCodec;   // default video encoder ("vcodec"; "copy" copies)
  std::string VideoPreset;  // default video preset ("vpre")
  bool DisableVideo = false;  // "vn" when true
  std::string FrameRate;      // "r" when not empty
  std::string FrameSize;      // default frame size ("s")
  std::string AspectRatio;    // "aspect" when not empty
  int32_t CropTop = -1;       // "croptop" when > 0
  int32_t CropBottom = -1;    // "cropbottom" when > 0
  int32_t CropLeft = -1;      // "cropleft" when > 0
  int32_t CropRight = -1;     // "cropright" when > 0
  int32_t GOPSize = -1;       // "g" when > 0
  int32_t VideoBitrate = -1;  // "vb" (bit/s) when > 0
  int32_t VideoMaxRate = -1;  // "maxrate" when > 0
  int32_t VideoMinRate = -1;  // "minrate" when > 0
  int32_t VideoBitrateTolerance = -1;  // "bt" when > 0
  int32_t VideoBufSize = -1;           // "bufsize" when > 0
  int32_t VideoSyncMethod = -1;        // "vsync" (always assigned)
  std::string VideoTag;                // "vtag" when not empty
  std::string VideoFilters;            // default video filter chain ("vf")
  std::string VideoLanguage;           // "vlang" (always assigned)

  std::string SubtitleCodec;   // default subtitle encoder ("scodec")
  std::string SubtitlePreset;  // default subtitle preset ("spre")
  bool DisableSubtitle = false;  // "sn" when true
  std::string SubtitleLanguage;  // "slang" (always assigned)

  // The streams the output gets, in this order; empty: one stream of each kind the
  // muxer takes, chosen by the engine. Listed streams of a disabled kind ("an", "vn",
  // "sn") are left out. Each is encoded with the record's encoder of its kind; a
  // subtitle stream is kept as it is when the container holds its format, else
  // converted to the container's own text format, else left out with a log line
  // (subtitles are never written as data).
  std::vector<TSourceStream> Streams;
  // Audio: normalised to this integrated loudness (LUFS, EBU R128: measured first, then
  // applied, true peak at most -1 dBTP) when below 0; 0 leaves the loudness alone.
  double LoudnessTarget = 0.0;
  int32_t AudioDelay = 0;  // milliseconds the sound is moved later (negative: earlier)
  // A picture subtitle stream (DVD, PGS, DVB) drawn into the video by overlay, each
  // event while it is due; File < 0: none. With BurnForcedOnly only the events (parts
  // of events) the stream marks forced are drawn.
  TSourceStream BurnSubtitles{-1, -1};
  bool BurnForcedOnly = false;

  bool InputSync = false;       // "isync" (always assigned)
  bool CopyTimestamps = false;  // "copyts" when true
  int64_t StartTime = kNoTimeValue;      // "ss" (microseconds) unless not set
  int64_t RecordingTime = kNoTimeValue;  // "t" (microseconds) unless not set
  TStreamInfo Info;                      // output time stamp and metadata

  int32_t Target = 0;              // target preset: 0 none, 1 "vcd", 2 "svcd", 3 "dvd"
  int32_t TargetNorm = 0;          // 0 "auto", 1 "pal", 2 "ntsc"; other values mean "auto"
  int32_t TargetFallbackNorm = 1;  // used when "auto" cannot decide: 1 "pal", else "ntsc"
  bool CustomHook = false;         // call OnCustomHook for every decoded video frame
  bool Join = false;               // join all inputs of the task into this output
  std::string ExtOptions;          // option text applied as output options
};

}  // namespace vemaro
