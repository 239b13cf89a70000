#pragma once
// TTrackBar2: a focusable track bar with an optional second thumb. The forms of the
// program use it horizontally with a track and thumbs they draw themselves (the
// play-position bars, the volume bars and the trim range bar); the built-in styles
// draw a plain track, ticks and rectangle or pointer thumbs.
//
// Positions: the lower (or only) thumb is PositionL; with SecondThumb the upper thumb
// PositionU is shown and used too, and the lower one always stays below it. Every
// position change that alters a value calls OnChange and repaints.
//
// Geometry along the bar: track length = bar length - ThumbSize; a thumb's leading
// edge lies at track length x (position - Min) / (Max - Min) (integer arithmetic); a
// thumb is ThumbSize long for user-drawn thumbs and ThumbSize / 2 for the built-in
// styles, so a press at p maps to the position whose thumb is centred on p.
//
// Mouse: a press on a thumb drags it; a press elsewhere makes the nearer thumb jump
// to the press (with Shift: one SmallChange toward it). Keys: Page Up / Page Down
// +/- LargeChange, Right/Up + SmallChange, Left/Down - SmallChange; Shift moves the
// upper thumb when there is one.
//
// Threads: main thread only, like every widget.
#include <QColor>
#include <QWidget>
#include <functional>

class QPainter;

namespace vemaro {

enum class TOrientation { Horizontal, Vertical };
enum class TTrackStyle { trUserDrawn, trFlat, trRaised, trLowered };
enum class TThumbStyle {
  tsUserDrawn, tsRectangle, tsRaisedRectangle, tsLoweredRectangle, tsSmallPointer, tsMediumPointer, tsLargePointer
};
enum class TTickStyle { tiUserDrawn, tiLine, tiSquare, tiRaisedSquare, tiLoweredSquare };
enum class TTickOrientation { toTopLeft, toBottomRight, toBoth };

class TTrackBar2 : public QWidget {
  Q_OBJECT
 public:
  explicit TTrackBar2(QWidget* parent = nullptr);

  // Events. Drawing events run inside the paint with the bar's painter.
  std::function<void(TTrackBar2& sender)> OnChange;
  std::function<void(TTrackBar2& sender)> OnPaint;
  std::function<void(TTrackBar2& sender, QPainter& canvas)> OnDrawTrack;
  // Called for each thumb after the thumbs were painted, with its top-left corner.
  std::function<void(TTrackBar2& sender, QPainter& canvas, int x, int y)> OnDrawThumb;
  std::function<void(TTrackBar2& sender, QPainter& canvas, int x, int y, int position)> OnDrawTick;

  int Min() const { return min_; }
  int Max() const { return max_; }
  // A new range keeps the thumbs inside it.
  void SetMin(int value);
  void SetMax(int value);
  void SetRange(int min, int max);
  int PositionL() const { return positionL_; }
  int PositionU() const { return positionU_; }
  void SetPositionL(int value);
  void SetPositionU(int value);
  bool SecondThumb() const { return secondThumb_; }
  void SetSecondThumb(bool value);
  int SmallChange() const { return smallChange_; }
  int LargeChange() const { return largeChange_; }
  void SetSmallChange(int value) { smallChange_ = value; }
  void SetLargeChange(int value) { largeChange_ = value; }

  TOrientation Orientation() const { return orientation_; }
  void SetOrientation(TOrientation value);
  int TrackSize() const { return trackSize_; }
  TTrackStyle TrackStyle() const { return trackStyle_; }
  QColor TrackColor() const { return trackColor_; }
  void SetTrackSize(int value);
  void SetTrackStyle(TTrackStyle value);
  void SetTrackColor(const QColor& value);
  int TickSize() const { return tickSize_; }
  TTickStyle TickStyle() const { return tickStyle_; }
  QColor TickColor() const { return tickColor_; }
  TTickOrientation TickOrientation() const { return tickOrientation_; }
  int TickInterval() const { return tickInterval_; }
  void SetTickSize(int value);
  void SetTickStyle(TTickStyle value);
  void SetTickColor(const QColor& value);
  void SetTickOrientation(TTickOrientation value);
  void SetTickInterval(int value);
  int ThumbSize() const { return thumbSize_; }
  TThumbStyle ThumbStyle() const { return thumbStyle_; }
  QColor ThumbColor() const { return thumbColor_; }
  bool DitherThumb() const { return ditherThumb_; }
  void SetThumbSize(int value);
  void SetThumbStyle(TThumbStyle value);
  void SetThumbColor(const QColor& value);
  void SetDitherThumb(bool value);
  // A thumb is being dragged with the mouse.
  bool TrackingL() const { return tracking_ == TThumb::Lower; }
  bool TrackingU() const { return tracking_ == TThumb::Upper; }

  // Geometry: length of the track, the press offset of a thumb, and a thumb's
  // top-left corner for a position.
  int TrackLength() const;
  int ThumbOffset() const;
  QPoint ThumbOrigin(int position) const;
  QSize ThumbExtent() const;
  // The position a press at the given distance along the bar jumps to.
  int PositionAt(int along) const;

  QSize sizeHint() const override { return {500, 50}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  enum class TThumb { None, Lower, Upper };
  int Along(const QPoint& p) const { return orientation_ == TOrientation::Horizontal ? p.x() : p.y(); }
  int Length() const { return orientation_ == TOrientation::Horizontal ? width() : height(); }
  QRect ThumbRect(int position) const;
  void SetThumbPosition(TThumb thumb, int value);
  int ThumbPosition(TThumb thumb) const { return thumb == TThumb::Upper ? positionU_ : positionL_; }
  void DrawTrack(QPainter& p);
  void DrawTicks(QPainter& p);
  void DrawThumb(QPainter& p, const QRect& r, bool dragged);

  int min_ = 0;
  int max_ = 20;
  int positionL_ = 0;
  int positionU_ = 10;
  bool secondThumb_ = false;
  int smallChange_ = 1;
  int largeChange_ = 2;
  TOrientation orientation_ = TOrientation::Vertical;
  int trackSize_ = 10;
  TTrackStyle trackStyle_ = TTrackStyle::trLowered;
  QColor trackColor_ = Qt::white;
  int tickSize_ = 6;
  TTickStyle tickStyle_ = TTickStyle::tiRaisedSquare;
  QColor tickColor_;
  TTickOrientation tickOrientation_ = TTickOrientation::toBoth;
  int tickInterval_ = 1;
  int thumbSize_ = 20;
  TThumbStyle thumbStyle_ = TThumbStyle::tsRaisedRectangle;
  QColor thumbColor_;
  bool ditherThumb_ = true;
  TThumb tracking_ = TThumb::None;
};

}  // namespace vemaro
