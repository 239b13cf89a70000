#pragma once
// The watermark editor's picture (ImgView): the latest frame over a checkerboard of
// 13 x 13 squares, and one layer per watermark item above it in list order, each with
// its item's opacity. The selected layer carries a frame with eight handles: dragging
// the layer moves it, dragging a handle resizes it (with Ctrl held the centre stays).
// Coordinates are the frame's pixels; the view scales the whole frame to fit.
//
// The view only shows and reports: the editor owns the items and answers the
// callbacks by updating its item and calling UpdateLayer.
#include <QGraphicsView>
#include <functional>
#include <vector>

class QGraphicsPixmapItem;
class QGraphicsRectItem;

namespace vemaro {

class TWatermarkView : public QGraphicsView {
  Q_OBJECT
 public:
  explicit TWatermarkView(QWidget* parent = nullptr);

  // The frame's size; layers are placed in its pixels.
  void SetFrameSize(int width, int height);
  QSize FrameSize() const { return frameSize_; }
  void SetBasePicture(const QImage& picture);

  void InsertLayer(int index, const QImage& picture, const QPoint& topLeft, int alpha);
  void UpdateLayer(int index, const QImage& picture, const QPoint& topLeft, int alpha);
  void RemoveLayer(int index);
  void SwapLayers(int a, int b);
  void SetLayerVisible(int index, bool visible);
  bool LayerVisible(int index) const;
  QRect LayerRect(int index) const;
  int LayerCount() const { return int(layers_.size()); }
  // -1 drops the selection.
  void SelectLayer(int index);
  int SelectedLayer() const { return selected_; }

  // The topmost visible layer at a point of the frame, -1 for none.
  int LayerAt(const QPointF& framePoint) const;

  std::function<void(int index)> OnLayerPressed;
  std::function<void(int index, const QPoint& topLeft)> OnLayerMoved;
  std::function<void(int index, const QRect& rect)> OnLayerResized;
  // Whether the selected layer may be resized (the editor refuses it for images).
  std::function<bool(int index)> CanResize;

 protected:
  void drawBackground(QPainter* painter, const QRectF& rect) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  enum class TDrag { None, Move, Resize };
  void Fit();
  void PlaceSelectionFrame();
  int HandleAt(const QPointF& framePoint) const;
  QRectF HandleRect(int handle) const;

  QSize frameSize_{592, 427};
  QGraphicsPixmapItem* base_;
  std::vector<QGraphicsPixmapItem*> layers_;
  QGraphicsRectItem* frame_;
  std::vector<QGraphicsRectItem*> handles_;
  int selected_ = -1;
  TDrag drag_ = TDrag::None;
  int dragHandle_ = -1;
  QPointF pressPoint_;
  QRect pressRect_;
};

}  // namespace vemaro
