#pragma once

#include <QColor>
#include <QPainterPath>
#include <QRectF>

class QPainter;

namespace nimbar {

// The map tab's small vector glyphs, on a grid of 20 units where one unit
// is the rectangle's width / 20 on both axes, from its top-left corner.
// A tick, one open polyline.
QPainterPath nimbarCheckGlyph(const QRectF& rect);
// Two opposite arrows with half heads.
QPainterPath nimbarSwapGlyph(const QRectF& rect);
// The locate glyph: a ring with four ticks and a centre dot, scaled from a
// 20 x 20 design to the rectangle.
void drawNimbarLocateGlyph(QPainter& painter, const QRectF& rect, const QColor& color);

}  // namespace nimbar
