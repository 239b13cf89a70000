#pragma once
// The records a transcoder keeps per input file, input stream, output file and output
// stream while it is set up and while it converts.
#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "engine/options/OptionState.h"
#include "engine/core/AvHandles.h"
#include "engine/core/DisplayOrientation.h"
#include "engine/core/MediaIO.h"
#include "engine/pixels/DecoderPictures.h"
#include "engine/transcode/AudioFilterGraph.h"
#include "engine/transcode/SourcePicture.h"
#include "engine/transcode/SubtitleOverlay.h"
#include "engine/transcode/TranscoderFilterGraph.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/bsf.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libswresample/swresample.h>
}

namespace vemaro {

// A C stdio file, closed when the handle goes.
struct TFileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};
using TFilePtr = std::unique_ptr<FILE, TFileCloser>;

struct TInputFile {
  MediaInputPtr ctx;
  std::string name;          // as the user gave it
  int64_t tsOffset = 0;      // microseconds, added to every time stamp of this input
  int firstStream = 0;       // index of its first input stream record
  int streamCount = 0;
  bool ended = false;
  bool noPacket = false;
  bool seeked = false;       // a start time moved it: frames before time 0 are dropped
  int64_t seekTarget = 0;    // microseconds on the file's own timeline where reading starts
  bool loop = false;         // "loop_input": start again at its end
  std::array<double, kMaxStreams> tsScale{};  // "itsscale" per stream; 0 = none
};

struct TInputStream {
  int file = 0;
  int index = 0;
  AVStream* st = nullptr;
  bool used = false;            // chosen as the source of an output stream
  bool inProgram = true;        // kept by the program filter ("programid")
  bool decodingNeeded = false;
  const AVCodec* namedDecoder = nullptr;
  // video: the buffers the decoder decodes into; declared before the decoder, which
  // takes them to its end
  std::unique_ptr<TDecoderPictures> decoderPictures;
  CodecContextPtr dec;                    // opened at preparation
  int64_t pts = 0;                        // current time, microseconds (decoding side)
  int64_t nextPts = AV_NOPTS_VALUE;       // next expected time, microseconds (decoding side)
  int64_t framePts = 0;                   // time of the item the output side handles, microseconds
  int subtitleWidth = 0, subtitleHeight = 0;  // the subtitle decoder's frame size for that item
  bool isStart = true;
  int64_t rateEmulationStart = 0;         // wall clock, microseconds
  bool pastRecordingTime = false;
  bool flushed = false;
  bool multipleFramesLogged = false;
  int framesRead = 0;                     // packets seen while probing ("most frames" rule)
  // video: the stream's display matrix, and what its decoded pictures go through
  // before anything else sees them (turned upright, HDR tone-mapped; see SourcePicture.h)
  TDisplayOrientation orientation;
  bool autorotate = true;                 // false with "noautorotate": pictures stay as stored
  std::unique_ptr<TSourcePicture> picture;
};

struct TOutputFile {
  MediaOutputPtr ctx;
  std::string name;          // as the user gave it
  bool fileOpened = false;   // its file was opened (created) for writing by us
  bool createdHere = false;  // the file did not exist before this run opened it
  bool headerWritten = false;
};

struct TOutputStream {
  int file = 0;
  int index = 0;
  AVStream* st = nullptr;
  AVMediaType type = AVMEDIA_TYPE_UNKNOWN;
  int source = -1;  // input stream record
  int listedSource = -1;  // the input stream record chosen when the stream was created, or -1
  int sync = -1;
  bool copy = false;
  bool encodingNeeded = false;
  bool active = false;
  const AVCodec* encoder = nullptr;   // the named encoder or the format's guess
  AvMemoryPtr<char> passStats;        // pass 2: the log read back (the encoder's stats_in)
  CodecContextPtr enc;                // created with the stream, opened at preparation
  bool encoderOpen = false;
  int64_t frames = 0;                 // frames (packets) written
  int64_t syncOpts = 0;               // next output time in encoder time-base units
  std::vector<std::string> bitstreamFilterNames;
  std::vector<BsfContextPtr> bitstreamFilters;
  std::string passLogName;
  TFilePtr passLog;
  int lastQuality = 0;                // FF_QP2LAMBDA units, of the last encoded video frame
  uint64_t lastError[3] = {0, 0, 0};  // squared errors of the last frame (PSNR), per plane
  uint64_t totalError[3] = {0, 0, 0};
  int64_t muxTime = 0;                // end of the written packets, microseconds
  int64_t lastMuxDts = AV_NOPTS_VALUE;  // in the stream's time base
  std::vector<int> joinSources;       // joining: the source record in each input file (-1 none)

  // video
  int cropTop = 0, cropBottom = 0, cropLeft = 0, cropRight = 0;
  int refWidth = 0, refHeight = 0;    // decoder size at set-up (size changes compare to it)
  AVPixelFormat refFormat = AV_PIX_FMT_NONE;
  std::unique_ptr<TVideoFilterGraph> filter;
  std::string userFilters;            // the "vf" chain of this stream
  int frameWidth = 0, frameHeight = 0;  // the output frame size, ahead of the user's chain
  bool aspectExplicit = false;        // "aspect" was given, not taken from the input
  AVRational sampleAspect{0, 1};      // from "aspect" (explicit, or for stream copy)
  bool deinterlace = false;
  // picture subtitles drawn into the pictures: their input stream record (-1 none) and
  // the events and overlay pictures made of them
  int burnSource = -1;
  std::unique_ptr<TSubtitleOverlay> burn;

  // audio
  SwrPtr swr;
  int swrInRate = 0, swrInChannels = 0;
  AVSampleFormat swrInFormat = AV_SAMPLE_FMT_NONE;
  AudioFifoPtr fifo;
  FramePtr audioFrame;                // reused encoder input frame
  SamplePlanesPtr convertBuffer;      // resampler output, grown when needed
  int convertCapacity = 0;            // samples per channel it holds
  int64_t nextAudioPts = AV_NOPTS_VALUE;
  bool audioStarted = false;          // drift handling: the stream has passed its start
  int64_t audioBytes = 0;
  int64_t audioDelay = 0;             // microseconds the sound is moved later (negative: earlier)
  double loudnessTarget = 0.0;        // LUFS the sound is normalised to; 0 = none
  std::string audioChain;             // filters the sound goes through first (loudness), or empty
  std::unique_ptr<TAudioFilterGraph> audioFilter;  // built from audioChain at the first frame
};

}  // namespace vemaro
