#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/AvHandles.h"
#include "engine/pixels/DecoderPictures.h"
#include "support/TestSupport.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/hash.h>
#include <libavutil/imgutils.h>
}

using namespace vemaro;
using vemaro::test::Fixture;

namespace {

struct TDecoded {
  std::vector<std::string> pictures;  // a hash of each picture's visible pixels
  bool ownBuffers = true;             // every picture's planes lay in one buffer of ours
};

std::string HashOf(const AVFrame* f) {
  const int size = av_image_get_buffer_size(AVPixelFormat(f->format), f->width, f->height, 1);
  std::vector<uint8_t> bytes(size_t(size > 0 ? size : 0));
  av_image_copy_to_buffer(bytes.data(), size, f->data, f->linesize, AVPixelFormat(f->format), f->width, f->height,
                          1);
  AVHashContext* hash = nullptr;
  av_hash_alloc(&hash, "MD5");
  av_hash_init(hash);
  av_hash_update(hash, bytes.data(), bytes.size());
  char text[64] = {};
  av_hash_final_hex(hash, reinterpret_cast<uint8_t*>(text), sizeof text);
  av_hash_freep(&hash);
  return std::to_string(f->width) + "x" + std::to_string(f->height) + " " + text;
}

// Decodes every picture of the file's video stream on two frame threads, into the
// decoder's own buffers or into ours.
TDecoded Decode(const std::string& path, bool ours) {
  TDecoded out;
  AVFormatContext* raw = nullptr;
  EXPECT_EQ(avformat_open_input(&raw, path.c_str(), nullptr, nullptr), 0) << path;
  if (!raw) return out;
  std::unique_ptr<AVFormatContext, void (*)(AVFormatContext*)> input(raw, [](AVFormatContext* c) {
    avformat_close_input(&c);
  });
  EXPECT_GE(avformat_find_stream_info(raw, nullptr), 0);
  const AVCodec* codec = nullptr;
  const int stream = av_find_best_stream(raw, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
  EXPECT_GE(stream, 0);
  if (stream < 0) return out;
  TDecoderPictures pictures;  // outlives the decoder below
  CodecContextPtr decoder(avcodec_alloc_context3(codec));
  avcodec_parameters_to_context(decoder.get(), raw->streams[stream]->codecpar);
  decoder->thread_count = 2;
  if (ours) pictures.Attach(decoder.get());
  EXPECT_EQ(avcodec_open2(decoder.get(), codec, nullptr), 0);
  PacketPtr packet = MakePacket();
  FramePtr frame = MakeFrame();
  auto drain = [&] {
    while (avcodec_receive_frame(decoder.get(), frame.get()) == 0) {
      out.pictures.push_back(HashOf(frame.get()));
      out.ownBuffers = out.ownBuffers && frame->buf[0] && !frame->buf[1] &&
                       frame->data[0] >= frame->buf[0]->data &&
                       frame->data[0] < frame->buf[0]->data + frame->buf[0]->size;
      av_frame_unref(frame.get());
    }
  };
  while (av_read_frame(raw, packet.get()) >= 0) {
    if (packet->stream_index == stream) avcodec_send_packet(decoder.get(), packet.get());
    av_packet_unref(packet.get());
    drain();
  }
  avcodec_send_packet(decoder.get(), nullptr);
  drain();
  return out;
}

}  // namespace

// Pictures decoded into the pool's buffers are the pictures decoded into the decoder's
// own, for the codecs, bit depths and sizes (odd, not a multiple of the codec's blocks)
// of real files; the address sanitizer catches a decoder writing past a buffer.
TEST(DecoderPictures, DecodersWriteIntoThePoolsBuffersAsIntoTheirOwn) {
  for (const char* name : {"h264_aac.mp4", "h264_10bit.mkv", "odd_177x99.mkv", "mpeg2_mp2.mpg", "vp8_vorbis.webm",
                           "xvid_mp3.avi"}) {
    SCOPED_TRACE(name);
    const std::string path = Fixture(name).string();
    const TDecoded theirs = Decode(path, false), ours = Decode(path, true);
    ASSERT_FALSE(theirs.pictures.empty());
    EXPECT_EQ(ours.pictures, theirs.pictures);
    EXPECT_TRUE(ours.ownBuffers) << "the pictures are in the pool's buffers";
  }
}
