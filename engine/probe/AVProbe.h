#pragma once
// The media probe: opens a media file with the FFmpeg demuxer (or adopts a demuxer
// context somebody else opened), reads its stream facts once and answers questions
// about the file and its streams, including a readable multi-line description.
#include <cstdint>
#include <string>

#include "engine/core/MediaIO.h"
#include "engine/probe/ProbeText.h"

struct AVFormatContext;
struct AVCodecParameters;
struct AVDictionary;

namespace vemaro {

// File-level facts. Every numeric field is -1 and every text empty while nothing is loaded.
struct TFileStreamInfo {
  int64_t StartTime = -1;  // container start time in microseconds; -1 when absent
  int64_t Duration = -1;   // container duration in microseconds; -1 when absent
  int32_t BitRate = -1;    // total bit rate in bit/s; 0 when the container does not know it
  int64_t TimeStamp = -1;  // the container's creation time, seconds since 1970-01-01 UTC; 0 when none
  int32_t Year = -1;       // year tag, 0 when none
  int32_t Track = -1;      // track number tag, 0 when none
  std::string Title, Author, Copyright, Comment, Album, Genre;
};

// Facts of one video stream. Before a stream is found every numeric field is -1.
struct TVideoStreamInfo {
  std::string Language;
  std::string CodecName;
  int64_t StartTime = -1;   // in the stream's time base (AV_NOPTS_VALUE when absent)
  int64_t StartTimeUs = -1; // microseconds; -1 when absent
  int64_t Duration = -1;    // in the stream's time base (AV_NOPTS_VALUE when absent)
  int64_t DurationUs = -1;  // microseconds; -1 when absent
  int32_t BitRate = -1;
  // The picture as it is shown: a stream whose display matrix turns it a quarter
  // (portrait phone video) reports the upright size, stored sides swapped.
  int32_t Height = -1;
  int32_t Width = -1;
  int32_t Rotation = -1;     // clockwise degrees the stored picture is turned for display: 0, 90, 180, 270
  int32_t Mirrored = -1;     // 1 when it is also mirrored, else 0
  float DisplayAspectRatio = -1.0f;
  int32_t PixelFormat = -1;  // AVPixelFormat number
  int32_t FrameRateNum = -1;
  int32_t FrameRateDen = -1;
  // Colour description (AVColorPrimaries, AVColorTransferCharacteristic, AVColorSpace numbers).
  int32_t ColorPrimaries = -1;
  int32_t ColorTransfer = -1;
  int32_t ColorSpace = -1;
  // HDR10 static metadata of the stream, empty when it has none: the mastering display
  // as "G(x,y)B(x,y)R(x,y)WP(x,y)L(max,min)" in the HEVC SEI's units (chromaticity in
  // 0.00002, luminance in 0.0001 cd/m2) and the content light level as "MaxCLL,MaxFALL".
  std::string MasteringDisplay;
  std::string ContentLightLevel;
};

// Facts of one audio stream. Before a stream is found every numeric field is -1.
struct TAudioStreamInfo {
  std::string Language;
  std::string CodecName;
  int64_t StartTime = -1;
  int64_t StartTimeUs = -1;
  int64_t Duration = -1;
  int64_t DurationUs = -1;
  int32_t BitRate = -1;
  int32_t Channels = -1;
  int32_t SampleRate = -1;    // Hz
  int32_t SampleFormat = -1;  // AVSampleFormat number
};

class TCustomAVProbe {
 public:
  TCustomAVProbe();
  virtual ~TCustomAVProbe();
  TCustomAVProbe(const TCustomAVProbe&) = delete;
  TCustomAVProbe& operator=(const TCustomAVProbe&) = delete;

  // Component properties.
  std::string Name;
  intptr_t Tag = 0;

  // Opens FileName (any UTF-8 name or the "unicode:utf8:" form) and reads its
  // stream facts. An empty forceFormat lets the demuxer detect the format. On
  // failure LastErrMsg says why and the probe is empty. Throws MediaException when
  // the media libraries are not loaded.
  bool LoadFile(const std::string& fileName, const std::string& forceFormat = "");
  // Releases the input (closing it only when the probe opened it).
  virtual void CloseFile();
  // Adopts a demuxer context that somebody else opened and will close.
  virtual void AttachContext(AVFormatContext* context);
  // Recomputes FileSize, the counts and the first-stream indexes.
  virtual void RefreshStreamInfo();

  // The Get* calls report and keep their pre-set values when the fact is not there;
  // they answer true when the record was filled from the file. A negative index
  // selects the first stream of the kind.
  bool GetFileStreamInfo(TFileStreamInfo& info);
  bool GetVideoStreamInfo(int index, TVideoStreamInfo& info);
  bool GetAudioStreamInfo(int index, TAudioStreamInfo& info);
  // The description of the file: lines ended by CR LF. Empty when nothing is loaded.
  std::string GetInfoText();

  std::string FileName();
  std::string ContainerName();
  bool IsAudioStream(int index);
  bool IsVideoStream(int index);

  AVFormatContext* FormatContext() const { return formatContext_; }
  bool OwnsContext() const { return bool(ownedContext_); }
  const std::string& LastErrMsg() const { return lastErrMsg_; }
  const std::string& ForceFormat() const { return forceFormat_; }
  int64_t FileSize() const { return fileSize_; }
  int32_t StreamCount() const { return streamCount_; }
  int32_t ProgramCount() const { return programCount_; }
  int32_t AudioStreamCount() const { return audioStreamCount_; }
  int32_t VideoStreamCount() const { return videoStreamCount_; }
  int32_t SubtitleStreamCount() const { return subtitleStreamCount_; }
  int32_t FirstAudioStreamIndex() const { return firstAudioStreamIndex_; }
  int32_t FirstVideoStreamIndex() const { return firstVideoStreamIndex_; }
  int32_t FirstSubtitleStreamIndex() const { return firstSubtitleStreamIndex_; }

 protected:
  // Passes text to the engine logger at error or warning level and keeps it as LastErrMsg.
  void ReportError(const std::string& text);
  void ReportWarning(const std::string& text);
  bool IsLoaded() const { return formatContext_ != nullptr; }

 private:
  void CheckLibraries() const;
  // Checks index (negative: the first stream of the kind); -1 after reporting why not.
  int StreamIndexOfKind(int index, int mediaType, int firstIndex, const char* noneText, const char* wrongKindText);

  AVFormatContext* formatContext_ = nullptr;  // the probed input: ownedContext_, or adopted
  MediaInputPtr ownedContext_;                // set when this probe opened the input
  std::string lastErrMsg_;
  std::string forceFormat_;
  int64_t fileSize_ = -1;
  int32_t streamCount_ = -1;
  int32_t programCount_ = -1;
  int32_t audioStreamCount_ = -1;
  int32_t videoStreamCount_ = -1;
  int32_t subtitleStreamCount_ = -1;
  int32_t firstAudioStreamIndex_ = -1;
  int32_t firstVideoStreamIndex_ = -1;
  int32_t firstSubtitleStreamIndex_ = -1;
};

// The probe with a default stream: the first video stream, else the first audio
// stream, else none.
class TAVProbe : public TCustomAVProbe {
 public:
  TAVProbe();
  ~TAVProbe() override;

  void CloseFile() override;
  void RefreshStreamInfo() override;

  int32_t DefaultStreamIndex() const { return defaultStreamIndex_; }
  // The default stream's start time in its own time base, or the container's start
  // time in microseconds when there is no default stream; 0 when not set.
  int64_t DefaultStartTime() const { return defaultStartTime_; }

 private:
  int32_t defaultStreamIndex_ = -1;
  int64_t defaultStartTime_ = 0;
};

// The name of the decoder for a stream's codec: "short(long name)", or a fallback
// from the codec id or the four-character tag.
std::string DecoderCodecName(const AVCodecParameters* par);

}  // namespace vemaro
