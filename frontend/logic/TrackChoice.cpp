/*
 * Checks a job's track choice, written in command-line words, and resolves it against the source's
 * streams. The four Problem functions each validate one field. ResolveTracks runs all four first
 * and throws on any failure, then picks the picture stream, the audio streams and how subtitles
 * are handled. PreviewTracks and TrackSummary both call ResolveTracks and turn its result, or its
 * error, into what the preview plays and what the job list shows. BurnTextFilter builds the filter
 * text that draws a text subtitle stream into the picture.
 */
#include "frontend/logic/TrackChoice.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <optional>

namespace vemaro {

namespace {

std::string Lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// "N[,N...]" of stream numbers; nothing when the text has another form.
std::optional<std::vector<int>> StreamNumbers(const std::string& text) {
  // Every comma-separated part must be only digits in 0..9999, so "1,2" gives {1, 2}. "1,,2" and
  // "1," give nothing because one part is empty. "+1" fails because from_chars takes no plus sign,
  // and "-1" parses but is refused by the n < 0 test. Repeated numbers are kept here.
  std::vector<int> numbers;
  size_t start = 0;
  for (;;) {
    const size_t comma = text.find(',', start);
    const std::string part = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    int n = 0;
    auto [p, err] = std::from_chars(part.data(), part.data() + part.size(), n);
    if (part.empty() || err != std::errc() || p != part.data() + part.size() || n < 0 || n > 9999) return std::nullopt;
    numbers.push_back(n);
    if (comma == std::string::npos) return numbers;
    start = comma + 1;
  }
}

// Two or three letters: an ISO 639 language code.
bool IsLanguageCode(const std::string& text) {
  // Only the length and the letters are checked, so any two or three letters pass, whether or not
  // such a language exists.
  return (text.size() == 2 || text.size() == 3) &&
         std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isalpha(c); });
}

bool HasSubtitleFileExtension(const std::string& path) {
  const size_t dot = path.find_last_of('.');
  // The dot must sit in the last path component, so "dir.v2/subs" is refused because a '/' follows
  // its dot. The extension is compared in lower case, so "A.SRT" passes.
  if (dot == std::string::npos || path.find('/', dot) != std::string::npos) return false;
  const std::string ext = Lower(path.substr(dot + 1));
  return ext == "srt" || ext == "ass" || ext == "ssa" || ext == "vtt";
}

const TSourceTrack* TrackAt(const std::vector<TSourceTrack>& source, int index) {
  for (const auto& t : source)
    if (t.Index == index) return &t;
  return nullptr;
}

// The first track `wanted` takes in the preferred language, else the first it takes
// that the source marks default, else the first it takes; null when it takes none.
template <class TWanted>
const TSourceTrack* PreferredTrack(const std::vector<TSourceTrack>& source, const std::string& preferred,
                                   TWanted wanted) {
  const TSourceTrack* first = nullptr;
  const TSourceTrack* flagged = nullptr;
  for (const auto& t : source) {
    if (!wanted(t)) continue;
    // The language match ignores case and returns at once. An empty preferred language skips it,
    // leaving the default-flagged track, else the first.
    if (!preferred.empty() && Lower(t.Language) == Lower(preferred)) return &t;
    if (!first) first = &t;
    if (!flagged && t.Default) flagged = &t;
  }
  return flagged ? flagged : first;
}

std::vector<int> DefaultAudio(const std::vector<TSourceTrack>& source, const std::string& preferred) {
  const TSourceTrack* t =
      PreferredTrack(source, preferred, [](const TSourceTrack& s) { return s.Kind == TTrackKind::Audio; });
  return t ? std::vector<int>{t->Index} : std::vector<int>{};
}

// The picture subtitle track whose forced events "forced" draws in.
const TSourceTrack* ForcedEventsTrack(const std::vector<TSourceTrack>& source, const std::string& preferred) {
  return PreferredTrack(source, preferred,
                        [](const TSourceTrack& t) { return t.Kind == TTrackKind::Subtitle && !t.TextSubtitle; });
}

// The position of subtitle stream `index` among the source's subtitle streams.
int SubtitleOrdinal(const std::vector<TSourceTrack>& source, int index) {
  // Only subtitle streams are counted. With streams 0 video, 1 audio, 2 subtitle and 3 subtitle,
  // index 3 gives ordinal 1. An index that is no subtitle stream gives -1.
  int ordinal = 0;
  for (const auto& t : source) {
    if (t.Kind != TTrackKind::Subtitle) continue;
    if (t.Index == index) return ordinal;
    ordinal++;
  }
  return -1;
}

}  // namespace

std::string AudioChoiceProblem(const std::string& text) {
  // An empty text means the default track, so it is accepted even though StreamNumbers would
  // refuse it.
  if (text.empty() || text == "all" || text == "none" || StreamNumbers(text) || IsLanguageCode(text)) return {};
  return "\"" + text + "\" is no audio choice: all, none, stream numbers N[,N] or a language code";
}

std::string SubtitleChoiceProblem(const std::string& text) {
  if (text == "keep" || text == "none" || text == "forced") return {};
  if (text.rfind("burn:", 0) == 0) {
    const auto n = StreamNumbers(text.substr(5));
    if (n && n->size() == 1) return {};
    return "\"" + text + "\" needs one stream number after burn:";
  }
  if (text.rfind("file:", 0) == 0) {
    if (HasSubtitleFileExtension(text.substr(5))) return {};
    return "\"" + text + "\" needs a .srt, .ass, .ssa or .vtt file after file:";
  }
  return "\"" + text + "\" is no subtitle choice: keep, none, forced, burn:N or file:PATH";
}

std::string LoudnessProblem(int lufs) {
  // A target of 0 leaves the loudness alone and passes; any other value must be one of
  // kLoudnessTargets.
  if (lufs == 0 || std::find(std::begin(kLoudnessTargets), std::end(kLoudnessTargets), lufs) != std::end(kLoudnessTargets))
    return {};
  return "the loudness target " + std::to_string(lufs) + " LUFS is none of -14, -16 and -23";
}

std::string AudioDelayProblem(int milliseconds) {
  // Both limits are inclusive: -10000 and 10000 pass, 10001 does not.
  if (milliseconds >= -kMaxAudioDelay && milliseconds <= kMaxAudioDelay) return {};
  return "the audio delay " + std::to_string(milliseconds) + " ms lies outside -10000..10000";
}

TResolvedTracks ResolveTracks(const TTrackChoice& choice, const std::vector<TSourceTrack>& source,
                              const std::string& preferredLanguage) {
  // All four checks run before anything is resolved, so a malformed field throws even if the
  // source could satisfy the rest. The message names the first problem, in the order audio,
  // subtitles, loudness, delay.
  for (const std::string& problem : {AudioChoiceProblem(choice.Audio), SubtitleChoiceProblem(choice.Subtitles),
                                     LoudnessProblem(choice.Loudness), AudioDelayProblem(choice.AudioDelay)})
    if (!problem.empty()) throw TTrackChoiceError("The track choice cannot be used: " + problem);
  TResolvedTracks r;
  // The first video stream that is not a cover picture becomes the picture; any later ones are
  // ignored.
  for (const auto& t : source)
    if (t.Kind == TTrackKind::Video && !t.AttachedPicture && r.Video < 0) r.Video = t.Index;

  // Audio.
  if (choice.Audio.empty()) {
    r.Audio = DefaultAudio(source, preferredLanguage);
  } else if (choice.Audio == "none") {
  } else if (choice.Audio == "all") {
    for (const auto& t : source)
      if (t.Kind == TTrackKind::Audio) r.Audio.push_back(t.Index);
  } else if (auto numbers = StreamNumbers(choice.Audio)) {
    for (int n : *numbers) {
      const TSourceTrack* t = TrackAt(source, n);
      if (!t || t->Kind != TTrackKind::Audio)
        throw TTrackChoiceError("The source has no audio track with the stream number " + std::to_string(n));
      // A repeated number such as "2,2" adds stream 2 once, and the order given is kept.
      if (std::find(r.Audio.begin(), r.Audio.end(), n) == r.Audio.end()) r.Audio.push_back(n);
    }
  } else {
    // A language code takes every audio track in that language, compared without case; when none
    // matches, it throws.
    for (const auto& t : source)
      if (t.Kind == TTrackKind::Audio && Lower(t.Language) == Lower(choice.Audio)) r.Audio.push_back(t.Index);
    if (r.Audio.empty()) throw TTrackChoiceError("The source has no audio track in the language " + choice.Audio);
  }

  // Subtitles.
  const std::string& subs = choice.Subtitles;
  if (subs == "keep" || subs == "forced") {
    for (const auto& t : source)
      if (t.Kind == TTrackKind::Subtitle && (subs == "keep" || t.Forced)) r.Subtitles.push_back(t.Index);
    // Forced events are drawn only when "forced" found no flagged tracks and there is a picture to
    // draw into. Otherwise the flagged tracks are kept as tracks and nothing is burnt in.
    const TSourceTrack* events = subs == "forced" && r.Subtitles.empty() && r.Video >= 0
                                     ? ForcedEventsTrack(source, preferredLanguage)
                                     : nullptr;
    if (events) {
      r.Burn = events->Index;
      r.BurnOrdinal = SubtitleOrdinal(source, events->Index);
      r.BurnPictures = true;
      r.BurnForcedOnly = true;
    }
  } else if (subs.rfind("burn:", 0) == 0) {
    // The dereference holds because validation at the top accepted "burn:" only when exactly one
    // number follows it.
    const int n = (*StreamNumbers(subs.substr(5)))[0];
    const TSourceTrack* t = TrackAt(source, n);
    if (!t || t->Kind != TTrackKind::Subtitle)
      throw TTrackChoiceError("The source has no subtitle track with the stream number " + std::to_string(n));
    if (r.Video < 0) throw TTrackChoiceError("Subtitles can only be burnt into a picture, and the source has none");
    r.Burn = n;
    r.BurnOrdinal = SubtitleOrdinal(source, n);
    // Text subtitles are drawn with their styling; picture subtitles are drawn by overlay.
    r.BurnPictures = !t->TextSubtitle;
  } else if (subs.rfind("file:", 0) == 0) {
    // "none" matches no branch and leaves Subtitles empty.
    r.SubtitleFile = subs.substr(5);
  }
  return r;
}

TPreviewTracks PreviewTracks(const TTrackChoice& choice, const std::vector<TSourceTrack>& source,
                             const std::string& preferredLanguage) {
  TPreviewTracks preview;
  // Unknown streams or a choice that fails keep the defaults: sound on, the player's own audio
  // pick, and no subtitles.
  if (source.empty()) return preview;
  TResolvedTracks r;
  try {
    r = ResolveTracks(choice, source, preferredLanguage);
  } catch (const TTrackChoiceError&) {
    return preview;
  }
  preview.Sound = !r.Audio.empty();
  if (preview.Sound) preview.AudioStream = r.Audio.front();
  // Burnt subtitles take precedence over an added file, which takes precedence over kept tracks.
  if (r.Burn >= 0) {
    preview.SubtitleStream = r.Burn;
  } else if (!r.SubtitleFile.empty()) {
    preview.SubtitleFile = r.SubtitleFile;
  } else if (!r.Subtitles.empty()) {
    preview.SubtitleStream = r.Subtitles.front();
    for (int index : r.Subtitles)
      if (TrackAt(source, index)->Default) {
        preview.SubtitleStream = index;
        break;
      }
  }
  return preview;
}

std::string TrackSummary(const TTrackChoice& choice, const std::vector<TSourceTrack>& source,
                         const std::string& preferredLanguage) {
  std::string extras;
  if (choice.Loudness) extras += ", " + std::to_string(choice.Loudness) + " LUFS";
  if (choice.AudioDelay)
    extras += ", " + std::string(choice.AudioDelay > 0 ? "+" : "") + std::to_string(choice.AudioDelay) + " ms";
  if (source.empty()) {
    // The source's streams are not known (a list read back from disk): the choice itself.
    const std::string& a = choice.Audio;
    // Without the streams, "1,2" reads "2 audio" and a language code such as "fra" reads "fra
    // audio".
    std::string text = a.empty() ? "default audio" : a == "none" ? "no audio" : a == "all" ? "all audio"
                       : StreamNumbers(a) ? std::to_string(StreamNumbers(a)->size()) + " audio"
                                          : a + " audio";
    const std::string& s = choice.Subtitles;
    if (s == "keep") text += ", all subs";
    else if (s == "forced") text += ", forced subs";
    else if (s.rfind("burn:", 0) == 0) text += ", burnt sub";
    else if (s.rfind("file:", 0) == 0) text += ", 1 sub";
    return text + extras;
  }
  TResolvedTracks r;
  try {
    r = ResolveTracks(choice, source, preferredLanguage);
  } catch (const TTrackChoiceError& e) {
    return e.what();
  }
  std::string text = r.Audio.empty() ? "no audio" : std::to_string(r.Audio.size()) + " audio";
  // An added file counts as one subtitle alongside the kept tracks; a burnt-in stream is reported
  // on its own.
  const size_t subs = r.Subtitles.size() + (r.SubtitleFile.empty() ? 0 : 1);
  if (subs) text += ", " + std::to_string(subs) + (subs == 1 ? " sub" : " subs");
  if (r.Burn >= 0) text += r.BurnForcedOnly ? ", burnt forced subs" : ", burnt sub";
  return text + extras;
}

std::string BurnTextFilter(const std::string& file, int ordinal, double startSeconds) {
  // The file name is escaped twice: for the filter's option list, then for the graph.
  std::string option, graph;
  for (char c : file) {
    // The first pass escapes backslash, quote and colon; the second escapes again, adding
    // brackets, commas and semicolons. So "a:b" becomes "a\:b", then "a\\:b".
    if (c == '\\' || c == '\'' || c == ':') option += '\\';
    option += c;
  }
  for (char c : option) {
    if (c == '\\' || c == '\'' || c == '[' || c == ']' || c == ',' || c == ';') graph += '\\';
    graph += c;
  }
  const std::string draw = "subtitles=filename=" + graph + ":si=" + std::to_string(ordinal);
  // Because the filter sees the file's own timeline, timestamps are moved forward by the start,
  // drawn on, then moved back. A start of 90.5 gives
  // "setpts=PTS+90.500000/TB,subtitles=...,setpts=PTS-90.500000/TB".
  if (startSeconds <= 0) return draw;
  // A decimal point whatever the locale says.
  char text[64];
  auto [end, err] = std::to_chars(text, text + sizeof text, startSeconds, std::chars_format::fixed, 6);
  // If to_chars fails, the shift falls back to "0".
  const std::string shift = err == std::errc() ? std::string(text, end) : "0";
  return std::string("setpts=PTS+") + shift + "/TB," + draw + ",setpts=PTS-" + shift + "/TB";
}

}  // namespace vemaro
