#pragma once
// How a text watermark is drawn, shared by the conversion's compositor and the
// watermark editor's view so that both show the same glyphs: the item's font and
// colours, the text at the overlay's (0, 0), the box filled with the background colour
// when the item has one. Painting happens on QImages (the compositor's overlay, the
// editor's layer), so the point size maps to pixels the same way in both.
#include <QtCore/QSize>
#include <QtGui/QColor>
#include <QtGui/QFont>
#include <string>

#include "edit/WatermarkItem.h"

class QPainter;

namespace vemaro {

// An RGB colour as is, a desktop colour through the application's palette.
QColor WatermarkColor(TWmColor color);
QFont WatermarkFont(const TWmFont& font);

// Paints item's text (and its background box when HasBackColor is set) on a painter
// whose device is the item's overlay.
void PaintWatermarkText(QPainter& painter, const TWmRec& item);

// The size of text drawn in font on an image: the overlay size the editor gives a new
// or re-rendered text item.
QSize WatermarkTextExtent(const TWmFont& font, const std::string& text);

}  // namespace vemaro
