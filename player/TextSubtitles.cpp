/*
 * Keeps text subtitle events in one libass track and paints them onto 4:2:0 pictures. AddEvents
 * feeds them from a running decoder, or FromFile decodes a whole file into a new object. seen_
 * drops repeats before each event gets the next read order. Draw renders the track at a time in ms
 * and blends the coverage masks into a writable copy. lock_ keeps AddEvents and Draw from
 * overlapping.
 */
#include "player/TextSubtitles.h"

#include <algorithm>
#include <cstring>

#include "engine/core/MediaErrors.h"
#include "engine/core/MediaLoader.h"

extern "C" {
#include <ass/ass.h>
}

namespace vemaro {

namespace {

// libass's own messages are chatter about fonts and styles: kept out of the log.
void QuietMessages(int, const char*, va_list, void*) {}

// Blends one libass image (an 8-bit coverage mask in one colour) into a 4:2:0
// picture; chroma takes the mask at the top-left pixel of each 2x2 block.
void BlendImage(AVFrame* picture, const ASS_Image& image) {
  // libass packs the colour as RGBA whose low byte is transparency, so 0 there is fully opaque and
  // 255 draws nothing.
  const uint32_t c = image.color;
  const int red = int(c >> 24), g = int(c >> 16) & 255, b = int(c >> 8) & 255;
  const int opacity = 255 - int(c & 255);
  if (!opacity) return;
  const auto [y, u, v] = StudioYuv(red, g, b);
  // Clipped to the picture: an image at dst_x -3 starts at column 0, while its mask is still
  // indexed from dst_x.
  const int x0 = std::max(0, image.dst_x), y0 = std::max(0, image.dst_y);
  const int x1 = std::min(picture->width, image.dst_x + image.w);
  const int y1 = std::min(picture->height, image.dst_y + image.h);
  for (int py = y0; py < y1; ++py) {
    const uint8_t* mask = image.bitmap + (py - image.dst_y) * image.stride;
    uint8_t* luma = picture->data[0] + py * picture->linesize[0];
    uint8_t* cb = picture->data[1] + (py / 2) * picture->linesize[1];
    uint8_t* cr = picture->data[2] + (py / 2) * picture->linesize[2];
    for (int px = x0; px < x1; ++px) {
      // Mask coverage scaled by opacity. Mask 128 at full opacity blends luma 16 toward Y 235 as
      // (16*127 + 235*128)/255 = 125.
      const int a = mask[px - image.dst_x] * opacity / 255;
      if (!a) continue;
      luma[px] = uint8_t((luma[px] * (255 - a) + y * a) / 255);
      // Chroma changes only at even columns of even rows, the top-left pixel of each 2x2 block.
      if (!(px & 1) && !(py & 1)) {
        cb[px / 2] = uint8_t((cb[px / 2] * (255 - a) + u * a) / 255);
        cr[px / 2] = uint8_t((cr[px / 2] * (255 - a) + v * a) / 255);
      }
    }
  }
}

}  // namespace

TStudioYuv StudioYuv(int red, int green, int blue) {
  // White (255,255,255) gives Y (879*255)>>10 + 16 = 234 and U, V 128, since their coefficients
  // each sum to 0. Black gives 16, 128, 128.
  return {std::clamp(((263 * red + 516 * green + 100 * blue) >> 10) + 16, 0, 255),
          std::clamp(((-152 * red - 298 * green + 450 * blue) >> 10) + 128, 0, 255),
          std::clamp(((450 * red - 377 * green - 73 * blue) >> 10) + 128, 0, 255)};
}

// A failed step returns early and leaves the later handles null. Valid checks only renderer_,
// which is made last, after the attached fonts are added to the library.
TTextSubtitles::TTextSubtitles(const uint8_t* header, int headerSize, const AVFormatContext* fontsFrom) {
  library_ = ass_library_init();
  if (!library_) return;
  ass_set_message_cb(library_, QuietMessages, nullptr);
  track_ = ass_new_track(library_);
  if (!track_) return;
  if (header && headerSize > 0) {
    // Copied because ass_process_codec_private takes a non-const char pointer.
    std::string text(reinterpret_cast<const char*>(header), size_t(headerSize));
    ass_process_codec_private(track_, text.data(), headerSize);
  }
  if (fontsFrom) AddFonts(fontsFrom);
  renderer_ = ass_renderer_init(library_);
  if (!renderer_) return;
  ass_set_fonts(renderer_, nullptr, nullptr, ASS_FONTPROVIDER_AUTODETECT, nullptr, 1);
}

TTextSubtitles::~TTextSubtitles() {
  if (track_) ass_free_track(track_);
  if (renderer_) ass_renderer_done(renderer_);
  if (library_) ass_library_done(library_);
}

bool TTextSubtitles::AddEvents(const AVSubtitle& sub) {
  if (sub.pts == AV_NOPTS_VALUE) return false;
  // pts is in AV_TIME_BASE microseconds. pts 5000000 with display times 0..2500 gives start 5000
  // ms and duration 2500 ms.
  const int64_t start = sub.pts / 1000 + sub.start_display_time;
  const int64_t duration = int64_t(sub.end_display_time) - int64_t(sub.start_display_time);
  bool added = false;
  std::lock_guard guard(lock_);
  for (unsigned r = 0; r < sub.num_rects; ++r) {
    const char* line = sub.rects[r]->ass;
    if (!line) continue;
    // "ReadOrder,Layer,Style,...": the event is known by what follows its read order.
    const char* rest = std::strchr(line, ',');
    if (!rest) continue;
    // A repeated start, duration and text is skipped before it takes a read order number.
    if (!seen_.emplace(start, duration, std::string(rest)).second) continue;
    std::string numbered = std::to_string(nextReadOrder_++) + rest;
    ass_process_chunk(track_, numbered.data(), int(numbered.size()), start, duration);
    added = true;
  }
  return added;
}

void TTextSubtitles::AddFonts(const AVFormatContext* format) {
  for (unsigned i = 0; i < format->nb_streams; ++i) {
    const AVStream* stream = format->streams[i];
    // Only attachment streams carrying data are checked. A font has a TTF or OTF codec id or a
    // mimetype containing "font", and it also needs a filename.
    if (stream->codecpar->codec_type != AVMEDIA_TYPE_ATTACHMENT || !stream->codecpar->extradata_size) continue;
    const AVDictionaryEntry* name = av_dict_get(stream->metadata, "filename", nullptr, 0);
    const AVDictionaryEntry* mime = av_dict_get(stream->metadata, "mimetype", nullptr, 0);
    const bool font = stream->codecpar->codec_id == AV_CODEC_ID_TTF || stream->codecpar->codec_id == AV_CODEC_ID_OTF ||
                      (mime && std::strstr(mime->value, "font"));
    if (!font || !name) continue;
    ass_add_font(library_, name->value, reinterpret_cast<const char*>(stream->codecpar->extradata),
                 stream->codecpar->extradata_size);
  }
}

std::unique_ptr<TTextSubtitles> TTextSubtitles::FromFile(const std::string& path, int64_t offsetUs,
                                                         std::string& error) {
  AVFormatContext* raw = nullptr;
  const std::string name = ToFFmpegName(path);
  int err = avformat_open_input(&raw, name.c_str(), nullptr, nullptr);
  if (err < 0) {
    error = path + ": " + MediaErrorText(err);
    return nullptr;
  }
  InputFormatPtr format(raw);
  {
    std::lock_guard guard(CodecLock());
    err = avformat_find_stream_info(format.get(), nullptr);
  }
  // A negative result from avformat_find_stream_info passes through as index and ends in the
  // no-text-subtitles error.
  const int index =
      err < 0 ? err : av_find_best_stream(format.get(), AVMEDIA_TYPE_SUBTITLE, -1, -1, nullptr, 0);
  const AVCodecDescriptor* kind = index >= 0 ? avcodec_descriptor_get(format->streams[index]->codecpar->codec_id)
                                             : nullptr;
  if (!kind || !(kind->props & AV_CODEC_PROP_TEXT_SUB)) {
    error = path + ": no text subtitles found";
    return nullptr;
  }
  const AVStream* stream = format->streams[index];
  const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
  CodecContextPtr decoder(codec ? avcodec_alloc_context3(codec) : nullptr);
  // Codecs open and close under the process-wide codec lock, on every way out.
  struct TCloseUnderLock {
    CodecContextPtr& decoder;
    // closeUnderLock is declared after decoder, so it is destroyed first and frees the codec under
    // CodecLock on every return.
    ~TCloseUnderLock() {
      std::lock_guard guard(CodecLock());
      decoder.reset();
    }
  } closeUnderLock{decoder};
  if (!decoder || avcodec_parameters_to_context(decoder.get(), stream->codecpar) < 0) {
    error = path + ": no decoder for its subtitles";
    return nullptr;
  }
  // Lets avcodec_decode_subtitle2 rescale packet times into the AV_TIME_BASE sub.pts that
  // AddEvents reads.
  decoder->pkt_timebase = stream->time_base;
  {
    std::lock_guard guard(CodecLock());
    err = avcodec_open2(decoder.get(), codec, nullptr);
  }
  if (err < 0) {
    error = path + ": " + MediaErrorText(err);
    return nullptr;
  }
  auto subtitles = std::make_unique<TTextSubtitles>(decoder->subtitle_header, decoder->subtitle_header_size);
  if (!subtitles->Valid()) {
    error = "libass could not be set up";
    return nullptr;
  }
  PacketPtr packet = MakePacket();
  while (av_read_frame(format.get(), packet.get()) >= 0) {
    if (packet->stream_index == index) {
      AVSubtitle sub{};
      int got = 0;
      if (avcodec_decode_subtitle2(decoder.get(), &sub, &got, packet.get()) >= 0 && got) {
        // offsetUs is added in the same microseconds, before AddEvents converts pts to ms.
        if (sub.pts != AV_NOPTS_VALUE) sub.pts += offsetUs;
        subtitles->AddEvents(sub);
        avsubtitle_free(&sub);
      }
    }
    // Each packet is released, whatever its stream, before the next read reuses it.
    av_packet_unref(packet.get());
  }
  return subtitles;
}

bool TTextSubtitles::Draw(FramePtr& picture, int64_t ms) {
  std::lock_guard guard(lock_);
  if (!renderer_ || !track_->n_events) return false;
  // The libass frame and storage sizes follow the picture and are set again only when its size
  // changes.
  if (picture->width != frameWidth_ || picture->height != frameHeight_) {
    frameWidth_ = picture->width;
    frameHeight_ = picture->height;
    ass_set_frame_size(renderer_, frameWidth_, frameHeight_);
    ass_set_storage_size(renderer_, frameWidth_, frameHeight_);
  }
  ASS_Image* images = ass_render_frame(renderer_, track_, ms, nullptr);
  if (!images) return false;
  FramePtr copy = MakeFrame();
  // The copy shares the picture's buffers until av_frame_make_writable gives it its own, so the
  // caller's frame stays unpainted. On any failure, picture is left as it was.
  if (!copy || av_frame_ref(copy.get(), picture.get()) < 0 || av_frame_make_writable(copy.get()) < 0) return false;
  for (const ASS_Image* image = images; image; image = image->next) BlendImage(copy.get(), *image);
  picture = std::move(copy);
  return true;
}

}  // namespace vemaro
