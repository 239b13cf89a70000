#include "engine/transcode/SubtitleFormats.h"

namespace vemaro {

namespace {

// A muxer answers 1 when it can hold the format; 0 or an error (it does not know) is no.
bool Holds(const AVOutputFormat* format, AVCodecID codec) {
  return codec != AV_CODEC_ID_NONE && avformat_query_codec(format, codec, FF_COMPLIANCE_NORMAL) == 1;
}

}  // namespace

bool IsTextSubtitle(AVCodecID codec) {
  const AVCodecDescriptor* d = avcodec_descriptor_get(codec);
  return d && d->type == AVMEDIA_TYPE_SUBTITLE && (d->props & AV_CODEC_PROP_TEXT_SUB);
}

TSubtitlePlan PlanSubtitle(const AVOutputFormat* format, AVCodecID source) {
  TSubtitlePlan plan;
  if (!format) return plan;
  if (Holds(format, source)) {
    plan.way = TSubtitleWay::Copy;
    return plan;
  }
  // Only text can be turned into another text format; pictures stay pictures.
  if (!IsTextSubtitle(source)) return plan;
  const AVCodecID candidates[] = {format->subtitle_codec, AV_CODEC_ID_MOV_TEXT, AV_CODEC_ID_WEBVTT, AV_CODEC_ID_ASS,
                                  AV_CODEC_ID_SUBRIP};
  for (AVCodecID id : candidates) {
    if (!IsTextSubtitle(id) || !Holds(format, id)) continue;
    if (const AVCodec* encoder = avcodec_find_encoder(id)) {
      plan.way = TSubtitleWay::Convert;
      plan.encoder = encoder;
      return plan;
    }
  }
  return plan;
}

}  // namespace vemaro
