/*
 * Works out the display aspect from the AspectRatio setting, the sample aspect or the area, then
 * fits a rectangle of that aspect into the area with even sides and centres it.
 */
#include "player/DisplayLayout.h"

#include <cmath>

namespace vemaro {

double DisplayAspect(float aspectRatio, int pictureWidth, int pictureHeight, int sarNum, int sarDen,
                     int areaWidth, int areaHeight) {
  if (aspectRatio > 0) return aspectRatio;
  if (aspectRatio < 0 && areaWidth > 0 && areaHeight > 0) return double(areaWidth) / areaHeight;
  double sar = (sarNum > 0 && sarDen > 0) ? double(sarNum) / sarDen : 1.0;
  if (pictureHeight <= 0) return 1.0;
  return sar * pictureWidth / pictureHeight;
}

TDisplayRect LayoutPicture(double aspect, int areaWidth, int areaHeight) {
  TDisplayRect r;
  if (areaWidth <= 0 || areaHeight <= 0 || !(aspect > 0)) return r;
  int height = areaHeight;
  int width = int(std::lround(height * aspect)) & ~1;
  // For example, an area of 640x480 with aspect 16/9 gives width 853, which becomes 852 and is too
  // wide, so width is 640, height is 360 and Top is 60.
  if (width > areaWidth) {
    width = areaWidth;
    height = int(std::lround(width / aspect)) & ~1;
  }
  r.Width = width;
  r.Height = height;
  r.Left = (areaWidth - width) / 2;
  r.Top = (areaHeight - height) / 2;
  return r;
}

}  // namespace vemaro
