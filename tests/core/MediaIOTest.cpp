/*
 * Covers MediaIO's conversion between file names and FFmpeg's "unicode:utf8:" form, the error
 * texts, and opening, reading, writing and sizing media through those names. Remux copies every
 * packet of an open input into a new Matroska file through OpenMediaOutput and CloseMediaOutput.
 * CountPackets reads a file back through OpenMediaInput, so what was written is checked by a
 * separate read.
 */
#include "engine/core/MediaIO.h"

#include "engine/core/MediaErrors.h"
#include "engine/core/MediaLoader.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using namespace vemaro;

// A name whose part before ':' could be read as a protocol, including a drive letter or "clip",
// gets the prefix. Names of known protocols, names already prefixed, and names that FFmpeg would
// open as files anyway are returned unchanged.
TEST(FFmpegNames, ToFFmpegName) {
  const struct {
    const char* name;
    const char* expected;
  } cases[] = {
      {"clip.mp4", "clip.mp4"},
      {"/home/u/Видео/клип.mp4", "/home/u/Видео/клип.mp4"},  // UTF-8 names pass unchanged
      {"/tmp/a:b.mp4", "/tmp/a:b.mp4"},                        // FFmpeg reads it as a file already
      {"http://host/v.mp4", "http://host/v.mp4"},
      {"rtp:1.2.3.4", "rtp:1.2.3.4"},
      {"pipe:1", "pipe:1"},
      {"https://host/v.mp4", "https://host/v.mp4"},
      {"unicode:utf8:/tmp/x.mp4", "unicode:utf8:/tmp/x.mp4"},
      {"C:\\video.avi", "unicode:utf8:C:\\video.avi"},  // a drive letter is no protocol
      {"clip:1.mp4", "unicode:utf8:clip:1.mp4"},
      {"my clip:1.mp4", "my clip:1.mp4"},  // not a protocol name: FFmpeg opens it as a file
      {":x.mp4", ":x.mp4"},
  };
  for (const auto& c : cases) EXPECT_EQ(ToFFmpegName(c.name), c.expected) << c.name;
}

TEST(FFmpegNames, FromFFmpegName) {
  EXPECT_EQ(FromFFmpegName("unicode:utf8:/tmp/клип.mp4"), "/tmp/клип.mp4");
  EXPECT_EQ(FromFFmpegName("unicode:utf8:a"), "a");
  // The prefix is 13 bytes, so a name needs at least 14 to carry one; the bare prefix comes back
  // as it is.
  EXPECT_EQ(FromFFmpegName("unicode:utf8:"), "unicode:utf8:");  // shorter than 14 bytes: no form
  EXPECT_EQ(FromFFmpegName("/tmp/x.mp4"), "/tmp/x.mp4");
  EXPECT_EQ(FromFFmpegName(ToFFmpegName("C:\\video.avi")), "C:\\video.avi");
}

// Codes in the table get fixed texts; other codes get the system's text. FileErrorText adds the
// file name in parentheses, and MeansStorageFull accepts the ENOSPC and EDQUOT texts but not
// EFBIG.
TEST(MediaErrors, TextsOfTheTable) {
  EXPECT_EQ(MediaErrorText(AVERROR(ENOENT)), "No such file or directory");
  EXPECT_EQ(MediaErrorText(AVERROR_INVALIDDATA), "Invalid data found when processing input");
  EXPECT_EQ(MediaErrorText(AVERROR_EOF), "End of file");
  EXPECT_EQ(MediaErrorText(AVERROR_PROTOCOL_NOT_FOUND), "Unsupported network protocol");
  EXPECT_EQ(MediaErrorText(AVERROR_PATCHWELCOME), "Not yet implemented in FFmpeg");
  // Codes outside the table are said in the system's words, never as a number.
  EXPECT_EQ(MediaErrorText(AVERROR(EISDIR)), "Is a directory");
  EXPECT_EQ(MediaErrorText(AVERROR(ENOSPC)), "No space left on device");
  EXPECT_EQ(FileErrorText(AVERROR(EFBIG), "/m/a.mp4"), "File too large (/m/a.mp4)");
  EXPECT_TRUE(MeansStorageFull(FileErrorText(AVERROR(ENOSPC), "/m/a.mp4")));
  EXPECT_TRUE(MeansStorageFull(MediaErrorText(AVERROR(EDQUOT))));
  EXPECT_FALSE(MeansStorageFull(FileErrorText(AVERROR(EFBIG), "/m/a.mp4")));
}

namespace {
// Copies every packet of in into a new Matroska file at outName; returns the count.
int Remux(AVFormatContext* in, const std::string& outName) {
  AVFormatContext* out = nullptr;
  EXPECT_GE(avformat_alloc_output_context2(&out, nullptr, "matroska", nullptr), 0);
  for (unsigned i = 0; i < in->nb_streams; ++i) {
    AVStream* s = avformat_new_stream(out, nullptr);
    avcodec_parameters_copy(s->codecpar, in->streams[i]->codecpar);
    // A zero tag lets the Matroska muxer choose its own codec tag instead of keeping the MP4 one.
    s->codecpar->codec_tag = 0;
    s->time_base = in->streams[i]->time_base;
  }
  EXPECT_EQ(OpenMediaOutput(out, outName, nullptr), 0);
  EXPECT_GE(avformat_write_header(out, nullptr), 0);
  AVPacket* pkt = av_packet_alloc();
  int count = 0;
  while (av_read_frame(in, pkt) >= 0) {
    // Packets are rescaled to the output stream's time base as it stands after
    // avformat_write_header, because the muxer may change the time base that was set before the
    // header.
    av_packet_rescale_ts(pkt, in->streams[pkt->stream_index]->time_base, out->streams[pkt->stream_index]->time_base);
    EXPECT_GE(av_interleaved_write_frame(out, pkt), 0);
    ++count;
  }
  av_packet_free(&pkt);
  EXPECT_EQ(av_write_trailer(out), 0);
  // CloseMediaOutput must also clear pb, so freeing the context afterwards does not touch a closed
  // I/O context.
  EXPECT_EQ(CloseMediaOutput(out), 0);
  EXPECT_EQ(out->pb, nullptr);
  avformat_free_context(out);
  return count;
}

int CountPackets(const std::string& name) {
  AVFormatContext* ctx = nullptr;
  // -1 tells a failed open apart from a file that opens and holds no packets.
  if (OpenMediaInput(&ctx, name, nullptr, nullptr) < 0) return -1;
  AVPacket* pkt = av_packet_alloc();
  int count = 0;
  while (av_read_frame(ctx, pkt) >= 0) {
    ++count;
    av_packet_unref(pkt);
  }
  av_packet_free(&pkt);
  CloseMediaInput(&ctx);
  return count;
}
}  // namespace

// Reading (with the seeks MP4 needs), writing (with the seeks back Matroska makes
// for its header) and the size query, all through "unicode:utf8:" names.
TEST(MediaIO, UnicodeNamesReadAndWrite) {
  fs::path dir = test::ScratchDir("io");
  // The colon, quotes and Cyrillic letters in the name would be misread without the prefix, which
  // is why it is used below.
  fs::path source = dir / "Исходник: 'клип'.mp4";
  fs::copy_file(test::Fixture("mpeg4_aac.mp4"), source);
  const std::string out = (dir / "Результат.mkv").string();

  AVFormatContext* in = nullptr;
  ASSERT_EQ(OpenMediaInput(&in, "unicode:utf8:" + source.string(), nullptr, nullptr), 0);
  ASSERT_GE(avformat_find_stream_info(in, nullptr), 0);
  // The size seen through the opened input matches the file on disk, so size queries work through
  // the prefixed name.
  EXPECT_EQ(avio_size(in->pb), int64_t(fs::file_size(source)));
  EXPECT_EQ(FromFFmpegName(in->url), source.string());
  EXPECT_EQ(in->nb_streams, 2u);
  int written = Remux(in, "unicode:utf8:" + out);
  CloseMediaInput(&in);
  // CloseMediaInput also nulls the caller's pointer.
  EXPECT_EQ(in, nullptr);

  EXPECT_GT(written, 50);
  // The file is read back under its plain name, so the packet count is checked by a different open
  // path than the one that wrote it.
  EXPECT_EQ(CountPackets(out), written);  // read back through FFmpeg's own file protocol
  EXPECT_EQ(MediaFileSize("unicode:utf8:" + out), int64_t(fs::file_size(out)));
  EXPECT_EQ(MediaFileSize(out), int64_t(fs::file_size(out)));
}

TEST(MediaIO, OpenErrors) {
  fs::path dir = test::ScratchDir("io");
  const struct {
    std::string name;
    int expected;
  } inputs[] = {
      {"unicode:utf8:" + (dir / "missing.mp4").string(), AVERROR(ENOENT)},
      {"unicode:utf8:" + dir.string(), AVERROR(EISDIR)},
      {(dir / "missing.mp4").string(), AVERROR(ENOENT)},
  };
  for (const auto& c : inputs) {
    AVFormatContext* ctx = nullptr;
    // A failed open returns the AVERROR code and leaves the pointer null, for prefixed and plain
    // names alike.
    EXPECT_EQ(OpenMediaInput(&ctx, c.name, nullptr, nullptr), c.expected) << c.name;
    EXPECT_EQ(ctx, nullptr);
  }
  // A context the caller allocated is freed on failure, as avformat_open_input does.
  AVFormatContext* given = avformat_alloc_context();
  EXPECT_EQ(OpenMediaInput(&given, "unicode:utf8:" + (dir / "missing.mp4").string(), nullptr, nullptr),
            AVERROR(ENOENT));
  EXPECT_EQ(given, nullptr);
  // Garbage that opens as a file but is no media.
  fs::path junk = dir / "ж.bin";
  std::ofstream(junk) << std::string(100, 'x');
  AVFormatContext* ctx = nullptr;
  EXPECT_EQ(OpenMediaInput(&ctx, "unicode:utf8:" + junk.string(), nullptr, nullptr), AVERROR_INVALIDDATA);

  AVFormatContext* out = nullptr;
  ASSERT_GE(avformat_alloc_output_context2(&out, nullptr, "matroska", nullptr), 0);
  // A missing folder gives ENOENT, and pb stays null so the context can still be freed.
  EXPECT_EQ(OpenMediaOutput(out, "unicode:utf8:" + (dir / "no/such/folder.mkv").string(), nullptr), AVERROR(ENOENT));
  EXPECT_EQ(out->pb, nullptr);
  avformat_free_context(out);
  // -1 marks a size that cannot be had, both for a folder and for a missing file.
  EXPECT_EQ(MediaFileSize(dir.string()), -1);
  EXPECT_EQ(MediaFileSize((dir / "missing.mp4").string()), -1);
}
