#pragma once
// Text subtitles (SRT, ASS, WebVTT and the other text formats FFmpeg decodes) drawn
// onto pictures with libass, styled as their ASS form says.
//
// The events come from a subtitle decoder of the playing file (AddEvents, for each
// subtitle it gives out) or all at once from a subtitle file (FromFile). Every event
// is kept for the whole playback: after a seek back, the ones read before show again
// at once. An event that comes again (the reader passes the same place twice) is
// kept once; the decoder's read order numbers start afresh at each seek, so events
// are told apart by their time and text, and numbered here.
//
// Threads: AddEvents and FromFile on the thread that decodes (the reader while
// opening, then the subtitle thread); Draw on the play loop. One lock guards the
// libass track and renderer; Draw holds it while it renders.
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <tuple>

#include "engine/core/AvHandles.h"

struct ass_library;
struct ass_renderer;
struct ass_track;

namespace vemaro {

// A subtitle colour in studio-range BT.601 YUV (10-bit fixed-point coefficients), as the
// text and the picture subtitles are both blended into the 4:2:0 pictures.
struct TStudioYuv {
  int Y, U, V;
};
TStudioYuv StudioYuv(int red, int green, int blue);

class TTextSubtitles {
 public:
  // header: the decoder's ASS header (AVCodecContext::subtitle_header), nullptr for
  // libass's default. fontsFrom: a file whose attached fonts (Matroska) the styles may
  // name, or nullptr. The font set is found through fontconfig here, once.
  TTextSubtitles(const uint8_t* header, int headerSize, const AVFormatContext* fontsFrom = nullptr);
  ~TTextSubtitles();
  TTextSubtitles(const TTextSubtitles&) = delete;
  TTextSubtitles& operator=(const TTextSubtitles&) = delete;

  // False when libass could not be set up.
  bool Valid() const { return renderer_ != nullptr; }
  // Adds the text regions of a decoded subtitle; sub.pts (AV_TIME_BASE) places them.
  // True when something new was added.
  bool AddEvents(const AVSubtitle& sub);
  // Every event of the first subtitle stream of a subtitle file, placed offsetUs
  // later than the file says; nullptr with error set when it cannot be read.
  static std::unique_ptr<TTextSubtitles> FromFile(const std::string& path, int64_t offsetUs, std::string& error);
  // Draws the events due at ms onto a 4:2:0 picture. When there are any, picture
  // becomes a drawn copy (the original is left as it is) and the result is true.
  bool Draw(FramePtr& picture, int64_t ms);

 private:
  // Adds the fonts a file carries as attachments, so its styles find them.
  void AddFonts(const AVFormatContext* format);

  mutable std::mutex lock_;
  ass_library* library_ = nullptr;
  ass_renderer* renderer_ = nullptr;
  ass_track* track_ = nullptr;
  int frameWidth_ = 0, frameHeight_ = 0;
  int nextReadOrder_ = 0;
  // Events added so far: start and duration in ms and the line after its read order.
  std::set<std::tuple<int64_t, int64_t, std::string>> seen_;
};

}  // namespace vemaro
