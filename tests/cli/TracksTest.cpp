// Track choices through vemaro-cli on a small MKV with two audio languages, two text
// subtitle tracks, a picture (DVD) subtitle track and two chapters: ffprobe confirms
// the chosen tracks with their languages, subtitles in the container's own format,
// the chapters and the title, and no data streams. Burnt-in text and pictures show in
// the pixels at their time only (also after a trim; "forced" draws only a picture
// track's forced events); normalised loudness meets its target, measured by FFmpeg's
// ebur128.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include "support/TestSupport.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace fs = std::filesystem;
using namespace vemaro;

namespace {

void WriteText(const fs::path& file, const std::string& text) { std::ofstream(file) << text; }

// A DVD subtitle track (pictures) in an MKV of its own, made with the library, as the
// ffmpeg CLI cannot turn text into pictures: a white 40x10 bar at (60, 100) on a
// 160x120 canvas from 0.5 s and from 2.5 s, for a second each; with forceFirst the
// first event is marked forced.
void WriteDvdSubtitles(const fs::path& file, bool forceFirst = false) {
  AVFormatContext* oc = nullptr;
  ASSERT_GE(avformat_alloc_output_context2(&oc, nullptr, "matroska", file.c_str()), 0);
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_DVD_SUBTITLE);
  AVCodecContext* enc = avcodec_alloc_context3(codec);
  enc->width = 160;
  enc->height = 120;
  enc->time_base = {1, 1000};
  ASSERT_GE(avcodec_open2(enc, codec, nullptr), 0);
  AVStream* st = avformat_new_stream(oc, nullptr);
  avcodec_parameters_from_context(st->codecpar, enc);
  st->time_base = {1, 1000};
  av_dict_set(&st->metadata, "language", "deu", 0);
  ASSERT_GE(avio_open(&oc->pb, file.c_str(), AVIO_FLAG_WRITE), 0);
  ASSERT_GE(avformat_write_header(oc, nullptr), 0);
  std::vector<uint8_t> pixels(40 * 10, 1);
  uint32_t palette[4] = {0x00000000, 0xffffffff, 0xff000000, 0xff808080};
  for (int64_t startMs : {500, 2500}) {
    AVSubtitleRect rect{};
    AVSubtitleRect* rects[1] = {&rect};
    rect.type = SUBTITLE_BITMAP;
    rect.x = 60, rect.y = 100, rect.w = 40, rect.h = 10, rect.nb_colors = 4;
    rect.data[0] = pixels.data();
    rect.linesize[0] = 40;
    rect.data[1] = reinterpret_cast<uint8_t*>(palette);
    rect.flags = forceFirst && startMs == 500 ? AV_SUBTITLE_FLAG_FORCED : 0;
    AVSubtitle sub{};
    sub.num_rects = 1;
    sub.rects = rects;
    sub.end_display_time = 1000;
    sub.pts = startMs * 1000;
    std::vector<uint8_t> buf(1 << 16);
    const int n = avcodec_encode_subtitle(enc, buf.data(), int(buf.size()), &sub);
    ASSERT_GT(n, 0);
    AVPacket* pkt = av_packet_alloc();
    av_new_packet(pkt, n);
    std::memcpy(pkt->data, buf.data(), size_t(n));
    pkt->pts = pkt->dts = startMs;
    pkt->duration = 1000;
    ASSERT_GE(av_interleaved_write_frame(oc, pkt), 0);
    av_packet_free(&pkt);
  }
  av_write_trailer(oc);
  avio_closep(&oc->pb);
  avformat_free_context(oc);
  avcodec_free_context(&enc);
}

const char* kSubsEng = "1\n00:00:00,500 --> 00:00:01,500\nHello there\n\n2\n00:00:02,500 --> 00:00:03,500\nAgain\n";
const char* kSubsFra = "1\n00:00:00,500 --> 00:00:01,500\nBonjour\n\n2\n00:00:02,500 --> 00:00:03,500\nEncore\n";

// Streams: 0 video, 1 audio eng (default), 2 audio fra "Commentaire", 3 SRT eng,
// 4 ASS fra, 5 DVD deu (forced); chapters "One" and "Two"; title "Fixture film".
const fs::path& TracksFixture() {
  static const fs::path file = [] {
    const fs::path dir = test::ScratchDir("tracks");
    WriteText(dir / "eng.srt", kSubsEng);
    WriteText(dir / "fra.srt", kSubsFra);
    WriteText(dir / "meta.txt",
              ";FFMETADATA1\ntitle=Fixture film\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=2000\ntitle=One\n"
              "[CHAPTER]\nTIMEBASE=1/1000\nSTART=2000\nEND=4000\ntitle=Two\n");
    WriteDvdSubtitles(dir / "dvd.mkv");
    const fs::path out = dir / "tracks.mkv";
    auto r = test::RunCommand(
        {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=4", "-f",
         "lavfi", "-i", "sine=f=440:duration=4", "-f", "lavfi", "-i", "sine=f=880:duration=4", "-i",
         (dir / "eng.srt").string(), "-i", (dir / "fra.srt").string(), "-i", (dir / "dvd.mkv").string(), "-i",
         (dir / "meta.txt").string(), "-map", "0", "-map", "1", "-map", "2", "-map", "3", "-map", "4", "-map", "5",
         "-map_metadata", "6", "-map_chapters", "6", "-c:v", "mpeg4", "-c:a", "aac", "-c:s:0", "srt", "-c:s:1",
         "ass", "-c:s:2", "copy", "-metadata:s:a:0", "language=eng", "-metadata:s:a:1", "language=fra",
         "-metadata:s:a:1", "title=Commentaire", "-metadata:s:s:0", "language=eng", "-metadata:s:s:1",
         "language=fra", "-disposition:a:0", "default", "-disposition:a:1", "0", "-disposition:s:2", "forced",
         out.string()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return out;
  }();
  return file;
}

struct TStream {
  std::string type, codec, language, tag;
  double start = 0;
};

std::vector<TStream> Streams(const fs::path& file) {
  auto r = test::RunCommand({"ffprobe", "-v", "error", "-show_entries",
                             "stream=codec_type,codec_name,codec_tag_string,start_time:stream_tags=language", "-of",
                             "csv=p=0:nk=0", file.string()});
  std::vector<TStream> streams;
  std::istringstream in(r.out);
  std::string line;
  while (std::getline(in, line)) {
    TStream s;
    std::istringstream fields(line);
    std::string field;
    while (std::getline(fields, field, ',')) {
      const size_t eq = field.find('=');
      const std::string key = field.substr(0, eq), value = field.substr(eq + 1);
      if (key == "codec_name") s.codec = value;
      if (key == "codec_type") s.type = value;
      if (key == "codec_tag_string") s.tag = value;
      if (key == "start_time") s.start = std::atof(value.c_str());
      if (key == "tag:language") s.language = value;
    }
    streams.push_back(s);
  }
  return streams;
}

std::string ProbeText(const fs::path& file, const std::string& entries) {
  return test::RunCommand({"ffprobe", "-v", "error", "-show_entries", entries, "-of", "csv=p=0", file.string()}).out;
}

// Converts with the profile and the options; the output, or empty after a failure.
fs::path Convert(int code, const fs::path& source, const std::vector<std::string>& options,
                 const std::string& settings = "") {
  const fs::path config = test::ScratchDir("cfg");
  if (!settings.empty()) WriteText(config / "vemaroaviconverter.ini", "[settings]\n" + settings + "\n");
  const fs::path out = test::ScratchDir("out");
  std::vector<std::string> argv = {(test::BinDir() / "vemaro-cli").string(), "convert", "--config-dir", config.string(),
                                   "-p", std::to_string(code), "-o", out.string(), "--progress", "none"};
  argv.insert(argv.end(), options.begin(), options.end());
  argv.push_back(source.string());
  auto r = test::RunCommand(argv);
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  for (auto& e : fs::directory_iterator(out)) return e.path();
  return {};
}

struct TCase {
  const char* name;
  int code;
  std::vector<std::string> options;
  std::vector<std::string> audio;      // languages of the audio streams, in order
  std::vector<std::string> subtitles;  // codec:language of the subtitle streams, in order
  std::string settings = "";           // lines of the settings file's [settings] section
};

const std::vector<TCase> kCases = {
    // The source's default track; subtitles kept as mov_text, the DVD pictures as they are.
    {"Mp4Default", 3000, {}, {"eng"}, {"mov_text:eng", "mov_text:fra", "dvd_subtitle:deu"}},
    {"Mp4PreferredLanguage", 3000, {"--subs", "none"}, {"fra"}, {}, "PreferredAudioLanguage=fra"},
    {"Mp4TwoTracksByNumber", 2703, {"--audio", "2,1", "--subs", "forced"}, {"fra", "eng"}, {"dvd_subtitle:deu"}},
    // Matroska holds every format as it is.
    {"MkvAll", 2500, {"--audio", "all"}, {"eng", "fra"}, {"subrip:eng", "ass:fra", "dvd_subtitle:deu"}},
    // WebM holds WebVTT only: the pictures are left out.
    {"WebmByLanguage", 3010, {"--audio", "fra"}, {"fra"}, {"webvtt:eng", "webvtt:fra"}},
};

void PrintTo(const TCase& c, std::ostream* os) { *os << c.name; }

class Tracks : public ::testing::TestWithParam<TCase> {};

TEST_P(Tracks, OutputHoldsTheChosenTracks) {
  const TCase& c = GetParam();
  const fs::path output = Convert(c.code, TracksFixture(), c.options, c.settings);
  ASSERT_FALSE(output.empty());
  std::vector<std::string> audio, subtitles;
  int video = 0;
  for (const TStream& s : Streams(output)) {
    if (s.type == "video") video++;
    if (s.type == "audio") audio.push_back(s.language);
    if (s.type == "subtitle") subtitles.push_back(s.codec + ":" + s.language);
    // MP4 keeps its chapters as a text track of its own, which ffprobe lists as data.
    if (s.type == "data") {
      EXPECT_EQ(s.tag, "text") << "only the MP4 chapter track is data";
    }
  }
  EXPECT_EQ(video, 1);
  EXPECT_EQ(audio, c.audio);
  EXPECT_EQ(subtitles, c.subtitles);
  EXPECT_EQ(ProbeText(output, "chapter=start_time:chapter_tags=title"), "0.000000,One\n2.000000,Two\n");
  EXPECT_EQ(ProbeText(output, "format_tags=title"), "Fixture film\n");
}

INSTANTIATE_TEST_SUITE_P(Cli, Tracks, ::testing::ValuesIn(kCases), [](const auto& info) { return info.param.name; });

TEST(TracksChoice, RefusedWithTheReason) {
  const fs::path out = test::ScratchDir("out");
  const std::string cli = (test::BinDir() / "vemaro-cli").string();
  // Malformed options are usage errors.
  for (const auto& bad : std::vector<std::vector<std::string>>{
           {"--audio", "1;2"}, {"--subs", "burn:x"}, {"--subs", "file:notes.txt"}, {"--loudnorm", "-18"},
           {"--audio-delay", "20000"}}) {
    std::vector<std::string> argv = {cli, "convert", "-o", out.string()};
    argv.insert(argv.end(), bad.begin(), bad.end());
    argv.push_back(TracksFixture().string());
    EXPECT_EQ(test::RunCommand(argv).exitCode, 2) << bad[0] << " " << bad[1];
  }
  // Choices the source cannot satisfy fail the job and say why.
  for (const auto& [option, value, why] : std::vector<std::tuple<std::string, std::string, std::string>>{
           {"--audio", "3", "no audio track with the stream number 3"},
           {"--audio", "jpn", "no audio track in the language jpn"},
           {"--subs", "burn:1", "no subtitle track with the stream number 1"}}) {
    auto r = test::RunCommand({cli, "convert", "--config-dir", test::ScratchDir("cfg").string(), "-p", "2500", "-o",
                               out.string(), "--progress", "none", option, value, TracksFixture().string()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE((r.out + r.err).find(why), std::string::npos) << r.out << r.err;
  }
}

TEST(TracksChoice, ExternalSubtitleFileAndAudioDelay) {
  const fs::path dir = test::ScratchDir("ext");
  WriteText(dir / "extra.srt", "1\n00:00:01,000 --> 00:00:02,000\nFrom the file\n");
  const fs::path output =
      Convert(2500, TracksFixture(), {"--subs", "file:" + (dir / "extra.srt").string(), "--audio-delay", "500"});
  ASSERT_FALSE(output.empty());
  std::vector<std::string> subtitles;
  for (const TStream& s : Streams(output)) {
    if (s.type == "subtitle") subtitles.push_back(s.codec);
    if (s.type == "audio") {
      EXPECT_NEAR(s.start, 0.5, 0.05) << "the sound starts half a second later";
    }
  }
  EXPECT_EQ(subtitles, std::vector<std::string>{"subrip"});
  auto text = test::RunCommand({"ffmpeg", "-v", "error", "-i", output.string(), "-map", "0:s:0", "-f", "srt", "-"});
  EXPECT_NE(text.out.find("From the file"), std::string::npos) << text.out;
}

// The brightest pixel of the picture's lower half at `seconds`.
int LowerHalfPeak(const fs::path& file, double seconds) {
  auto r = test::RunCommand({"ffmpeg", "-v", "error", "-ss", std::to_string(seconds), "-i", file.string(), "-frames:v",
                             "1", "-vf", "crop=iw:ih/2:0:ih/2", "-pix_fmt", "gray", "-f", "rawvideo", "-"});
  int peak = -1;
  for (unsigned char v : r.out) peak = std::max(peak, int(v));
  return peak;
}

TEST(TracksBurn, TextShowsAtItsTimeOnly) {
  const fs::path dir = test::ScratchDir("burn");
  WriteText(dir / "subs.srt", "1\n00:00:01,000 --> 00:00:02,000\nHELLO HELLO\n");
  const fs::path source = dir / "black.mkv";
  auto made = test::RunCommand({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "color=black:size=320x240:rate=25:d=3",
                                "-i", (dir / "subs.srt").string(), "-c:v", "mpeg4", "-q:v", "2", "-c:s", "srt",
                                source.string()});
  ASSERT_EQ(made.exitCode, 0) << made.err;
  const fs::path output = Convert(2500, source, {"--subs", "burn:1"});
  ASSERT_FALSE(output.empty());
  for (const TStream& s : Streams(output)) EXPECT_NE(s.type, "subtitle") << "a burnt track is not kept as well";
  EXPECT_GT(LowerHalfPeak(output, 1.5), 200) << "the text is drawn while it is due";
  EXPECT_LT(LowerHalfPeak(output, 0.5), 40) << "nothing before it";
  EXPECT_LT(LowerHalfPeak(output, 2.5), 40) << "nothing after it";
}

// The darkest and the brightest pixel of a w x h area at (x, y) of the picture at `seconds`.
std::pair<int, int> AreaRange(const fs::path& file, double seconds, int x, int y, int w, int h) {
  const std::string crop = "crop=" + std::to_string(w) + ":" + std::to_string(h) + ":" + std::to_string(x) + ":" +
                           std::to_string(y);
  auto r = test::RunCommand({"ffmpeg", "-v", "error", "-ss", std::to_string(seconds), "-i", file.string(), "-frames:v",
                             "1", "-vf", crop, "-pix_fmt", "gray", "-f", "rawvideo", "-"});
  std::pair<int, int> range{256, -1};
  for (unsigned char v : r.out) range = {std::min(range.first, int(v)), std::max(range.second, int(v))};
  return range;
}

TEST(TracksBurn, PicturesShowAtTheirTimeOnlyAndFollowTheTrim) {
  // The DVD track's bar: 40x10 at (60, 100); inside it, away from its blurred edges.
  struct {
    std::vector<std::string> options;
    double seconds;  // of the output
    bool shown;
  } cases[] = {
      {{}, 1.0, true}, {{}, 0.3, false}, {{}, 2.0, false}, {{}, 3.0, true},
      // From 2 s on: the second bar shows from 0.5 s to 1.5 s of the output.
      {{"--start", "2"}, 0.3, false}, {{"--start", "2"}, 1.0, true}, {{"--start", "2"}, 1.8, false},
  };
  std::map<std::vector<std::string>, fs::path> outputs;
  for (const auto& c : cases) {
    fs::path& output = outputs[c.options];
    if (output.empty()) {
      std::vector<std::string> options = {"--subs", "burn:5", "--set", "paraVideoSize=160x120"};
      options.insert(options.end(), c.options.begin(), c.options.end());
      output = Convert(2500, TracksFixture(), options);
      ASSERT_FALSE(output.empty());
      for (const TStream& s : Streams(output)) EXPECT_NE(s.type, "subtitle") << "a burnt track is not kept as well";
    }
    const auto [darkest, brightest] = AreaRange(output, c.seconds, 62, 102, 36, 6);
    if (c.shown) {
      EXPECT_GT(darkest, 200) << c.options.size() << " trim options, at " << c.seconds << " s: the bar is drawn";
    } else {
      EXPECT_LT(darkest, 150) << c.options.size() << " trim options, at " << c.seconds << " s: no bar";
    }
  }
}

TEST(TracksBurn, ForcedOnlyDrawsTheForcedEventsScaledToThePicture) {
  // A black 320x240 picture under a 160x120 DVD track that flags its first event forced
  // and no track forced as a whole: the bar lands at (120, 200), 80x20.
  const fs::path dir = test::ScratchDir("forced");
  WriteDvdSubtitles(dir / "dvd.mkv", true);
  const fs::path source = dir / "forced.mkv";
  auto made = test::RunCommand({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "color=black:size=320x240:rate=25:d=4",
                                "-i", (dir / "dvd.mkv").string(), "-map", "0", "-map", "1", "-c:v", "mpeg4", "-q:v",
                                "2", "-c:s", "copy", source.string()});
  ASSERT_EQ(made.exitCode, 0) << made.err;
  const struct {
    const char* subs;
    double seconds;
    bool shown;
  } cases[] = {{"forced", 1.0, true}, {"forced", 3.0, false}, {"forced", 2.0, false}, {"burn:1", 3.0, true}};
  std::map<std::string, fs::path> outputs;
  for (const auto& c : cases) {
    fs::path& output = outputs[c.subs];
    if (output.empty()) {
      output = Convert(2500, source, {"--subs", c.subs, "--set", "paraVideoSize=320x240"});
      ASSERT_FALSE(output.empty());
      for (const TStream& s : Streams(output)) EXPECT_NE(s.type, "subtitle") << c.subs;
    }
    const auto [darkest, brightest] = AreaRange(output, c.seconds, 124, 204, 72, 12);
    if (c.shown) {
      EXPECT_GT(darkest, 200) << c.subs << " at " << c.seconds << " s";
    } else {
      EXPECT_LT(brightest, 40) << c.subs << " at " << c.seconds << " s";
    }
    // Nothing where the bar sat on the track's own canvas.
    EXPECT_LT(AreaRange(output, c.seconds, 62, 102, 36, 6).second, 40) << c.subs << " at " << c.seconds << " s";
  }
}

struct TLoudnessResult {
  double integrated = 0, truePeak = 0;
};

// The number after `label` in the text after `from`, or nan.
double NumberAfter(const std::string& text, const std::string& from, const std::string& label) {
  const size_t at = text.find(from);
  const size_t value = at == std::string::npos ? at : text.find(label, at);
  if (value == std::string::npos) return std::nan("");
  const std::string rest = text.substr(value + label.size());
  return rest.find("-inf") == rest.find_first_not_of(' ') ? -99 : std::strtod(rest.c_str(), nullptr);
}

TLoudnessResult MeasureWithEbur128(const fs::path& file) {
  auto r = test::RunCommand({"ffmpeg", "-nostats", "-i", file.string(), "-map", "0:a:0", "-af", "ebur128=peak=true",
                             "-f", "null", "-"});
  // The summary at the end: "Integrated loudness: I: -14.0 LUFS" and "True peak: Peak: -9.3 dBFS".
  const std::string summary = r.err.substr(std::min(r.err.rfind("Summary:"), r.err.size()));
  return {NumberAfter(summary, "Integrated loudness:", "I:"), NumberAfter(summary, "True peak:", "Peak:")};
}

TEST(TracksLoudness, MeetsTheTargetWithTheTruePeakKept) {
  const fs::path dir = test::ScratchDir("loud");
  // A quiet tone with short loud clicks: a plain gain to -14 LUFS would push the clicks
  // over full scale, so the peak must be held down as well.
  const fs::path clicks = dir / "clicks.mkv";
  auto made = test::RunCommand(
      {"ffmpeg", "-v", "error", "-f", "lavfi", "-i",
       "aevalsrc=0.05*sin(2*PI*440*t)+0.9*lt(mod(t\\,0.5)\\,0.002):s=48000:d=6", "-c:a", "flac", clicks.string()});
  ASSERT_EQ(made.exitCode, 0) << made.err;
  const struct {
    fs::path source;
    int target;
  } cases[] = {{TracksFixture(), -14}, {TracksFixture(), -23}, {clicks, -14}, {clicks, -16}};
  for (const auto& c : cases) {
    const fs::path output = Convert(3600, c.source, {"--loudnorm", std::to_string(c.target)});
    ASSERT_FALSE(output.empty());
    const TLoudnessResult m = MeasureWithEbur128(output);
    EXPECT_NEAR(m.integrated, c.target, 0.5) << c.source.filename() << " to " << c.target;
    EXPECT_LE(m.truePeak, -1.0) << c.source.filename() << " to " << c.target;
  }
}

}  // namespace
