#pragma once
// TRectTracker: a rectangle with eight handles that the user moves and resizes over a
// picture (the crop rectangle). It is a transparent child widget: it paints a dotted
// outline inset by 2 pixels, drawn inverted over what lies beneath, and eight black
// 5 x 5 handles at the corners and edge midpoints.
//
// Dragging: a press picks the part under the mouse (the corner handles first, then the
// edge midpoint handles, then any other point of an edge - the outline and the
// pixels either side of it - then the inside); moving the mouse resizes the tracker
// by that edge or corner, or moves it for the inside. A resize never makes a side shorter than 10
// pixels; moving and growing are not limited here (the owner clamps them in
// OnMouseMove, which runs after the tracker applied the drag). On release, when the
// bounds changed since the press, OnChange gets the inset rectangle in parent
// coordinates.
//
// AcControl: a control kept 5 pixels inside the tracker whenever it moves or resizes.
//
// Threads: main thread only, like every widget.
#include <QPointer>
#include <QWidget>
#include <functional>

namespace vemaro {

enum class TTrackerPart {
  None, TopLeft, BottomRight, BottomLeft, TopRight, Left, Right, Top, Bottom, Inside
};

class TCustomRectTracker : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kMinimumSide = 10;
  static constexpr int kInset = 2;
  static constexpr int kHandle = 5;
  // An edge is grabbed within this distance from the tracker's border (the outline
  // lies kInset inside it).
  static constexpr int kEdgeGrab = kInset + 3;
  static constexpr int kControlMargin = 5;

  explicit TCustomRectTracker(QWidget* parent = nullptr);

  std::function<void(TCustomRectTracker& sender, const QRect& trackRect)> OnChange;
  // Mouse events, after the tracker's own handling.
  std::function<void(TCustomRectTracker& sender, QMouseEvent& event)> OnMouseDown;
  std::function<void(TCustomRectTracker& sender, QMouseEvent& event)> OnMouseMove;
  std::function<void(TCustomRectTracker& sender, QMouseEvent& event)> OnMouseUp;

  // The part at a point of the tracker, in the hit-test order.
  TTrackerPart PartAt(const QPoint& p) const;
  static Qt::CursorShape CursorFor(TTrackerPart part);
  // The part being dragged (None when no button is held).
  TTrackerPart DragPart() const { return dragPart_; }
  // The inset rectangle in parent coordinates.
  QRect TrackRect() const { return geometry().adjusted(kInset, kInset, -kInset, -kInset); }

  QWidget* AcControl() const { return acControl_; }
  void SetAcControl(QWidget* control);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QRect HandleRect(TTrackerPart part) const;
  void FollowControl();
  void Drag(const QPoint& p);

  TTrackerPart dragPart_ = TTrackerPart::None;
  QRect boundsAtPress_;
  QPoint pressPoint_;
  QPointer<QWidget> acControl_;
};

class TRectTracker : public TCustomRectTracker {
  Q_OBJECT
 public:
  using TCustomRectTracker::TCustomRectTracker;
};

}  // namespace vemaro
