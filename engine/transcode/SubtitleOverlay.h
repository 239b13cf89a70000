#pragma once
// Picture subtitles (DVD, PGS, DVB...) drawn into the video: the events of one decoded
// subtitle stream, and the picture the video filter graph's overlay lays over each video
// frame. An event shows from its start until its end or until the next event starts,
// whichever comes first; at any other time the picture is fully transparent. The
// stream's own frame size (its canvas) is scaled to the video's when the two differ,
// so the subtitles sit where they sat on the source picture. A new picture is made
// only when the event due changes; otherwise the same one goes again with the new
// time, which keeps the overlay fed for every video frame at no cost.
//
// Owned by the output video stream record; used on the thread that filters and
// encodes that stream.
#include <cstdint>
#include <deque>
#include <vector>

#include "engine/core/AvHandles.h"

namespace vemaro {

// The pixel format of the overlay pictures for a video of `video` format (8-bit or
// 10-bit 4:2:0 with alpha), and the overlay filter's "format" value that goes with it.
AVPixelFormat SubtitleOverlayFormat(AVPixelFormat video);
const char* SubtitleOverlayFilterFormat(AVPixelFormat overlay);

class TSubtitleOverlay {
 public:
  // forcedOnly: only the rectangles a stream marks forced are drawn (an event without
  // any clears the picture from its start, as any event ends the one before).
  explicit TSubtitleOverlay(bool forcedOnly) : forcedOnly_(forcedOnly) {}
  TSubtitleOverlay(const TSubtitleOverlay&) = delete;
  TSubtitleOverlay& operator=(const TSubtitleOverlay&) = delete;

  // The size and format of the pictures: the video's as it enters the filters. A
  // change drops the picture made for the old size.
  void SetCanvas(int width, int height, AVPixelFormat format);
  // One decoded subtitle, its times on the video frames' timeline (AVSubtitle::pts in
  // microseconds); trackWidth and trackHeight are the stream's frame size, 0 when it
  // names none (its rectangles then sit on the video's canvas as they are).
  void Add(const AVSubtitle& sub, int trackWidth, int trackHeight);
  // The picture due at `pts` (microseconds), its pts set; valid until the next call.
  // Calls come with times that do not go back. Throws MediaException when out of memory.
  AVFrame* PictureAt(int64_t pts);
  // How many pictures were made so far (blank ones included).
  int PicturesMade() const { return picturesMade_; }
  bool ForcedOnly() const { return forcedOnly_; }

 private:
  struct TPiece {
    int x = 0, y = 0, w = 0, h = 0;
    std::vector<uint32_t> argb;  // native-endian 0xAARRGGBB, w * h
  };
  struct TEvent {
    uint64_t id = 0;
    int64_t start = 0, end = INT64_MAX;  // microseconds; INT64_MAX: until the next event
    int width = 0, height = 0;           // the canvas the pieces sit on
    std::vector<TPiece> pieces;          // none: a clear picture
  };
  FramePtr NewPicture();
  FramePtr Render(const TEvent& event);

  const bool forcedOnly_;
  int width_ = 0, height_ = 0;
  AVPixelFormat format_ = AV_PIX_FMT_NONE;
  std::deque<TEvent> events_;  // by start time
  uint64_t nextId_ = 1;
  FramePtr shown_;             // the picture last handed out
  uint64_t shownId_ = 0;       // its event, 0 the blank one
  FramePtr blank_;             // kept: events come and go
  SwsPtr scaler_;
  int picturesMade_ = 0;
};

}  // namespace vemaro
