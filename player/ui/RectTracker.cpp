/*
 * Implements the crop tracker's hit-testing, painting and dragging. A left press records the
 * geometry, the press point and the part under the mouse (PartAt). Each later move with the left
 * button held goes through Drag, which changes the widget's own geometry. The release compares the
 * geometry with the one from the press to decide whether OnChange fires. Every move or resize,
 * whether from a drag or from the owner, runs FollowControl, so the AcControl keeps its margin.
 */
#include "player/ui/RectTracker.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace vemaro {

TCustomRectTracker::TCustomRectTracker(QWidget* parent) : QWidget(parent) {
  // Without mouse tracking, move events arrive only while a button is held, so the cursor could
  // not change over the handles.
  setMouseTracking(true);  // the cursor follows the part under the mouse
  setMinimumSize(kMinimumSide, kMinimumSide);
  resize(65, 65);
}

QRect TCustomRectTracker::HandleRect(TTrackerPart part) const {
  const int right = width() - kHandle;
  const int bottom = height() - kHandle;
  // Centres the handle on the middle: a width of 65 gives 33 - 3 = 30, so the handle covers pixels
  // 30..34 around pixel 32.
  const int midX = (width() + 1) / 2 - 3;  // ceil(size / 2) - 3
  const int midY = (height() + 1) / 2 - 3;
  switch (part) {
    case TTrackerPart::TopLeft: return {0, 0, kHandle, kHandle};
    case TTrackerPart::BottomRight: return {right, bottom, kHandle, kHandle};
    case TTrackerPart::BottomLeft: return {0, bottom, kHandle, kHandle};
    case TTrackerPart::TopRight: return {right, 0, kHandle, kHandle};
    case TTrackerPart::Left: return {0, midY, kHandle, kHandle};
    case TTrackerPart::Right: return {right, midY, kHandle, kHandle};
    case TTrackerPart::Top: return {midX, 0, kHandle, kHandle};
    case TTrackerPart::Bottom: return {midX, bottom, kHandle, kHandle};
    case TTrackerPart::Inside:
    case TTrackerPart::None: break;
  }
  return {};
}

TTrackerPart TCustomRectTracker::PartAt(const QPoint& p) const {
  // Handles are tested before the edge bands. On a 65 x 65 tracker the point (3, 31) lies in the
  // Left handle, while (3, 10) misses every handle and reaches the edge test below as Left.
  for (TTrackerPart part : {TTrackerPart::TopLeft, TTrackerPart::BottomRight, TTrackerPart::BottomLeft,
                            TTrackerPart::TopRight, TTrackerPart::Left, TTrackerPart::Right, TTrackerPart::Top,
                            TTrackerPart::Bottom})
    if (HandleRect(part).contains(p)) return part;
  if (!rect().contains(p)) return TTrackerPart::None;
  // Any point of an edge resizes by that edge; near two edges, by their corner. A small
  // tracker keeps half of each side for moving.
  const int grabX = std::min(kEdgeGrab, width() / 4), grabY = std::min(kEdgeGrab, height() / 4);
  // Example: a 12-pixel-wide tracker grabs min(5, 12 / 4) = 3 pixels, so x 0..2 is Left, 9..11 is
  // Right, and 3..8 is left for moving.
  const bool left = p.x() < grabX, right = p.x() >= width() - grabX;
  const bool top = p.y() < grabY, bottom = p.y() >= height() - grabY;
  if (top && left) return TTrackerPart::TopLeft;
  if (bottom && right) return TTrackerPart::BottomRight;
  if (bottom && left) return TTrackerPart::BottomLeft;
  if (top && right) return TTrackerPart::TopRight;
  if (left) return TTrackerPart::Left;
  if (right) return TTrackerPart::Right;
  if (top) return TTrackerPart::Top;
  if (bottom) return TTrackerPart::Bottom;
  return TTrackerPart::Inside;
}

Qt::CursorShape TCustomRectTracker::CursorFor(TTrackerPart part) {
  switch (part) {
    case TTrackerPart::Left:
    case TTrackerPart::Right: return Qt::SizeHorCursor;
    case TTrackerPart::Top:
    case TTrackerPart::Bottom: return Qt::SizeVerCursor;
    case TTrackerPart::TopRight:
    case TTrackerPart::BottomLeft: return Qt::SizeBDiagCursor;
    case TTrackerPart::TopLeft:
    case TTrackerPart::BottomRight: return Qt::SizeFDiagCursor;
    case TTrackerPart::Inside: return Qt::SizeAllCursor;
    case TTrackerPart::None: break;
  }
  return Qt::ArrowCursor;
}

void TCustomRectTracker::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // The outline inverts what lies beneath, so it shows on any picture.
  p.setCompositionMode(QPainter::RasterOp_SourceOrNotDestination);
  p.setPen(QPen(Qt::black, 1, Qt::DotLine));
  p.setBrush(Qt::NoBrush);
  // A 1-pixel pen makes drawRect cover one pixel more than the rectangle, hence the extra -1 on
  // the right and bottom; the outline sits kInset in from every side.
  p.drawRect(rect().adjusted(kInset, kInset, -kInset - 1, -kInset - 1));
  p.setCompositionMode(QPainter::CompositionMode_SourceOver);
  for (TTrackerPart part : {TTrackerPart::TopLeft, TTrackerPart::BottomRight, TTrackerPart::BottomLeft,
                            TTrackerPart::TopRight, TTrackerPart::Left, TTrackerPart::Right, TTrackerPart::Top,
                            TTrackerPart::Bottom})
    p.fillRect(HandleRect(part), Qt::black);
}

void TCustomRectTracker::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    // The geometry at the press lets the release tell whether anything changed; only the left
    // button starts a drag.
    boundsAtPress_ = geometry();
    pressPoint_ = event->position().toPoint();
    dragPart_ = PartAt(pressPoint_);
  }
  if (OnMouseDown) OnMouseDown(*this, *event);
}

void TCustomRectTracker::Drag(const QPoint& p) {
  const int dx = p.x() - pressPoint_.x();
  const int dy = p.y() - pressPoint_.y();
  QRect r = geometry();
  const TTrackerPart part = dragPart_;
  const bool left = part == TTrackerPart::Left || part == TTrackerPart::TopLeft || part == TTrackerPart::BottomLeft;
  const bool right = part == TTrackerPart::Right || part == TTrackerPart::TopRight || part == TTrackerPart::BottomRight;
  const bool top = part == TTrackerPart::Top || part == TTrackerPart::TopLeft || part == TTrackerPart::TopRight;
  const bool bottom = part == TTrackerPart::Bottom || part == TTrackerPart::BottomLeft || part == TTrackerPart::BottomRight;
  // Moving the leading edge moves the tracker under the mouse, so the press point
  // stays; moving the trailing edge leaves the tracker where it is, so the press point
  // advances by what was applied. No side gets shorter than the minimum.
  if (left) {
    // Example: width 30 and dx 25 let the edge move at most 30 - 10 = 20, so the width ends at 10;
    // a negative dx grows the side without limit. The right edge below mirrors this: width 30 and
    // dx -25 give max(-25, -20) = -20.
    const int applied = std::min(dx, std::max(0, r.width() - kMinimumSide));
    r.setLeft(r.left() + applied);
  }
  if (right) {
    const int applied = std::max(dx, std::min(0, kMinimumSide - r.width()));
    r.setWidth(r.width() + applied);
    pressPoint_.rx() += applied;
  }
  if (top) {
    const int applied = std::min(dy, std::max(0, r.height() - kMinimumSide));
    r.setTop(r.top() + applied);
  }
  if (bottom) {
    const int applied = std::max(dy, std::min(0, kMinimumSide - r.height()));
    r.setHeight(r.height() + applied);
    pressPoint_.ry() += applied;
  }
  if (part == TTrackerPart::Inside) r.translate(dx, dy);
  // Setting the geometry only on a change means moveEvent and resizeEvent, and so FollowControl,
  // run only when something actually moved.
  if (r != geometry()) setGeometry(r);
}

void TCustomRectTracker::mouseMoveEvent(QMouseEvent* event) {
  const QPoint p = event->position().toPoint();
  // During a drag the cursor keeps the shape it had at the press; otherwise it follows the part
  // under the mouse.
  if (dragPart_ != TTrackerPart::None && (event->buttons() & Qt::LeftButton)) Drag(p);
  else setCursor(CursorFor(PartAt(p)));
  if (OnMouseMove) OnMouseMove(*this, *event);
}

void TCustomRectTracker::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && dragPart_ != TTrackerPart::None) {
    dragPart_ = TTrackerPart::None;
    // A press and release that moved nothing, or a drag that ends back at the start, reports no
    // change.
    if (geometry() != boundsAtPress_ && OnChange) OnChange(*this, TrackRect());
  }
  if (OnMouseUp) OnMouseUp(*this, *event);
}

void TCustomRectTracker::SetAcControl(QWidget* control) {
  acControl_ = control;
  // The tracker takes the control's geometry grown by the margin. The move and resize events this
  // causes run FollowControl, which shrinks it back to the same control geometry. A null control
  // only clears the link.
  if (control) setGeometry(control->geometry().adjusted(-kControlMargin, -kControlMargin, kControlMargin, kControlMargin));
}

void TCustomRectTracker::FollowControl() {
  // acControl_ is a QPointer, so a control that was destroyed reads as null here and is skipped.
  if (acControl_)
    acControl_->setGeometry(geometry().adjusted(kControlMargin, kControlMargin, -kControlMargin, -kControlMargin));
}

void TCustomRectTracker::moveEvent(QMoveEvent* event) {
  FollowControl();
  QWidget::moveEvent(event);
}

void TCustomRectTracker::resizeEvent(QResizeEvent* event) {
  FollowControl();
  QWidget::resizeEvent(event);
}

}  // namespace vemaro
