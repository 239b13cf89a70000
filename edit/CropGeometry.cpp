/*
 * Provides the geometry of a crop editor that shows a picture scaled into a preview area.
 * FitPicture letterboxes the picture in the area. SourceMargin(s) scales margins set on the
 * preview back to source pixels. RectFromMargins and MarginsFromRect convert between margins and a
 * crop rectangle inside the placed picture. KeepCropRectInside and ChangeCropMargin hold a dragged
 * or typed crop to the picture and to kMinCropSide.
 */
#include "edit/CropGeometry.h"

#include <algorithm>
#include <cmath>

namespace vemaro {

// Nearest integer, ties to even.
static int64_t NearestInt(double v) { return int64_t(std::nearbyint(v)); }

// Example: a 1920×1080 picture in a 640×480 area. Since 1920/640 = 3 ≥ 1080/480 = 2.25, the margin
// is (480 − 1080·640/1920)/2 = 60, giving {0, 60, 640, 360}. Any size of zero or less yields an
// empty rectangle.
TIntRect FitPicture(int picW, int picH, int areaW, int areaH) {
  if (picW <= 0 || picH <= 0 || areaW <= 0 || areaH <= 0) return {};
  if (double(picW) / areaW >= double(picH) / areaH) {
    const int margin = int(NearestInt((areaH - double(picH) * areaW / picW) / 2));
    return {0, margin, areaW, areaH - 2 * margin};
  }
  const int margin = int(NearestInt((areaW - double(picW) * areaH / picH) / 2));
  return {margin, 0, areaW - 2 * margin, areaH};
}

// Example: a preview margin of 15, a source size of 1920 and a preview size of 640 scale to 45,
// which is then cut down to the even 44. The result is always even and rounded toward zero.
int SourceMargin(int previewMargin, int sourceSize, int previewSize) {
  if (previewMargin <= 0) return 0;
  int64_t v = previewMargin;
  if (previewSize > 0 && sourceSize != previewSize) v = NearestInt(double(previewMargin) * sourceSize / previewSize);
  return int(v / 2 * 2);
}

// Vertical margins scale by heights and horizontal ones by widths, in the field order Up, Left,
// Right, Down.
TCropMargins SourceMargins(const TCropMargins& p, int sourceW, int sourceH, int previewW, int previewH) {
  return {SourceMargin(p.Up, sourceH, previewH), SourceMargin(p.Left, sourceW, previewW),
          SourceMargin(p.Right, sourceW, previewW), SourceMargin(p.Down, sourceH, previewH)};
}

TIntRect RectFromMargins(const TCropMargins& m, const TIntRect& picture) {
  TIntRect r;
  r.Left = picture.Left + m.Left;
  r.Top = picture.Top + m.Up;
  r.Width = picture.Right() - m.Right - r.Left;
  r.Height = picture.Bottom() - m.Down - r.Top;
  return r;
}

// Each margin is clamped at 0, so a side lying beyond the picture gives no margin rather than a
// negative one.
TCropMargins MarginsFromRect(const TIntRect& r, const TIntRect& picture) {
  return {std::max(0, r.Top - picture.Top), std::max(0, r.Left - picture.Left),
          std::max(0, picture.Right() - r.Right()), std::max(0, picture.Bottom() - r.Bottom())};
}

// When moving, a rectangle pushed past an edge is shifted back whole. When resizing, the edge is
// cut at the picture, keeping the opposite edge from pressed.
TIntRect KeepCropRectInside(TIntRect r, const TIntRect& pressed, bool move, const TIntRect& picture) {
  if (r.Left < picture.Left) {
    r.Left = picture.Left;
    if (!move) r.Width = pressed.Right() - r.Left;
  }
  if (r.Top < picture.Top) {
    r.Top = picture.Top;
    if (!move) r.Height = pressed.Bottom() - r.Top;
  }
  if (r.Right() > picture.Right()) {
    if (move) {
      r.Left = picture.Right() - r.Width;
    } else {
      r.Left = pressed.Left;
      r.Width = picture.Right() - r.Left;
    }
  }
  if (r.Bottom() > picture.Bottom()) {
    if (move) {
      r.Top = picture.Bottom() - r.Height;
    } else {
      r.Top = pressed.Top;
      r.Height = picture.Bottom() - r.Top;
    }
  }
  // Whatever the drag did, the rectangle ends on the picture and no smaller than the
  // smallest side.
  r.Width = std::clamp(r.Width, std::min(kMinCropSide, picture.Width), std::max(picture.Width, 0));
  r.Height = std::clamp(r.Height, std::min(kMinCropSide, picture.Height), std::max(picture.Height, 0));
  r.Left = std::clamp(r.Left, picture.Left, picture.Right() - r.Width);
  r.Top = std::clamp(r.Top, picture.Top, picture.Bottom() - r.Height);
  return r;
}

int& SideMargin(TCropMargins& m, TCropSide side) {
  switch (side) {
    case csUp: return m.Up;
    case csLeft: return m.Left;
    case csRight: return m.Right;
    case csDown: return m.Down;
  }
  // Reached only for a value outside the four sides.
  return m.Up;
}

static TCropSide Opposite(TCropSide side) {
  switch (side) {
    case csUp: return csDown;
    case csLeft: return csRight;
    case csRight: return csLeft;
    case csDown: return csUp;
  }
  return csDown;
}

// When the crop is already at the smallest side, a margin can shrink but not grow. The new value
// is held to [0, room]. For example, with a width of 640 and an opposite margin of 100, room is
// 540 − kMinCropSide.
TCropMargins ChangeCropMargin(const TCropMargins& last, TCropSide side, int value, const TIntRect& picture) {
  const TIntRect rect = RectFromMargins(last, picture);
  const bool vertical = side == csUp || side == csDown;
  TCropMargins result = last;
  if ((vertical ? rect.Height : rect.Width) <= kMinCropSide && value >= SideMargin(result, side)) return last;
  // This margin and the opposite one together leave at least the smallest side.
  const int room = (vertical ? picture.Height : picture.Width) - SideMargin(result, Opposite(side)) - kMinCropSide;
  SideMargin(result, side) = std::max(0, std::min(value, room));
  return result;
}

}  // namespace vemaro
