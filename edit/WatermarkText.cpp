/*
 * Turns a watermark item's stored font and colours into Qt objects, then paints or measures its
 * text, so the compositor and the editor draw the same glyphs. Fonts and colours are built anew on
 * each call, and desktop colours are read from the application's palette at the moment of drawing.
 */
#include "edit/WatermarkText.h"

#include <QtGui/QFontMetrics>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtGui/QPalette>
#include <algorithm>

namespace vemaro {

QColor WatermarkColor(TWmColor c) {
  // For a plain colour such as 0x00FF8000, the channels come out as 255, 128 and 0.
  if (!IsSystemColor(c)) return QColor((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF);
  const QPalette palette = QGuiApplication::palette();
  switch (TSystemColor(c & ~kSystemColorFlag)) {
    case scWindow: return palette.color(QPalette::Window);
    case scWindowText: return palette.color(QPalette::WindowText);
    case scButtonFace: return palette.color(QPalette::Button);
    case scButtonText: return palette.color(QPalette::ButtonText);
    case scHighlight: return palette.color(QPalette::Highlight);
    case scHighlightText: return palette.color(QPalette::HighlightedText);
  }
  // A flagged colour whose role is not among the listed ones is drawn black.
  return QColor(0, 0, 0);
}

QFont WatermarkFont(const TWmFont& f) {
  QFont font(QString::fromStdString(f.Name));
  // A size of zero or below is raised to 1 point, so the font always gets a positive size.
  font.setPointSize(std::max(1, f.Size));
  font.setBold(f.Bold);
  font.setItalic(f.Italic);
  font.setUnderline(f.Underline);
  font.setStrikeOut(f.StrikeOut);
  return font;
}

void PaintWatermarkText(QPainter& painter, const TWmRec& item) {
  // The box covers the whole painting device, so the box has the overlay's size.
  if (item.HasBackColor)
    painter.fillRect(QRect(0, 0, painter.device()->width(), painter.device()->height()), WatermarkColor(item.BackColor));
  painter.setFont(WatermarkFont(item.Font));
  painter.setPen(WatermarkColor(item.Font.Color));
  // The baseline is placed at the ascent, so the tallest glyphs start at row 0 of the overlay.
  painter.drawText(QPoint(0, painter.fontMetrics().ascent()), QString::fromStdString(item.Text));
}

QSize WatermarkTextExtent(const TWmFont& font, const std::string& text) {
  // Measured against an image, the device the text is painted on.
  QImage device(1, 1, QImage::Format_ARGB32_Premultiplied);
  const QFontMetrics metrics(WatermarkFont(font), &device);
  // Both sides are at least 1, so an empty text still gets a non-empty overlay.
  return {std::max(1, metrics.horizontalAdvance(QString::fromStdString(text))), std::max(1, metrics.height())};
}

}  // namespace vemaro
