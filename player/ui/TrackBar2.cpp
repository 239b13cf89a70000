/*
 * Implements a slider with one or two thumbs (lower and upper) over an integer range, painted in
 * built-in styles or through owner callbacks. Positions map linearly to pixels over TrackLength,
 * which is Length() less thumbSize_. ThumbOrigin turns a position into the thumb's corner, and
 * PositionAt turns a pixel back into a position. Presses, drags and keys all go through
 * SetThumbPosition, whose setters clamp the value, keep the lower thumb below the upper, repaint,
 * and fire OnChange only on a real change. Painting draws the track, then the ticks, then the
 * thumbs, then calls OnPaint.
 */
#include "player/ui/TrackBar2.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygon>
#include <qdrawutil.h>

#include <algorithm>

namespace vemaro {

namespace {
bool IsPointer(TThumbStyle s) {
  return s == TThumbStyle::tsSmallPointer || s == TThumbStyle::tsMediumPointer || s == TThumbStyle::tsLargePointer;
}
}  // namespace

TTrackBar2::TTrackBar2(QWidget* parent) : QWidget(parent) {
  // StrongFocus lets the bar take focus by tab or click, so keyPressEvent receives the arrow and
  // page keys.
  setFocusPolicy(Qt::StrongFocus);
  tickColor_ = palette().color(QPalette::Button);
  thumbColor_ = palette().color(QPalette::Button);
  resize(sizeHint());
}

void TTrackBar2::SetMin(int value) { SetRange(value, max_); }
void TTrackBar2::SetMax(int value) { SetRange(min_, value); }

// A max below min is raised to min. The upper thumb is re-clamped first, so the lower one is then
// kept below the upper one's new place. Each setter may fire OnChange, so a single range change
// can report twice.
void TTrackBar2::SetRange(int min, int max) {
  if (min == min_ && max == max_) return;
  min_ = min;
  max_ = std::max(min, max);
  if (secondThumb_) SetPositionU(positionU_);
  SetPositionL(positionL_);
  update();
}

void TTrackBar2::SetPositionL(int value) {
  // With two thumbs the lower stays at least one below the upper (with the upper at 40, a value of
  // 55 becomes 39); with one thumb it is clamped to min..max.
  if (secondThumb_ && value >= positionU_) value = positionU_ - 1;
  else value = std::clamp(value, min_, max_);
  if (value == positionL_) return;
  positionL_ = value;
  update();
  if (OnChange) OnChange(*this);
}

void TTrackBar2::SetPositionU(int value) {
  // The upper thumb is clamped to max; otherwise it is kept at least one above the lower.
  if (value > max_) value = max_;
  else if (positionL_ >= value) value = positionL_ + 1;
  if (value == positionU_) return;
  positionU_ = value;
  update();
  if (OnChange) OnChange(*this);
}

void TTrackBar2::SetSecondThumb(bool value) {
  if (value == secondThumb_) return;
  secondThumb_ = value;
  update();
}

void TTrackBar2::SetOrientation(TOrientation value) {
  if (value == orientation_) return;
  orientation_ = value;
  update();
}

void TTrackBar2::SetTrackSize(int value) { trackSize_ = value; update(); }
void TTrackBar2::SetTrackStyle(TTrackStyle value) { trackStyle_ = value; update(); }
void TTrackBar2::SetTrackColor(const QColor& value) { trackColor_ = value; update(); }
void TTrackBar2::SetTickSize(int value) { tickSize_ = value; update(); }
void TTrackBar2::SetTickStyle(TTickStyle value) { tickStyle_ = value; update(); }
void TTrackBar2::SetTickColor(const QColor& value) { tickColor_ = value; update(); }
void TTrackBar2::SetTickOrientation(TTickOrientation value) { tickOrientation_ = value; update(); }
void TTrackBar2::SetTickInterval(int value) { tickInterval_ = value; update(); }
void TTrackBar2::SetThumbSize(int value) { thumbSize_ = std::max(0, value); update(); }
void TTrackBar2::SetThumbStyle(TThumbStyle value) { thumbStyle_ = value; update(); }
void TTrackBar2::SetThumbColor(const QColor& value) { thumbColor_ = value; update(); }
void TTrackBar2::SetDitherThumb(bool value) { ditherThumb_ = value; update(); }

int TTrackBar2::TrackLength() const { return Length() - thumbSize_; }

int TTrackBar2::ThumbOffset() const {
  // This is half the thumb's extent along the bar, because ThumbExtent makes built-in thumbs half
  // as long as thumbSize_. So ThumbOrigin plus this offset is the thumb's centre: a built-in
  // thumbSize_ of 20 is 10 long with an offset of 5.
  return thumbStyle_ == TThumbStyle::tsUserDrawn ? thumbSize_ / 2 : thumbSize_ / 4;
}

QSize TTrackBar2::ThumbExtent() const {
  const int along = thumbStyle_ == TThumbStyle::tsUserDrawn ? thumbSize_ : thumbSize_ / 2;
  return orientation_ == TOrientation::Horizontal ? QSize(along, thumbSize_) : QSize(thumbSize_, along);
}

QPoint TTrackBar2::ThumbOrigin(int position) const {
  const long long range = max_ - min_;
  // long long keeps TrackLength times the offset from overflowing. Example: TrackLength 180, range
  // 0..100 and position 50 give 180 * 50 / 100 = 90; an empty range puts the thumb at the start.
  const int along = range > 0 ? int(TrackLength() * (long long)(position - min_) / range) : 0;
  const QSize extent = ThumbExtent();
  if (orientation_ == TOrientation::Horizontal) return {along, height() / 2 - extent.height() / 2};
  return {width() / 2 - extent.width() / 2, along};
}

QRect TTrackBar2::ThumbRect(int position) const { return {ThumbOrigin(position), ThumbExtent()}; }

int TTrackBar2::PositionAt(int along) const {
  const int length = TrackLength();
  if (length <= 0) return min_;
  // Inverse of ThumbOrigin plus ThumbOffset: along 95 with offset 5 gives (95 - 5) * 100 / 180 =
  // 50. The division truncates toward zero, and the result is not clamped here; the position
  // setters clamp it.
  return min_ + int((long long)(along - ThumbOffset()) * (max_ - min_) / length);
}

void TTrackBar2::SetThumbPosition(TThumb thumb, int value) {
  if (thumb == TThumb::Upper) SetPositionU(value);
  else SetPositionL(value);
}

void TTrackBar2::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  const QPoint p = event->position().toPoint();
  const int along = Along(p);
  TThumb thumb = TThumb::Lower;
  // With two thumbs, a press past the midpoint between the lower thumb's far end and the upper
  // thumb's start belongs to the upper thumb.
  if (secondThumb_) {
    const int lowerEnd = Along(ThumbOrigin(positionL_)) +
                         (orientation_ == TOrientation::Horizontal ? ThumbExtent().width() : ThumbExtent().height());
    const int upperStart = Along(ThumbOrigin(positionU_));
    if (along > (lowerEnd + upperStart) / 2) thumb = TThumb::Upper;
  }
  const int current = ThumbPosition(thumb);
  // A press on the thumb itself only starts tracking; the position does not change until the mouse
  // moves.
  if (ThumbRect(current).contains(p)) {
    tracking_ = thumb;
    update();
    return;
  }
  const int target = PositionAt(along);
  // Shift steps one smallChange_ toward the click instead of jumping to it; a press exactly at the
  // current position changes nothing.
  if (event->modifiers() & Qt::ShiftModifier) {
    if (target > current) SetThumbPosition(thumb, current + smallChange_);
    else if (target < current) SetThumbPosition(thumb, current - smallChange_);
  } else {
    SetThumbPosition(thumb, target);
  }
}

void TTrackBar2::mouseMoveEvent(QMouseEvent* event) {
  if (tracking_ == TThumb::None) return QWidget::mouseMoveEvent(event);
  SetThumbPosition(tracking_, PositionAt(Along(event->position().toPoint())));
}

void TTrackBar2::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
  if (tracking_ != TThumb::None) {
    tracking_ = TThumb::None;
    update();
  }
}

void TTrackBar2::keyPressEvent(QKeyEvent* event) {
  int step = 0;
  switch (event->key()) {
    case Qt::Key_PageUp: step = largeChange_; break;
    case Qt::Key_PageDown: step = -largeChange_; break;
    case Qt::Key_Right:
    case Qt::Key_Up: step = smallChange_; break;
    case Qt::Key_Left:
    case Qt::Key_Down: step = -smallChange_; break;
    default: return QWidget::keyPressEvent(event);
  }
  // Shift moves the upper thumb when there are two thumbs; otherwise the keys move the lower one.
  // Down and Left decrease the value, while Up and Right increase it.
  const TThumb thumb = secondThumb_ && (event->modifiers() & Qt::ShiftModifier) ? TThumb::Upper : TThumb::Lower;
  SetThumbPosition(thumb, ThumbPosition(thumb) + step);
}

void TTrackBar2::paintEvent(QPaintEvent*) {
  QPainter p(this);
  if (trackStyle_ == TTrackStyle::trUserDrawn) {
    if (OnDrawTrack) OnDrawTrack(*this, p);
  } else {
    DrawTrack(p);
  }
  DrawTicks(p);
  const int count = secondThumb_ ? 2 : 1;
  const int positions[2] = {positionL_, positionU_};
  // Built-in thumbs are drawn unless the style is user-drawn. OnDrawThumb is called afterwards for
  // every thumb, whatever the style, with the thumb's origin, so it paints over a built-in thumb.
  if (thumbStyle_ != TThumbStyle::tsUserDrawn)
    for (int i = 0; i < count; ++i)
      DrawThumb(p, ThumbRect(positions[i]), tracking_ == (i == 0 ? TThumb::Lower : TThumb::Upper));
  if (OnDrawThumb)
    for (int i = 0; i < count; ++i) {
      const QPoint o = ThumbOrigin(positions[i]);
      OnDrawThumb(*this, p, o.x(), o.y());
    }
  if (OnPaint) OnPaint(*this);
}

void TTrackBar2::DrawTrack(QPainter& p) {
  // The groove runs between the centres of the thumbs at both ends.
  const bool horizontal = orientation_ == TOrientation::Horizontal;
  const int start = ThumbOffset();
  // The groove is trackSize_ thick, centred across the bar, and TrackLength long starting at
  // ThumbOffset; a negative TrackLength gives it zero length.
  const int across = (horizontal ? height() : width()) / 2 - trackSize_ / 2;
  const QRect groove = horizontal ? QRect(start, across, std::max(0, TrackLength()), trackSize_)
                                  : QRect(across, start, trackSize_, std::max(0, TrackLength()));
  switch (trackStyle_) {
    case TTrackStyle::trFlat:
      p.fillRect(groove, trackColor_);
      p.setPen(palette().color(QPalette::Mid));
      p.drawRect(groove.adjusted(0, 0, -1, -1));
      break;
    case TTrackStyle::trRaised:
    case TTrackStyle::trLowered: {
      const QBrush fill(trackColor_);
      qDrawShadePanel(&p, groove, palette(), trackStyle_ == TTrackStyle::trLowered, 1, &fill);
      break;
    }
    case TTrackStyle::trUserDrawn: break;
  }
  if (secondThumb_) {
    // The span between the two thumbs is marked.
    const int from = Along(ThumbOrigin(positionL_)) + ThumbOffset();
    const int to = Along(ThumbOrigin(positionU_)) + ThumbOffset();
    const QRect span = horizontal ? QRect(from, groove.top() + 2, to - from, groove.height() - 4)
                                  : QRect(groove.left() + 2, from, groove.width() - 4, to - from);
    p.fillRect(span, palette().color(QPalette::Highlight));
  }
}

void TTrackBar2::DrawTicks(QPainter& p) {
  if (tickInterval_ <= 0 || max_ <= min_) return;
  const bool userDrawn = tickStyle_ == TTickStyle::tiUserDrawn;
  if (userDrawn && !OnDrawTick) return;
  // Built-in ticks closer than 3 pixels would merge into a band; they are left out.
  const long long ticks = (max_ - min_) / tickInterval_ + 1;
  // Example: range 0..100 with interval 1 makes 101 ticks, and 303 pixels exceed a TrackLength of
  // 180, so none are drawn; with interval 5 there are 21 ticks needing 63 pixels, so they are
  // drawn.
  if (!userDrawn && ticks * 3 > std::max(1, TrackLength())) return;
  const bool horizontal = orientation_ == TOrientation::Horizontal;
  const int cross = horizontal ? height() : width();
  const int size = tickSize_;
  auto place = [&](int along, bool before) {
    // Ticks stay 2 pixels clear of the wider of the track and the thumb; before is the top or left
    // side, and the other pass is the bottom or right side.
    const int gap = std::max(trackSize_, thumbSize_) / 2 + 2;
    const int across = before ? cross / 2 - gap - size : cross / 2 + gap;
    return horizontal ? QRect(along - 1, across, 3, size) : QRect(across, along - 1, size, 3);
  };
  // The counter is long long so that value += tickInterval_ cannot overflow near INT_MAX before
  // the loop ends.
  for (long long value = min_; value <= max_; value += tickInterval_) {
    const int along = Along(ThumbOrigin(int(value))) + ThumbOffset();
    for (bool before : {true, false}) {
      if (before && tickOrientation_ == TTickOrientation::toBottomRight) continue;
      if (!before && tickOrientation_ == TTickOrientation::toTopLeft) continue;
      const QRect r = place(along, before);
      if (userDrawn) {
        OnDrawTick(*this, p, r.x(), r.y(), int(value));
        continue;
      }
      const QBrush fill(tickColor_);
      switch (tickStyle_) {
        case TTickStyle::tiLine:
          p.setPen(palette().color(QPalette::WindowText));
          if (horizontal) p.drawLine(along, r.top(), along, r.bottom());
          else p.drawLine(r.left(), along, r.right(), along);
          break;
        case TTickStyle::tiSquare: p.fillRect(r, tickColor_); break;
        case TTickStyle::tiRaisedSquare:
        case TTickStyle::tiLoweredSquare:
          qDrawShadePanel(&p, r, palette(), tickStyle_ == TTickStyle::tiLoweredSquare, 1, &fill);
          break;
        case TTickStyle::tiUserDrawn: break;
      }
    }
  }
}

void TTrackBar2::DrawThumb(QPainter& p, const QRect& r, bool dragged) {
  const QBrush fill(thumbColor_);
  if (IsPointer(thumbStyle_)) {
    // The point's depth is a quarter, a third or a half of the thumb's height for small, medium
    // and large pointers.
    const int tip = thumbStyle_ == TThumbStyle::tsSmallPointer ? r.height() / 4
                    : thumbStyle_ == TThumbStyle::tsMediumPointer ? r.height() / 3
                                                                  : r.height() / 2;
    QPolygon shape;
    if (orientation_ == TOrientation::Horizontal)
      shape << r.topLeft() << r.topRight() << QPoint(r.right(), r.bottom() - tip)
            << QPoint(r.center().x(), r.bottom()) << QPoint(r.left(), r.bottom() - tip);
    else
      shape << r.topLeft() << QPoint(r.right() - tip, r.top()) << QPoint(r.right(), r.center().y())
            << QPoint(r.right() - tip, r.bottom()) << r.bottomLeft();
    p.setPen(palette().color(QPalette::Shadow));
    p.setBrush(fill);
    p.drawPolygon(shape);
  } else if (thumbStyle_ == TThumbStyle::tsRectangle) {
    p.fillRect(r, thumbColor_);
    p.setPen(palette().color(QPalette::Shadow));
    p.drawRect(r.adjusted(0, 0, -1, -1));
  } else {
    qDrawShadePanel(&p, r, palette(), thumbStyle_ == TThumbStyle::tsLoweredRectangle, 2, &fill);
  }
  // A dragged thumb is dithered so that it stands out.
  if (dragged && ditherThumb_) p.fillRect(r.adjusted(2, 2, -2, -2), QBrush(palette().color(QPalette::Light), Qt::Dense4Pattern));
}

}  // namespace vemaro
