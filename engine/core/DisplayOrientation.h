#pragma once
// How a video stream's pictures are meant to be shown: the display matrix that phones
// and cameras store beside the pictures (a quarter turn for portrait shots, a mirror
// for front cameras). Only right angles and mirrors are understood; any other matrix
// counts as upright, so such pictures go on as stored.
#include <cstdint>
#include <string>

struct AVStream;

namespace vemaro {

struct TDisplayOrientation {
  bool HasMatrix = false;      // the stream carries a display matrix at all
  double MatrixAngle = 0.0;    // counter-clockwise degrees of the matrix's turn (for texts)
  int Rotation = 0;            // clockwise degrees that turn the stored picture upright: 0, 90, 180, 270
  bool Mirrored = false;       // and the picture is mirrored on top of that turn
  // The libavfilter chain that turns a stored picture upright ("" when it already is).
  std::string FilterChain;

  bool SwapsSides() const { return Rotation == 90 || Rotation == 270; }
  bool Upright() const { return FilterChain.empty(); }
};

// The orientation of a stream from its display-matrix side data.
TDisplayOrientation StreamDisplayOrientation(const AVStream* stream);
// The same from a matrix of 9 values in FFmpeg's 16.16 / 2.30 fixed point (null: upright).
TDisplayOrientation DisplayOrientationOf(const int32_t* matrix);

}  // namespace vemaro
