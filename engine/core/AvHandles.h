#pragma once
// Owning handles of FFmpeg objects: std::unique_ptr with the library's own free
// function as the deleter, so every object is freed exactly once by whoever holds
// it, on every exit path. Use .get() to pass one to the library and .reset() (or
// a fresh handle) to free it early. Functions that take a pointer to the pointer
// (avformat_open_input, avfilter_graph_parse_ptr...) are called on a raw local
// that is moved into a handle right after.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/bsf.h>
#include <libavfilter/avfilter.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/frame.h>
#include <libavutil/tx.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <memory>

namespace vemaro {

namespace av_free_fn {
struct Packet { void operator()(AVPacket* p) const { av_packet_free(&p); } };
struct Frame { void operator()(AVFrame* f) const { av_frame_free(&f); } };
struct CodecContext { void operator()(AVCodecContext* c) const { avcodec_free_context(&c); } };
// An input context (opened by avformat_open_input) is closed, which also frees it.
struct InputFormat { void operator()(AVFormatContext* f) const { avformat_close_input(&f); } };
// An output context: its I/O is closed by the owner (it may be a custom protocol);
// this frees the context and its streams.
struct OutputFormat { void operator()(AVFormatContext* f) const { avformat_free_context(f); } };
struct Swr { void operator()(SwrContext* s) const { swr_free(&s); } };
struct Sws { void operator()(SwsContext* s) const { sws_freeContext(s); } };
struct AudioFifo { void operator()(AVAudioFifo* f) const { av_audio_fifo_free(f); } };
struct FilterGraph { void operator()(AVFilterGraph* g) const { avfilter_graph_free(&g); } };
struct FilterInOut { void operator()(AVFilterInOut* io) const { avfilter_inout_free(&io); } };
struct BsfContext { void operator()(AVBSFContext* b) const { av_bsf_free(&b); } };
struct Buffer { void operator()(AVBufferRef* b) const { av_buffer_unref(&b); } };
struct BufferPool { void operator()(AVBufferPool* p) const { av_buffer_pool_uninit(&p); } };
struct Dictionary { void operator()(AVDictionary* d) const { av_dict_free(&d); } };
// Sample planes from av_samples_alloc_array_and_samples: one data block and the array
// of plane pointers into it.
struct SamplePlanes {
  void operator()(uint8_t** planes) const {
    if (planes) av_freep(&planes[0]);
    av_freep(&planes);
  }
};
// A buffer from av_malloc.
struct Memory { void operator()(void* p) const { av_free(p); } };
struct Tx { void operator()(AVTXContext* t) const { av_tx_uninit(&t); } };
}  // namespace av_free_fn

using PacketPtr = std::unique_ptr<AVPacket, av_free_fn::Packet>;
using FramePtr = std::unique_ptr<AVFrame, av_free_fn::Frame>;
using CodecContextPtr = std::unique_ptr<AVCodecContext, av_free_fn::CodecContext>;
using InputFormatPtr = std::unique_ptr<AVFormatContext, av_free_fn::InputFormat>;
using OutputFormatPtr = std::unique_ptr<AVFormatContext, av_free_fn::OutputFormat>;
using SwrPtr = std::unique_ptr<SwrContext, av_free_fn::Swr>;
using SwsPtr = std::unique_ptr<SwsContext, av_free_fn::Sws>;
using AudioFifoPtr = std::unique_ptr<AVAudioFifo, av_free_fn::AudioFifo>;
using FilterGraphPtr = std::unique_ptr<AVFilterGraph, av_free_fn::FilterGraph>;
using FilterInOutPtr = std::unique_ptr<AVFilterInOut, av_free_fn::FilterInOut>;
using BsfContextPtr = std::unique_ptr<AVBSFContext, av_free_fn::BsfContext>;
using BufferPtr = std::unique_ptr<AVBufferRef, av_free_fn::Buffer>;
using BufferPoolPtr = std::unique_ptr<AVBufferPool, av_free_fn::BufferPool>;
using DictionaryPtr = std::unique_ptr<AVDictionary, av_free_fn::Dictionary>;
using SamplePlanesPtr = std::unique_ptr<uint8_t*, av_free_fn::SamplePlanes>;
using TxPtr = std::unique_ptr<AVTXContext, av_free_fn::Tx>;
template <class T>
using AvMemoryPtr = std::unique_ptr<T, av_free_fn::Memory>;

// Fresh objects; the handle is empty when the library is out of memory.
inline PacketPtr MakePacket() { return PacketPtr(av_packet_alloc()); }
inline FramePtr MakeFrame() { return FramePtr(av_frame_alloc()); }

}  // namespace vemaro
