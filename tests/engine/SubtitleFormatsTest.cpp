// What becomes of a subtitle stream in each container: kept when the container holds
// its format, text converted to the container's own text format, left out otherwise.
#include <gtest/gtest.h>

#include "engine/transcode/SubtitleFormats.h"

using namespace vemaro;

TEST(SubtitleFormats, KeptConvertedOrLeftOut) {
  const struct {
    const char* format;
    AVCodecID source;
    TSubtitleWay way;
    const char* encoder;  // Convert: the format the encoder writes
  } cases[] = {
      {"mp4", AV_CODEC_ID_SUBRIP, TSubtitleWay::Convert, "mov_text"},
      {"mov", AV_CODEC_ID_ASS, TSubtitleWay::Convert, "mov_text"},
      {"mp4", AV_CODEC_ID_MOV_TEXT, TSubtitleWay::Copy, ""},
      {"mp4", AV_CODEC_ID_DVD_SUBTITLE, TSubtitleWay::Copy, ""},
      {"mp4", AV_CODEC_ID_HDMV_PGS_SUBTITLE, TSubtitleWay::LeaveOut, ""},
      {"webm", AV_CODEC_ID_SUBRIP, TSubtitleWay::Convert, "webvtt"},
      {"webm", AV_CODEC_ID_DVD_SUBTITLE, TSubtitleWay::LeaveOut, ""},
      {"matroska", AV_CODEC_ID_SUBRIP, TSubtitleWay::Copy, ""},
      {"matroska", AV_CODEC_ID_HDMV_PGS_SUBTITLE, TSubtitleWay::Copy, ""},
      {"matroska", AV_CODEC_ID_MOV_TEXT, TSubtitleWay::Convert, "ass"},
      {"avi", AV_CODEC_ID_SUBRIP, TSubtitleWay::LeaveOut, ""},
      {"mpegts", AV_CODEC_ID_SUBRIP, TSubtitleWay::LeaveOut, ""},  // the muxer cannot tell: no
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.format) + " " + avcodec_get_name(c.source));
    const TSubtitlePlan plan = PlanSubtitle(av_guess_format(c.format, nullptr, nullptr), c.source);
    EXPECT_EQ(plan.way, c.way);
    EXPECT_EQ(plan.encoder ? avcodec_get_name(plan.encoder->id) : "", std::string(c.encoder));
  }
}
