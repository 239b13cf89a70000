#include "engine/pixels/DecoderPictures.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

namespace vemaro {

void TDecoderPictures::Attach(AVCodecContext* decoder) {
  if (decoder->codec_type != AVMEDIA_TYPE_VIDEO || !decoder->codec ||
      !(decoder->codec->capabilities & AV_CODEC_CAP_DR1))
    return;
  decoder->opaque = this;
  decoder->get_buffer2 = GetBuffer;
}

int TDecoderPictures::GetBuffer(AVCodecContext* decoder, AVFrame* frame, int flags) {
  auto* self = static_cast<TDecoderPictures*>(decoder->opaque);
  if (self->Provide(decoder, frame)) return 0;
  return avcodec_default_get_buffer2(decoder, frame, flags);
}

bool TDecoderPictures::Provide(AVCodecContext* decoder, AVFrame* frame) {
  const auto format = AVPixelFormat(frame->format);
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(format);
  if (!desc || (desc->flags & (AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_BITSTREAM)) ||
      decoder->hw_frames_ctx || frame->width <= 0 || frame->height <= 0)
    return false;
  // The picture as the decoder needs it: its size rounded up to whole blocks, and the
  // width grown until every plane's rows have the length alignment the decoder wants
  // (growing the width rather than padding each plane keeps the planes' row lengths
  // in the ratio of their subsampling, which some decoders assume).
  int width = frame->width, height = frame->height;
  int align[AV_NUM_DATA_POINTERS] = {};
  avcodec_align_dimensions2(decoder, &width, &height, align);
  int linesizes[4] = {};
  for (;;) {
    if (av_image_fill_linesizes(linesizes, format, width) < 0) return false;
    bool aligned = true;
    for (int i = 0; i < 4; ++i) aligned = aligned && (align[i] <= 0 || linesizes[i] % align[i] == 0);
    if (aligned) break;
    width += width & ~(width - 1);
  }
  return pool_.Provide(frame, format, linesizes, height);
}

}  // namespace vemaro
