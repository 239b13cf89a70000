#pragma once
// The option builder: turns a job record, the current profile (its section in the
// profile file and the user's choices in the settings file) and the facts of the source
// file into the engine's input and output option records.
#include <cstdint>
#include <stdexcept>
#include <string>

#include "engine/options/OptionRecords.h"
#include "frontend/logic/JobRecord.h"
#include "frontend/logic/TrackChoice.h"
#include "profiles/ProfileStore.h"

namespace vemaro {

// What the builder needs to know of the source (from the probe). -1: unknown.
struct TSourceFacts {
  int VideoStreamCount = 0;
  int AudioStreamCount = 0;
  int Width = -1;             // first video stream
  int Height = -1;
  double DisplayAspect = -1;  // its picture's display aspect (width / height with its pixel shape)
  int64_t VideoBitRate = -1;  // bit/s
  int AudioSampleRate = -1;   // first audio stream, Hz
  int64_t AudioBitRate = -1;  // bit/s
  int64_t Duration = -1;      // container duration, microseconds
  int64_t StartTime = -1;     // container start time, microseconds
  double FrameRate = -1;      // first video stream, frames per second
  int ColorPrimaries = -1;    // first video stream's colour description (FFmpeg's numbers)
  int ColorTransfer = -1;
  int ColorSpace = -1;
  std::string MasteringDisplay;   // its HDR10 metadata (see TVideoStreamInfo), empty when none
  std::string ContentLightLevel;
  int AudioChannels = -1;     // first audio stream
  std::vector<TSourceTrack> Tracks;  // every stream of the source; empty when unknown
};

// A value of the user's profile settings that no conversion can use; the message names
// the key and the value ("paraVideoSize=99999x99999").
class TProfileChoiceError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Throws TProfileChoiceError: "The profile setting KEY=VALUE cannot be used: WHY".
[[noreturn]] void RejectProfileChoice(const std::string& key, const std::string& value, const std::string& why);

// The largest frame width or height and channel count a profile may ask for.
inline constexpr int kMaxFrameSide = 16384;
inline constexpr int kMaxChannels = 8;

// paraVolume of the profile's choices into AudioVolume (256, unchanged, sets nothing).
void ApplyVolume(const TProfileStore& store, int formatCode, TOutputOptions& output);

// The whole text is a signed 32-bit integer (optional sign, decimal digits).
bool IsIntegerText(const std::string& text);
// The whole text is a real number ("96.5", "-3", "1e3").
bool IsNumberText(const std::string& text);

// The range test of a probed value against a profile option list ("SampleRate" in Hz,
// "AudioBitRate" and "VideoBitRate" in bit/s, compared as kbit/s).
bool ProbeValueInProfileRange(const TProfileStore& store, int formatCode, const std::string& listKey, double value);

// The builder asks nothing itself. When the stored frame size is malformed it needs this
// question answered, and the front end asks it before building the job's records.
inline constexpr const char* kInvalidFrameSizeQuestion = "Error output Video Size. Use the default size 320x240?";
// The answer: Yes uses 320x240, No the source's size.
enum class TFrameSizeAnswer { UseDefaultSize, KeepSourceSize };

// Whether building a job needs the frame-size question: a video output of a source
// with video, with a paraVideoSize that is neither "as source" nor width "x" height.
bool NeedsFrameSizeQuestion(const TProfileStore& store, int formatCode, const TSourceFacts& source);

// Fills the records for one job. `job.ZoomMode` picks the geometry; the caller has
// already set the file names, start and recording time and the job's crop margins
// (PrepareConversion does all of that). `frameSizeAnswer` is the answer to
// kInvalidFrameSizeQuestion, used only when the question applies. Throws
// TProfileChoiceError for a setting no conversion can use. DVD, SVCD, VCD and DV frames
// get a 4:3 or 16:9 display aspect: full screen follows the source's shape, letterbox
// and pan and scan give 4:3.
void BuildConversionOptions(const TProfileStore& store, int formatCode, const TlvFilesRecord& job,
                            const TSourceFacts& source, TInputOptions& input, TOutputOptions& output,
                            TFrameSizeAnswer frameSizeAnswer = TFrameSizeAnswer::KeepSourceSize);

// The records of one job of a batch, as the batch driver prepares them.
struct TPreparedConversion {
  TInputOptions Input;
  TOutputOptions Output;
  bool SilentSoundTrack = false;  // SilentSoundInput() is to be the task's second input
  int Passes = 1;                 // 2: the batch runs a first pass before this conversion
  int64_t MaxBytes = -1;          // the size mode's largest file, -1 in the other modes
  int VideoKbit = -1;             // the size mode's average picture bit rate (kbit/s), -1 for none
  std::string SizeNote;           // what the size mode stepped down, empty when nothing
  // An external subtitle file the job adds (empty FileName: none): the task's input
  // after the silent one.
  TInputOptions SubtitleInput;
};

// The input side of a job: its source and the start of its trim.
TInputOptions InputOptionsFor(const TlvFilesRecord& job);

// A container that cannot be written without a sound track (the PSP's) gets a silent
// one when the source has pictures and no sound: true when the job needs it. The
// conversion then ends with the pictures.
bool NeedsSilentSoundTrack(const TProfileStore& store, int formatCode, const TSourceFacts& source);
// The generated input that gives that silent track.
TInputOptions SilentSoundInput();

// The job's track choice (TTrackChoice) in the prepared records: the output's stream
// list, the burn-in filter, the external subtitle input, loudness target and sound
// delay. A source whose streams are unknown keeps the engine's own choice. Throws
// TTrackChoiceError for a choice the source cannot satisfy.
void ApplyTrackChoice(const TlvFilesRecord& job, const TSourceFacts& source, const std::string& preferredLanguage,
                      TPreparedConversion& prepared);

// What the batch driver does for one checked job: the zoom mode from the profile
// (written into `job`), input name and start from the trim, the output name through
// `namer`, the crop fields and recording time, the builder, the track choice (with the
// settings file's preferred audio language) and the frame-hook decision. A modern
// profile's size mode cuts its budget by `sizeBudgetScale` (ModernOptions.h).
class TOutputNamer;
TPreparedConversion PrepareConversion(const TProfileStore& store, int formatCode, TlvFilesRecord& job,
                                      const TSourceFacts& source, TOutputNamer& namer,
                                      TFrameSizeAnswer frameSizeAnswer = TFrameSizeAnswer::KeepSourceSize,
                                      double sizeBudgetScale = 1.0);

}  // namespace vemaro
