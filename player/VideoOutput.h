#pragma once
// The host-provided video output of a player: where the player's pictures go. The
// player draws nothing itself; it works out where the picture belongs in the output
// area (aspect and centring) and hands the picture and that rectangle to the output,
// which scales it into place (TPictureScaler does the conversion) and shows it. The
// Qt side implements it as a widget; `vemaro-cli play` with an output that converts
// each picture and drops it.
//
// Threads: ScreenWidth/ScreenHeight are asked in the thread that calls
// TCustomPlayer::Open (normally the main thread). ShowPicture and Clear run on the
// player's play thread only, one call at a time; an output that paints in another
// thread (a widget) copies or converts what it needs before returning and then asks
// its own thread to repaint. The output keeps the last picture it was given and
// repaints it by itself while the player is paused. When the area changes size the
// host tells the player (TCustomPlayer::OutputResized), which lays the picture out
// again and shows it anew.
#include <cstdint>

namespace vemaro {

// Layout of a picture's pixels.
enum TPictureFormat {
  pfYUV420P,  // three planes Y, U, V; U and V at half width and height (BT.601 video range)
  pfBGR24,    // one plane of blue, green, red bytes (audio visualisation)
};

// One picture as the player shows it. The pixels belong to the player and stay valid
// only during the call that hands them over.
struct TVideoPicture {
  TPictureFormat Format = pfYUV420P;
  int Width = 0;   // pixels; even for pfYUV420P
  int Height = 0;  // pixels; even for pfYUV420P
  const uint8_t* Planes[3] = {nullptr, nullptr, nullptr};
  int Strides[3] = {0, 0, 0};  // bytes per row of each plane
  int64_t PTS = -1;            // microseconds from the container's start; -1 for a drawing
};

// Where the picture goes inside the output area, in the area's pixels.
struct TDisplayRect {
  int Left = 0;
  int Top = 0;
  int Width = 0;
  int Height = 0;
};

class TVideoOutput {
 public:
  virtual ~TVideoOutput() = default;

  // The size of the output area in pixels; 0 when not known yet. Open uses it for the
  // player's ScreenWidth/ScreenHeight when those are still 0 after OnFileOpen.
  virtual int ScreenWidth() const = 0;
  virtual int ScreenHeight() const = 0;

  // Shows picture scaled into rect of an area of areaWidth x areaHeight pixels; the
  // rest of the area is black. Play thread.
  virtual void ShowPicture(const TVideoPicture& picture, const TDisplayRect& rect,
                           int areaWidth, int areaHeight) = 0;
  // Playback has ended: forget the last picture and show the idle (black) area.
  // Play thread.
  virtual void Clear() = 0;
};

}  // namespace vemaro
