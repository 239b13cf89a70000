#pragma once
// What becomes of a subtitle stream in an output container. A container that holds the
// stream's format keeps it as it is; a text stream in any other format is converted to a
// text format the container holds (its own first: mov_text in MP4 and MOV, WebVTT in
// WebM, ASS in Matroska); a stream the container cannot hold either way is left out.
// Subtitles are never written as a data stream.
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace vemaro {

enum class TSubtitleWay { Copy, Convert, LeaveOut };

struct TSubtitlePlan {
  TSubtitleWay way = TSubtitleWay::LeaveOut;
  const AVCodec* encoder = nullptr;  // Convert: the text encoder to use
};

TSubtitlePlan PlanSubtitle(const AVOutputFormat* format, AVCodecID source);

// True for subtitles carried as text (SRT, ASS, WebVTT, mov_text...), false for pictures
// (DVD, PGS, DVB) and unknown formats.
bool IsTextSubtitle(AVCodecID codec);

}  // namespace vemaro
