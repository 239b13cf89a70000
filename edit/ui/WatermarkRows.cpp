/*
 * Paints each row of the watermark item list and supplies the box that edits a row in place. paint
 * picks the background from the selection state, reads the row's kind from kWatermarkKindRole to
 * choose the glyph, and draws the display text beside it. sizeHint gives every row the same fixed
 * height. createEditor builds a line edit that pushes each edit back into the model, and
 * updateEditorGeometry places that edit over the row.
 */
#include "edit/ui/WatermarkRows.h"

#include <QLineEdit>
#include <QPainter>
#include <algorithm>

#include "edit/WatermarkItem.h"

namespace vemaro {

namespace {

// Glyph side in pixels; paint centres it vertically, so in a 24-pixel row starting at 0 its top is
// (24 - 16) / 2 = 8.
constexpr int kGlyph = 16;

// The kind glyphs: a "T" for text, a framed landscape for an image.
void DrawKindGlyph(QPainter& p, const QRect& r, bool image) {
  // The save/restore pair keeps the glyph's pen, brush, font and antialiasing from reaching the
  // row text painted after it.
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(60, 80, 120), 1));
  p.setBrush(Qt::white);
  // The half-pixel inset keeps the 1-pixel antialiased outline inside r.
  p.drawRoundedRect(QRectF(r).adjusted(0.5, 0.5, -0.5, -0.5), 2, 2);
  if (image) {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(70, 150, 70));
    const QPointF hills[] = {{r.left() + 2.0, r.bottom() - 2.0}, {r.left() + 6.0, r.top() + 7.0},
                             {r.left() + 9.0, r.top() + 10.0}, {r.left() + 11.0, r.top() + 8.0},
                             {r.right() - 1.0, r.bottom() - 2.0}};
    p.drawPolygon(hills, 5);
    p.setBrush(QColor(230, 170, 40));
    p.drawEllipse(QPointF(r.right() - 4.5, r.top() + 4.5), 2, 2);
  } else {
    QFont font = p.font();
    font.setBold(true);
    font.setPixelSize(12);
    p.setFont(font);
    p.setPen(QColor(40, 60, 110));
    p.drawText(r, Qt::AlignCenter, QStringLiteral("T"));
  }
  p.restore();
}

}  // namespace

void TWatermarkRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                  const QModelIndex& index) const {
  const QRect r = option.rect;
  painter->save();
  if (option.state & QStyle::State_Selected) {
    painter->fillRect(r.adjusted(2, 2, -2, -2), QColor(185, 204, 236));
    painter->setPen(QColor(122, 160, 218));
    painter->setBrush(Qt::NoBrush);
    painter->drawRect(r.adjusted(1, 1, -2, -2));
  } else {
    painter->fillRect(r, QColor(246, 247, 248));
  }
  const int left = r.left() + 3;
  const QRect glyph(left + 1, r.top() + (r.height() - kGlyph) / 2, kGlyph, kGlyph);
  // Any kind value other than wkImage draws the text glyph.
  DrawKindGlyph(*painter, glyph, index.data(kWatermarkKindRole).toInt() == wkImage);
  // Width is clamped at 0 so a very narrow row gives an empty rect, not a negative one; with
  // r.right() 199 and left 3 the width is 199 - 3 - 19 = 177.
  const QRect textRect(left + 19, r.top(), std::max(0, r.right() - left - 19), r.height());
  painter->setPen(option.palette.color(QPalette::Text));
  painter->setFont(option.font);
  const QString text = option.fontMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight,
                                                     textRect.width());
  painter->drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, text);
  painter->restore();
}

// Keeps the base width but forces the height, so rows do not follow the font size.
QSize TWatermarkRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  return {QStyledItemDelegate::sizeHint(option, index).width(), kRowHeight};
}

QWidget* TWatermarkRowDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const {
  auto* editor = new QLineEdit(parent);
  editor->setObjectName(QStringLiteral("edt1"));
  QFont font = editor->font();
  font.setPointSize(11);
  editor->setFont(font);
  // Every keystroke reaches the row (and so the item's rendering) at once.
  auto* self = const_cast<TWatermarkRowDelegate*>(this);
  // commitData is a non-const signal, hence the const_cast; textEdited fires only for user edits,
  // not when the model's text is loaded into the box.
  connect(editor, &QLineEdit::textEdited, self, [self, editor] { emit self->commitData(editor); });
  return editor;
}

void TWatermarkRowDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                                 const QModelIndex&) const {
  const QRect r = option.rect;
  // x is fixed at 21 in the list's coordinates, not r.left(); with the list 300 wide the box is
  // 275 wide, and r.width() is used only when no widget is given.
  editor->setGeometry(21, r.top() + 2, std::max(0, option.widget ? option.widget->width() - 25 : r.width() - 25), 20);
}

}  // namespace vemaro
