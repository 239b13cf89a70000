#include "engine/core/DisplayOrientation.h"

#include <cmath>
#include <cstdint>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/display.h>
}

namespace vemaro {

namespace {

// -1, 0 or 1 for a matrix entry that is (nearly) a whole turn component.
int SignOf(int32_t v) {
  constexpr int32_t kTolerance = 1 << 10;  // far below one degree in 16.16 fixed point
  return v > kTolerance ? 1 : v < -kTolerance ? -1 : 0;
}

}  // namespace

TDisplayOrientation DisplayOrientationOf(const int32_t* matrix) {
  TDisplayOrientation o;
  if (!matrix) return o;
  o.HasMatrix = true;
  o.MatrixAngle = av_display_rotation_get(matrix);
  if (std::isnan(o.MatrixAngle)) o.MatrixAngle = 0.0;
  // The upper-left 2x2 of the matrix maps stored columns and rows onto the display;
  // for right angles each entry is -1, 0 or 1.
  const int a = SignOf(matrix[0]), b = SignOf(matrix[1]), c = SignOf(matrix[3]), d = SignOf(matrix[4]);
  struct TCase {
    int a, b, c, d;
    int rotation;
    bool mirrored;
    const char* chain;
  };
  static const TCase kCases[] = {
      {1, 0, 0, 1, 0, false, ""},
      {-1, 0, 0, 1, 0, true, "hflip"},
      {1, 0, 0, -1, 180, true, "vflip"},
      {-1, 0, 0, -1, 180, false, "hflip,vflip"},
      {0, 1, -1, 0, 90, false, "transpose=clock"},
      {0, -1, 1, 0, 270, false, "transpose=cclock"},
      {0, 1, 1, 0, 90, true, "transpose=cclock_flip"},
      {0, -1, -1, 0, 270, true, "transpose=clock_flip"},
  };
  for (const TCase& k : kCases) {
    if (k.a == a && k.b == b && k.c == c && k.d == d) {
      o.Rotation = k.rotation;
      o.Mirrored = k.mirrored;
      o.FilterChain = k.chain;
      // The angle of the turn alone, counter-clockwise in (-180, 180] as FFmpeg reads a
      // plain rotation matrix (a mirror makes the matrix's own angle misleading).
      o.MatrixAngle = k.rotation == 0 ? 0.0 : -double(k.rotation > 180 ? k.rotation - 360 : k.rotation);
      break;
    }
  }
  return o;
}

TDisplayOrientation StreamDisplayOrientation(const AVStream* stream) {
  if (!stream) return {};
  size_t size = 0;
  const uint8_t* data = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
  if (!data || size < 9 * sizeof(int32_t)) return {};
  return DisplayOrientationOf(reinterpret_cast<const int32_t*>(data));
}

}  // namespace vemaro
