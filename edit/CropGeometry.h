#pragma once
// The geometry of the crop editor, without widgets: fitting a picture into a preview
// area, turning the margins the user sets in preview pixels into even source-pixel
// margins, and keeping the crop rectangle inside the preview picture and at least
// kMinCropSide pixels wide and high.
//
// Rectangles are in the preview widget's pixels. The crop rectangle's bounds coincide
// with the picture's rectangle when nothing is cropped and never leave it.
#include <cstdint>

namespace vemaro {

struct TIntRect {
  int Left = 0;
  int Top = 0;
  int Width = 0;
  int Height = 0;
  int Right() const { return Left + Width; }    // one past the last column
  int Bottom() const { return Top + Height; }   // one past the last row
  bool operator==(const TIntRect&) const = default;
};

constexpr int kMinCropSide = 10;

// Where a picture of picW x picH goes inside an area of areaW x areaH, keeping its
// shape: it spans the area's width when picW / areaW >= picH / areaH (top and bottom
// margins each nearest((areaH - picH * areaW / picW) / 2)), else the area's height.
// The rectangle is relative to the area. An empty picture or area gives an empty rect.
TIntRect FitPicture(int picW, int picH, int areaW, int areaH);

// The four margins of a crop, in preview or in source pixels.
struct TCropMargins {
  int Up = 0;
  int Left = 0;
  int Right = 0;
  int Down = 0;
  bool operator==(const TCropMargins&) const = default;
};

// One preview margin in source pixels: margin * sourceSize / previewSize rounded to the
// nearest integer, then made even by dropping the odd unit (19 -> 18). The encoder's
// 4:2:0 pictures need even sizes and offsets.
int SourceMargin(int previewMargin, int sourceSize, int previewSize);
TCropMargins SourceMargins(const TCropMargins& preview, int sourceW, int sourceH, int previewW, int previewH);

// The crop rectangle for margins measured from the preview picture's edges.
TIntRect RectFromMargins(const TCropMargins& m, const TIntRect& picture);
// The margins of a crop rectangle; negative ones count as 0.
TCropMargins MarginsFromRect(const TIntRect& r, const TIntRect& picture);

// After the user dragged the crop rectangle to r (having pressed on it when it was at
// pressed, moving it when move is set, else resizing it by an edge or a corner), puts
// it back inside the picture: a moved rectangle keeps its size and stops at the edge,
// a resized one keeps the edges that were not dragged.
TIntRect KeepCropRectInside(TIntRect r, const TIntRect& pressed, bool move, const TIntRect& picture);

// Which spin box changed.
enum TCropSide { csUp, csLeft, csRight, csDown };
// The margin of one side.
int& SideMargin(TCropMargins& m, TCropSide side);

// A spin box of the crop page changed to value: the new margins, or last again when
// the change is refused because the rectangle is already kMinCropSide pixels or less
// in that direction and the value does not shrink. A negative value counts as 0, and
// a value that would leave the rectangle thinner than kMinCropSide is reduced so it
// does not.
TCropMargins ChangeCropMargin(const TCropMargins& last, TCropSide side, int value, const TIntRect& picture);

}  // namespace vemaro
