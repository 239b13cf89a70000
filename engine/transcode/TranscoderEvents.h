#pragma once
// What a running transcoder tells its owner: progress records, encoded-frame previews,
// the decoded-frame hook and the final result. The converter component builds its
// events (OnProgress, OnCustomHook, OnPreviewBitmap, OnTerminate) on these.
#include <cstdint>
#include <functional>
#include <string>

extern "C" {
#include <libavutil/frame.h>
}

namespace vemaro {

// One progress report of a task (the record handed to OnProgress).
struct TProgressInfo {
  int32_t TaskIndex = -1;        // filled by the converter component
  int32_t FileIndex = 0;         // input file of the last packet; -1 in the report after the loop
  int32_t FrameNumber = -1;      // frames encoded for the first video output; -1 without video
  int32_t FPS = -1;              // frames per second of encoding; 0 during the first second
  float Quality = -1.0f;         // quantiser of the last video frame; -1 for copy or no video
  float BitRate = 0.0f;          // kbit/s so far
  int64_t CurrentSize = 0;       // bytes written to the first output file
  int64_t CurrentDuration = 0;   // output time reached, microseconds
  int64_t TotalDuration = -1;    // expected duration, microseconds; -1 when unknown
};

// How a conversion ended.
enum class TTranscodeResult {
  NotRun,    // never started (or still running)
  Finished,  // ran its loop to the end
  Stopped,   // a stop request ended it early; the outputs are valid, shorter files
  Failed,    // an error ended or hindered it; see ErrorText()
};

// Called in the converting thread for every decoded video frame, before it is
// filtered (cropped, scaled, padded) and encoded, in the decoder's pixel format and
// size. The frame may still be shared with the decoder (av_frame_is_writable false):
// a hook that changes its pixels first makes it writable (av_frame_make_writable, or
// fresh buffers of the same format and size that it then fills whole), never its size
// or format. ptsMicroseconds is the input stream's time of the frame (may be
// AV_NOPTS_VALUE); frameNumber counts decoded video frames of this transcoder, this
// one included. Returning false switches the hook off for the rest of the conversion.
// An exception escaping the hook is logged ("Error occurs OnCustomHook: ...") and the
// frame continues unchanged from that point on.
using TFrameHook = std::function<bool(AVFrame* frame, int64_t ptsMicroseconds, int frameNumber)>;

// Called in the converting thread for every video frame handed to an encoder (or
// written raw), in the encoder's size and pixel format; read-only. ptsMicroseconds
// is the encoder's time of the frame. The receiver throttles what it shows.
using TEncodedFrameObserver = std::function<void(const AVFrame* frame, int64_t ptsMicroseconds, int frameNumber)>;

// Called in the converting thread at most once per progress interval, and once after
// the loop with FileIndex -1.
using TProgressHandler = std::function<void(const TProgressInfo& info)>;

// Called in the converting thread between packets; may block to pause the
// conversion (a paused conversion reads nothing and reports nothing). A stop request
// must release it.
using TPauseGate = std::function<void()>;

}  // namespace vemaro
