/*
 * Shows the playing picture as a base pixmap above a checkerboard, with one pixmap layer per item
 * and a dashed selection frame with eight handles on top. Scene coordinates are frame pixels, and
 * fitInView scales them to the widget. A layer's index in layers_ is also its z-order, and
 * selected_ follows its layer through inserts, removals and swaps. Mouse drags never move or
 * resize a layer themselves; they only report the proposed rectangle through OnLayerMoved and
 * OnLayerResized. CanResize, when set, decides whether the selected layer gets handles.
 */
#include "edit/ui/WatermarkView.h"

#include <QGraphicsPixmapItem>
#include <QGraphicsRectItem>
#include <QMouseEvent>
#include <algorithm>
#include <cmath>

namespace vemaro {

namespace {
// Checker square side in scene (frame) pixels, so the squares scale with the picture.
constexpr int kSquare = 13;
const QColor kSquareGrey(176, 176, 176);
constexpr double kHandleSide = 7;  // view pixels
// Handles: 0 top-left, 1 top, 2 top-right, 3 right, 4 bottom-right, 5 bottom,
// 6 bottom-left, 7 left.
constexpr int kHandles = 8;
}  // namespace

TWatermarkView::TWatermarkView(QWidget* parent)
    : QGraphicsView(parent), base_(new QGraphicsPixmapItem), frame_(new QGraphicsRectItem) {
  setObjectName(QStringLiteral("ImgView"));
  setScene(new QGraphicsScene(this));
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setRenderHint(QPainter::SmoothPixmapTransform);
  setFrameShape(QFrame::NoFrame);
  scene()->addItem(base_);
  // The base sits below the layers, which get z 0 to n-1, and the frame and handles sit far above
  // both.
  base_->setZValue(-1);
  QPen pen(Qt::black, 0, Qt::DashLine);
  // A cosmetic pen of width 0 stays one screen pixel wide at any scale.
  pen.setCosmetic(true);
  frame_->setPen(pen);
  frame_->setZValue(1e6);
  frame_->hide();
  scene()->addItem(frame_);
  for (int i = 0; i < kHandles; ++i) {
    auto* h = new QGraphicsRectItem;
    h->setBrush(Qt::black);
    h->setPen(Qt::NoPen);
    h->setZValue(1e6 + 1);
    h->hide();
    scene()->addItem(h);
    handles_.push_back(h);
  }
  // Applies the starting frameSize_ through the same path, which ignores non-positive sizes.
  SetFrameSize(frameSize_.width(), frameSize_.height());
}

void TWatermarkView::SetFrameSize(int width, int height) {
  // Zero or negative sizes leave the scene rect and scale unchanged.
  if (width <= 0 || height <= 0) return;
  frameSize_ = {width, height};
  scene()->setSceneRect(0, 0, width, height);
  Fit();
}

void TWatermarkView::Fit() {
  // Handles are re-placed after every fit because their scene size depends on the scale.
  fitInView(scene()->sceneRect(), Qt::KeepAspectRatio);
  PlaceSelectionFrame();
}

void TWatermarkView::resizeEvent(QResizeEvent* event) {
  QGraphicsView::resizeEvent(event);
  Fit();
}

void TWatermarkView::SetBasePicture(const QImage& picture) {
  base_->setPixmap(QPixmap::fromImage(picture));
  // Only a picture of a new size resizes the scene; a same-size picture just swaps the pixmap.
  if (picture.size() != frameSize_) SetFrameSize(picture.width(), picture.height());
}

void TWatermarkView::drawBackground(QPainter* painter, const QRectF& rect) {
  painter->fillRect(rect, palette().color(QPalette::Window));
  const QRectF area = scene()->sceneRect() & rect;
  // The window colour fills outside the frame, white inside, then grey squares go where (x + y) is
  // odd; the square at x 13, y 0 is grey, and floor keeps negative positions in step.
  painter->fillRect(area, Qt::white);
  const int x0 = int(std::floor(area.left() / kSquare)), y0 = int(std::floor(area.top() / kSquare));
  for (int y = y0; y * kSquare < area.bottom(); ++y)
    for (int x = x0; x * kSquare < area.right(); ++x)
      if ((x + y) % 2 != 0) painter->fillRect(QRectF(x * kSquare, y * kSquare, kSquare, kSquare) & area, kSquareGrey);
}

void TWatermarkView::InsertLayer(int index, const QImage& picture, const QPoint& topLeft, int alpha) {
  auto* layer = new QGraphicsPixmapItem;
  scene()->addItem(layer);
  // Inserting shifts every later layer up one z step, so all z values are renumbered.
  layers_.insert(layers_.begin() + index, layer);
  for (size_t i = 0; i < layers_.size(); ++i) layers_[i]->setZValue(double(i));
  UpdateLayer(index, picture, topLeft, alpha);
  // A selection at or after the insert point moves up one so the same layer stays selected.
  if (selected_ >= index) ++selected_;
}

void TWatermarkView::UpdateLayer(int index, const QImage& picture, const QPoint& topLeft, int alpha) {
  QGraphicsPixmapItem* layer = layers_[size_t(index)];
  layer->setPixmap(QPixmap::fromImage(picture));
  layer->setPos(topLeft);
  // The conversion blends with (dest * (256 - alpha) + src * alpha) / 256.
  layer->setOpacity(std::clamp(alpha, 0, 255) / 256.0);
  if (index == selected_) PlaceSelectionFrame();
}

void TWatermarkView::RemoveLayer(int index) {
  delete layers_[size_t(index)];
  layers_.erase(layers_.begin() + index);
  for (size_t i = 0; i < layers_.size(); ++i) layers_[i]->setZValue(double(i));
  // Removing the selected layer clears the selection; selections above it shift down one.
  if (selected_ == index) selected_ = -1;
  else if (selected_ > index) --selected_;
  PlaceSelectionFrame();
}

void TWatermarkView::SwapLayers(int a, int b) {
  std::swap(layers_[size_t(a)], layers_[size_t(b)]);
  // Only the two swapped layers change position, so only their z values are reset.
  layers_[size_t(a)]->setZValue(a);
  layers_[size_t(b)]->setZValue(b);
  if (selected_ == a) selected_ = b;
  else if (selected_ == b) selected_ = a;
  PlaceSelectionFrame();
}

void TWatermarkView::SetLayerVisible(int index, bool visible) { layers_[size_t(index)]->setVisible(visible); }

bool TWatermarkView::LayerVisible(int index) const { return layers_[size_t(index)]->isVisible(); }

QRect TWatermarkView::LayerRect(int index) const {
  const QGraphicsPixmapItem* layer = layers_[size_t(index)];
  return {layer->pos().toPoint(), layer->pixmap().size()};
}

void TWatermarkView::SelectLayer(int index) {
  selected_ = index >= 0 && index < LayerCount() ? index : -1;
  PlaceSelectionFrame();
}

int TWatermarkView::LayerAt(const QPointF& p) const {
  // Searches from the top z downward and skips hidden layers, so a click picks the visible layer
  // painted on top.
  for (int i = LayerCount() - 1; i >= 0; --i)
    if (layers_[size_t(i)]->isVisible() && QRectF(LayerRect(i)).contains(p)) return i;
  return -1;
}

QRectF TWatermarkView::HandleRect(int handle) const {
  const QRectF r = QRectF(LayerRect(selected_));
  // Converts the handle side to scene units with the horizontal scale m11; at scale 0.5 it is 14
  // scene pixels, 7 on screen. max avoids dividing by zero.
  const double side = kHandleSide / std::max(1e-6, transform().m11());
  const double xs[3] = {r.left(), r.center().x(), r.right()};
  const double ys[3] = {r.top(), r.center().y(), r.bottom()};
  // Handle number to grid column and row; handle 3 maps to column 2, row 1, the middle of the
  // right edge.
  static const int cols[kHandles] = {0, 1, 2, 2, 2, 1, 0, 0};
  static const int rows[kHandles] = {0, 0, 0, 1, 2, 2, 2, 1};
  return {xs[cols[handle]] - side / 2, ys[rows[handle]] - side / 2, side, side};
}

void TWatermarkView::PlaceSelectionFrame() {
  const bool shown = selected_ >= 0;
  frame_->setVisible(shown);
  // Without a CanResize callback every selected layer shows handles.
  const bool resizable = shown && (!CanResize || CanResize(selected_));
  for (int i = 0; i < kHandles; ++i) {
    handles_[size_t(i)]->setVisible(resizable);
    if (resizable) handles_[size_t(i)]->setRect(HandleRect(i));
  }
  if (shown) frame_->setRect(QRectF(LayerRect(selected_)));
}

int TWatermarkView::HandleAt(const QPointF& p) const {
  if (selected_ < 0 || (CanResize && !CanResize(selected_))) return -1;
  for (int i = 0; i < kHandles; ++i)
    if (HandleRect(i).adjusted(-1, -1, 1, 1).contains(p)) return i;
  return -1;
}

void TWatermarkView::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  const QPointF p = mapToScene(event->position().toPoint());
  pressPoint_ = p;
  // Handles are tested before layers, so a handle over another layer resizes the selected one.
  dragHandle_ = HandleAt(p);
  if (dragHandle_ >= 0) {
    drag_ = TDrag::Resize;
    pressRect_ = LayerRect(selected_);
    return;
  }
  const int hit = LayerAt(p);
  if (hit < 0) return;
  // The callback gets the hit layer before the view changes its own selection.
  if (OnLayerPressed) OnLayerPressed(hit);
  SelectLayer(hit);
  drag_ = TDrag::Move;
  pressRect_ = LayerRect(hit);
}

void TWatermarkView::mouseMoveEvent(QMouseEvent* event) {
  if (drag_ == TDrag::None || selected_ < 0) return;
  const QPointF p = mapToScene(event->position().toPoint());
  // The offset is always taken from the press point and pressRect_, so rounding does not build up
  // over many moves.
  const QPoint delta = (p - pressPoint_).toPoint();
  if (drag_ == TDrag::Move) {
    // Only the proposed top-left is reported; the layer moves when the caller updates it.
    if (OnLayerMoved) OnLayerMoved(selected_, pressRect_.topLeft() + delta);
    return;
  }
  // Resize by the dragged handle; with Ctrl the opposite side mirrors the move.
  const bool keepCentre = event->modifiers() & Qt::ControlModifier;
  int left = pressRect_.left(), top = pressRect_.top();
  int right = pressRect_.left() + pressRect_.width(), bottom = pressRect_.top() + pressRect_.height();
  const bool movesLeft = dragHandle_ == 0 || dragHandle_ == 6 || dragHandle_ == 7;
  const bool movesRight = dragHandle_ == 2 || dragHandle_ == 3 || dragHandle_ == 4;
  const bool movesTop = dragHandle_ == 0 || dragHandle_ == 1 || dragHandle_ == 2;
  const bool movesBottom = dragHandle_ == 4 || dragHandle_ == 5 || dragHandle_ == 6;
  // Ctrl on handle 3 with left 100, width 50, dragged +10: right becomes 160 and left 90, width
  // 70.
  if (movesLeft) left += delta.x(), right -= keepCentre ? delta.x() : 0;
  if (movesRight) right += delta.x(), left -= keepCentre ? delta.x() : 0;
  if (movesTop) top += delta.y(), bottom -= keepCentre ? delta.y() : 0;
  if (movesBottom) bottom += delta.y(), top -= keepCentre ? delta.y() : 0;
  const QPoint centre = pressRect_.center();
  // At least 4 pixels each way (half-width and half-height of 2 around the centre).
  if (right - left < 4) {
    // Without Ctrl the side being dragged gives way; a left handle dragged past a right edge at
    // 150 stops at left 146.
    if (keepCentre) left = centre.x() - 2, right = centre.x() + 2;
    else if (movesLeft) left = right - 4;
    else right = left + 4;
  }
  if (bottom - top < 4) {
    if (keepCentre) top = centre.y() - 2, bottom = centre.y() + 2;
    else if (movesTop) top = bottom - 4;
    else bottom = top + 4;
  }
  // Reports the clamped rectangle; the layer itself is unchanged here.
  if (OnLayerResized) OnLayerResized(selected_, QRect(left, top, right - left, bottom - top));
}

void TWatermarkView::mouseReleaseEvent(QMouseEvent*) {
  // Any button's release ends the drag.
  drag_ = TDrag::None;
  dragHandle_ = -1;
}

}  // namespace vemaro
