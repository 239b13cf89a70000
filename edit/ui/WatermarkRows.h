#pragma once
// The rows of the watermark editor's item list (lsbox), drawn by the editor itself:
// 24 pixels high; the highlighted row filled 2 pixels inside its rectangle with RGB
// 185, 204, 236 and framed 1 pixel inside with RGB 122, 160, 218, the others filled
// with RGB 246, 247, 248; 3 pixels in from the left a glyph of the item's kind (text
// or image) at +1 and the row text at +19, on one line, vertically centred, cut with
// an ellipsis.
//
// A text row is edited in place in a box over the row (21 pixels from the list's left,
// 2 below the row's top, 20 high, the list's width less 25 wide, 11-point font); every
// keystroke goes into the row at once, so the item is rendered anew as it is typed.
//
// Threads: main thread only.
#include <QStyledItemDelegate>

namespace vemaro {

// The item role that holds a row's kind (wkText or wkImage).
constexpr int kWatermarkKindRole = Qt::UserRole + 1;

class TWatermarkRowDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  static constexpr int kRowHeight = 24;
  using QStyledItemDelegate::QStyledItemDelegate;

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

}  // namespace vemaro
