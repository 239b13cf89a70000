#pragma once
// The tracks of a job: which audio tracks and subtitles its output gets, loudness
// normalisation and the delay of the sound. The job record keeps the choice in the
// command line's words ("all", "1,2", "fra"; "keep", "none", "forced", "burn:N",
// "file:PATH"), so the window, the saved job list and vemaro-cli share one form.
// Resolving a choice against the source's streams gives the streams of the output.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace vemaro {

enum class TTrackKind { Video, Audio, Subtitle, Other };

// One stream of the source as the track choice sees it.
struct TSourceTrack {
  int Index = 0;  // stream index in the source file (as ffprobe numbers it)
  TTrackKind Kind = TTrackKind::Other;
  std::string Codec;     // "aac", "subrip", "dvd_subtitle"...
  std::string Language;  // ISO 639 code, empty when the source names none
  std::string Title;
  bool Default = false;  // the source marks it as its default track
  bool Forced = false;   // forced subtitles (shown even with subtitles off)
  bool TextSubtitle = false;    // subtitles carried as text (styled by libass when burnt in)
  bool AttachedPicture = false;  // a cover picture, not a video track
};

struct TTrackChoice {
  // "" the default track: the first in the preferred audio language, else the source's
  // default track, else its first; "all"; "none"; stream numbers "N[,N...]"; or a
  // language code.
  std::string Audio;
  // "keep" every subtitle track (as the container allows), "none", "forced", "burn:N"
  // (stream N drawn into the picture: text with its styling, pictures by overlay) or
  // "file:PATH" (a .srt, .ass or .vtt file added as a subtitle track). "forced" keeps
  // the tracks the source flags forced; when it flags none, the forced events inside a
  // picture subtitle track (DVD, PGS: the lines shown even with subtitles off) are
  // drawn into the picture, from the first such track in the preferred audio
  // language, else the one the source marks default, else the first.
  std::string Subtitles = "keep";
  int32_t Loudness = 0;    // target LUFS (-14, -16 or -23); 0 leaves the loudness alone
  int32_t AudioDelay = 0;  // milliseconds the sound is moved later (negative: earlier)
  bool operator==(const TTrackChoice&) const = default;
};

inline constexpr int kLoudnessTargets[] = {-14, -16, -23};
inline constexpr int kMaxAudioDelay = 10000;  // milliseconds either way

// Why the text is no audio choice / subtitle choice / loudness target / delay; empty
// when it is one.
std::string AudioChoiceProblem(const std::string& text);
std::string SubtitleChoiceProblem(const std::string& text);
std::string LoudnessProblem(int lufs);
std::string AudioDelayProblem(int milliseconds);

// A choice the source cannot satisfy (no audio track 7, no subtitle to burn...).
class TTrackChoiceError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct TResolvedTracks {
  int Video = -1;               // the picture stream, -1 when none
  std::vector<int> Audio;       // source stream indexes, in output order
  std::vector<int> Subtitles;   // subtitle streams kept as tracks
  int Burn = -1;                // the subtitle stream drawn into the picture, -1 none
  int BurnOrdinal = -1;         // its position among the source's subtitle streams
  bool BurnPictures = false;    // it holds pictures (drawn by overlay), not text
  bool BurnForcedOnly = false;  // only its forced events are drawn
  std::string SubtitleFile;     // an external file added as a track
};

// Throws TTrackChoiceError.
TResolvedTracks ResolveTracks(const TTrackChoice& choice, const std::vector<TSourceTrack>& source,
                              const std::string& preferredLanguage);

// What the job list shows: "2 audio, 1 sub", "1 audio, burnt sub", "1 audio, burnt
// forced subs", "no audio"; with a
// choice the source cannot satisfy, the reason. Without the source's streams (empty
// `source`) it describes the choice itself ("default audio, all subs").
std::string TrackSummary(const TTrackChoice& choice, const std::vector<TSourceTrack>& source,
                         const std::string& preferredLanguage);

// What the preview plays of a job: the sound of its first chosen audio track and the
// subtitles a viewer of the output meets first: the burnt-in ones, the added file,
// else the kept track the source marks as default, else the first kept one. A choice
// the source cannot satisfy, or a source whose streams are unknown, previews as the
// player picks by itself, without subtitles.
struct TPreviewTracks {
  bool Sound = true;        // false: the job's output has no sound
  int AudioStream = -1;     // the audio stream to hear; -1 the player's own pick
  int SubtitleStream = -1;  // the subtitle stream to show; -1 none
  std::string SubtitleFile; // a subtitle file to show instead
  bool operator==(const TPreviewTracks&) const = default;
};
TPreviewTracks PreviewTracks(const TTrackChoice& choice, const std::vector<TSourceTrack>& source,
                             const std::string& preferredLanguage);

// The "subtitles" filter that draws text subtitle stream `ordinal` (among the file's
// subtitle streams) of `file` into the picture; `startSeconds` is where the converted
// part of the file starts (the filter sees the pictures on the file's own timeline).
std::string BurnTextFilter(const std::string& file, int ordinal, double startSeconds);

}  // namespace vemaro
