// Resolving a job's track choice against the source's streams: the default audio track
// (preferred language, else the source's default, else the first), numbers, languages,
// "all"; subtitles kept, forced only (tracks, else a picture track's forced events),
// burnt in or from a file; what the job list shows; and the burn-in filter's escaping
// of awkward file names.
#include <gtest/gtest.h>

#include "frontend/logic/TrackChoice.h"

using namespace vemaro;

namespace {

TSourceTrack Track(int index, TTrackKind kind, const std::string& codec, const std::string& language,
                   bool isDefault = false, bool forced = false) {
  TSourceTrack t;
  t.Index = index;
  t.Kind = kind;
  t.Codec = codec;
  t.Language = language;
  t.Default = isDefault;
  t.Forced = forced;
  t.TextSubtitle = codec == "subrip" || codec == "ass";
  return t;
}

// 0 cover picture, 1 video, 2 audio eng, 3 audio fra (default), 4 SRT eng, 5 PGS deu (forced), 6 ASS fra.
const std::vector<TSourceTrack> kSource = {
    [] {
      TSourceTrack cover = Track(0, TTrackKind::Video, "mjpeg", "");
      cover.AttachedPicture = true;
      return cover;
    }(),
    Track(1, TTrackKind::Video, "h264", ""),
    Track(2, TTrackKind::Audio, "aac", "eng"),
    Track(3, TTrackKind::Audio, "ac3", "fra", true),
    Track(4, TTrackKind::Subtitle, "subrip", "eng"),
    Track(5, TTrackKind::Subtitle, "hdmv_pgs_subtitle", "deu", false, true),
    Track(6, TTrackKind::Subtitle, "ass", "fra"),
};

}  // namespace

TEST(TrackChoice, ResolvesAgainstTheSource) {
  const struct {
    TTrackChoice choice;
    std::string preferred;
    std::vector<int> audio, subtitles;
    int burn, burnOrdinal;
    std::string summary;
    bool pictures = false;
  } cases[] = {
      {{}, "", {3}, {4, 5, 6}, -1, -1, "1 audio, 3 subs"},
      {{}, "ENG", {2}, {4, 5, 6}, -1, -1, "1 audio, 3 subs"},
      {{}, "jpn", {3}, {4, 5, 6}, -1, -1, "1 audio, 3 subs"},
      {{"all", "none"}, "", {2, 3}, {}, -1, -1, "2 audio"},
      {{"none", "keep"}, "", {}, {4, 5, 6}, -1, -1, "no audio, 3 subs"},
      {{"3,2,3", "forced", -23, 300}, "", {3, 2}, {5}, -1, -1, "2 audio, 1 sub, -23 LUFS, +300 ms"},
      {{"fra", "burn:6"}, "", {3}, {}, 6, 2, "1 audio, burnt sub"},
      {{"", "burn:5"}, "", {3}, {}, 5, 1, "1 audio, burnt sub", true},
      {{"", "file:/a/b.vtt"}, "", {3}, {}, -1, -1, "1 audio, 1 sub"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.choice.Audio + " " + c.choice.Subtitles);
    const TResolvedTracks r = ResolveTracks(c.choice, kSource, c.preferred);
    EXPECT_EQ(r.Video, 1) << "the cover picture is no video track";
    EXPECT_EQ(r.Audio, c.audio);
    EXPECT_EQ(r.Subtitles, c.subtitles);
    EXPECT_EQ(r.Burn, c.burn);
    EXPECT_EQ(r.BurnOrdinal, c.burnOrdinal);
    EXPECT_EQ(r.BurnPictures, c.pictures);
    EXPECT_FALSE(r.BurnForcedOnly);
    EXPECT_EQ(TrackSummary(c.choice, kSource, c.preferred), c.summary);
  }
  EXPECT_EQ(ResolveTracks({}, {}, "eng").Audio, std::vector<int>{}) << "a source without sound";
  // A list read back from disk knows the choice, not the source.
  EXPECT_EQ(TrackSummary({"1,2", "burn:3", -14}, {}, ""), "2 audio, burnt sub, -14 LUFS");
  EXPECT_EQ(TrackSummary({}, {}, ""), "default audio, all subs");
}

TEST(TrackChoice, RefusesWhatTheSourceCannotGive) {
  const struct {
    TTrackChoice choice;
    std::string reason;
  } cases[] = {
      {{"4"}, "The source has no audio track with the stream number 4"},
      {{"9"}, "The source has no audio track with the stream number 9"},
      {{"jpn"}, "The source has no audio track in the language jpn"},
      {{"", "burn:2"}, "The source has no subtitle track with the stream number 2"},
      {{"", "file:/a/b.txt"},
       "The track choice cannot be used: \"file:/a/b.txt\" needs a .srt, .ass, .ssa or .vtt file after file:"},
      {{"", "keep", -18}, "The track choice cannot be used: the loudness target -18 LUFS is none of -14, -16 and -23"},
  };
  for (const auto& c : cases) {
    try {
      ResolveTracks(c.choice, kSource, "");
      ADD_FAILURE() << "accepted " << c.choice.Audio << " " << c.choice.Subtitles;
    } catch (const TTrackChoiceError& e) {
      EXPECT_EQ(std::string(e.what()), c.reason);
    }
    EXPECT_EQ(TrackSummary(c.choice, kSource, ""), c.reason);
  }
}

TEST(TrackChoice, ForcedEventsOfAPictureTrackWhenNoTrackIsForced) {
  // 0 video, 1 audio, 2 SRT eng (default), 3 DVD eng, 4 DVD fra (default), 5 PGS deu.
  const std::vector<TSourceTrack> source = {
      Track(0, TTrackKind::Video, "mpeg2video", ""),
      Track(1, TTrackKind::Audio, "ac3", "eng"),
      Track(2, TTrackKind::Subtitle, "subrip", "eng", true),
      Track(3, TTrackKind::Subtitle, "dvd_subtitle", "eng"),
      Track(4, TTrackKind::Subtitle, "dvd_subtitle", "fra", true),
      Track(5, TTrackKind::Subtitle, "hdmv_pgs_subtitle", "deu"),
  };
  const std::vector<TSourceTrack> noDefault = {source[0], source[1], source[3],
                                               Track(4, TTrackKind::Subtitle, "dvd_subtitle", "fra")};
  const struct {
    std::vector<TSourceTrack> source;
    std::string preferred;
    int burn;  // the track whose forced events are drawn, -1 none
  } cases[] = {
      {source, "deu", 5},   // the preferred language first
      {source, "", 4},      // else the default picture track (the text track's flag does not count)
      {source, "jpn", 4},
      {noDefault, "", 3},   // else the first
      {{source[0], source[1], source[2]}, "", -1},  // no picture track: nothing
      {{source[1], source[3]}, "", -1},             // no picture to draw into
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.preferred + " " + std::to_string(c.source.size()));
    const TResolvedTracks r = ResolveTracks({"", "forced"}, c.source, c.preferred);
    EXPECT_EQ(r.Burn, c.burn);
    EXPECT_EQ(r.BurnPictures, c.burn >= 0);
    EXPECT_EQ(r.BurnForcedOnly, c.burn >= 0);
    EXPECT_TRUE(r.Subtitles.empty());
  }
  EXPECT_EQ(TrackSummary({"", "forced"}, source, ""), "1 audio, burnt forced subs");
  // A track flagged forced as a whole is kept as it is, as before.
  std::vector<TSourceTrack> flagged = source;
  flagged[5].Forced = true;
  const TResolvedTracks r = ResolveTracks({"", "forced"}, flagged, "");
  EXPECT_EQ(r.Subtitles, std::vector<int>{5});
  EXPECT_EQ(r.Burn, -1);
}

TEST(TrackChoice, BurnFilterEscapesTheFileNameAndFollowsTheStart) {
  EXPECT_EQ(BurnTextFilter("/v/plain.mkv", 0, 0), "subtitles=filename=/v/plain.mkv:si=0");
  // ':' and '\'' for the option list, then '\\', '\'', ',', '[', ']' and ';' for the graph.
  EXPECT_EQ(BurnTextFilter("/v/it's a:b,[c];d.mkv", 2, 0),
            R"(subtitles=filename=/v/it\\\'s a\\:b\,\[c\]\;d.mkv:si=2)");
  EXPECT_EQ(BurnTextFilter("/v/a.mkv", 1, 12.5),
            "setpts=PTS+12.500000/TB,subtitles=filename=/v/a.mkv:si=1,setpts=PTS-12.500000/TB");
}

TEST(TrackChoice, PreviewPlaysTheFirstChosenSoundAndTheSubtitlesSeenFirst) {
  std::vector<TSourceTrack> flagged = kSource;
  flagged[6].Default = true;  // the ASS track is the source's default subtitle
  const struct {
    TTrackChoice choice;
    const std::vector<TSourceTrack>* source;
    TPreviewTracks preview;
  } cases[] = {
      {{}, &kSource, {true, 3, 4, ""}},
      {{}, &flagged, {true, 3, 6, ""}},
      {{"3,2", "forced"}, &kSource, {true, 3, 5, ""}},
      {{"none", "burn:6"}, &kSource, {false, -1, 6, ""}},
      {{"eng", "file:/a/b.srt"}, &kSource, {true, 2, -1, "/a/b.srt"}},
      {{"all", "none"}, &kSource, {true, 2, -1, ""}},
      // The source cannot give it, or its streams are unknown: the player's own pick.
      {{"7", "keep"}, &kSource, {true, -1, -1, ""}},
      {{"none", "burn:6"}, nullptr, {true, -1, -1, ""}},
  };
  const std::vector<TSourceTrack> unknown;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.choice.Audio + " " + c.choice.Subtitles);
    EXPECT_EQ(PreviewTracks(c.choice, c.source ? *c.source : unknown, ""), c.preview);
  }
}
