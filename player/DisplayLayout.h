#pragma once
// Where a picture goes in the output area: the display aspect chosen by the
// player's AspectRatio (> 0 forced, 0 the picture's own, < 0 the area's), the
// picture as high as the area (or as wide, when that would be too wide), both sides
// rounded to the nearest integer and then down to even, centred.
#include "player/VideoOutput.h"

namespace vemaro {

// The display aspect (width / height) of a picture of pictureWidth x pictureHeight
// with sample aspect sarNum:sarDen (missing or non-positive counts as 1).
double DisplayAspect(float aspectRatio, int pictureWidth, int pictureHeight, int sarNum, int sarDen,
                     int areaWidth, int areaHeight);

// The rectangle of a picture of display aspect `aspect` inside an area.
TDisplayRect LayoutPicture(double aspect, int areaWidth, int areaHeight);

}  // namespace vemaro
