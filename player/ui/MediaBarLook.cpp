/*
 * Gives TTrackBar2 bars a shared drawn look: ApplyMediaBarLook makes the track, thumbs and ticks
 * user-drawn and hooks two painters. The painters read the bar's positions, thumb geometry and
 * palette each time it paints.
 */
#include "player/ui/MediaBarLook.h"

#include <QPainter>
#include <algorithm>

#include "player/ui/TrackBar2.h"

namespace vemaro {

namespace {

void DrawGroove(TTrackBar2& bar, QPainter& p) {
  const int groove = 4;
  // The 4-pixel groove is centred vertically; a 24-pixel bar draws it from 10 to 14.
  const int top = bar.height() / 2 - groove / 2;
  const int start = bar.ThumbOffset();
  // The fill ends at the lower thumb's origin plus ThumbOffset, the same offset the groove starts
  // from.
  const int centreL = bar.ThumbOrigin(bar.PositionL()).x() + bar.ThumbOffset();
  const QPalette& pal = bar.palette();
  const QColor fill = bar.isEnabled() ? pal.color(QPalette::Highlight) : pal.color(QPalette::Mid);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(pal.color(QPalette::Dark));
  p.drawRoundedRect(QRectF(start, top, std::max(0, bar.TrackLength()), groove), 2, 2);
  p.setBrush(fill);
  if (bar.SecondThumb()) {
    const int centreU = bar.ThumbOrigin(bar.PositionU()).x() + bar.ThumbOffset();
    p.drawRoundedRect(QRectF(centreL, top, centreU - centreL, groove), 2, 2);
  } else {
    // With one thumb, the fill runs from the groove's start to that thumb.
    p.drawRoundedRect(QRectF(start, top, centreL - start, groove), 2, 2);
  }
}

void DrawKnob(TTrackBar2& bar, QPainter& p, int x, int y) {
  const int size = bar.ThumbSize();
  const QPalette& pal = bar.palette();
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(bar.isEnabled() ? pal.color(QPalette::Shadow) : pal.color(QPalette::Mid), 1));
  // The knob turns lighter while either thumb is being dragged.
  p.setBrush(bar.TrackingL() || bar.TrackingU() ? pal.color(QPalette::Midlight) : pal.color(QPalette::Button));
  // Inset half a pixel so the 1-pixel pen stays inside the ThumbSize box.
  p.drawEllipse(QRectF(x + 0.5, y + 0.5, size - 1, size - 1));
}

}  // namespace

void ApplyMediaBarLook(TTrackBar2& bar, int thumbSize) {
  bar.SetOrientation(TOrientation::Horizontal);
  bar.SetTrackStyle(TTrackStyle::trUserDrawn);
  bar.SetThumbStyle(TThumbStyle::tsUserDrawn);
  bar.SetTickStyle(TTickStyle::tiUserDrawn);
  bar.SetThumbSize(thumbSize);
  bar.setMinimumHeight(thumbSize + 4);
  bar.OnDrawTrack = DrawGroove;
  bar.OnDrawThumb = DrawKnob;
}

}  // namespace vemaro
