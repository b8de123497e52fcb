/*
 * Builds two glyphs as open paths and paints a third directly. The path builders return bare
 * geometry that the caller has to stroke, while the painted glyph sets its own pen, brush and
 * transform between a save and a restore.
 */
#include "map/map_glyphs.h"

#include <QPainter>

#include <initializer_list>

namespace nimbar {

namespace {

// Sizes points by the width alone, so the rectangle's height never stretches a glyph: at a width
// of 40 one unit is 2, and (4, 10.5) lands 8 right of and 21 below the top-left corner.
void polyline(QPainterPath& path, const QRectF& rect, std::initializer_list<QPointF> points) {
  const double u = rect.width() / 20;
  bool first = true;
  for (const QPointF& p : points) {
    const QPointF at = rect.topLeft() + p * u;
    if (first)
      path.moveTo(at);
    else
      path.lineTo(at);
    first = false;
  }
}

}  // namespace

QPainterPath nimbarCheckGlyph(const QRectF& rect) {
  QPainterPath path;
  polyline(path, rect, {{4, 10.5}, {8, 14.5}, {16, 5.5}});
  return path;
}

QPainterPath nimbarSwapGlyph(const QRectF& rect) {
  QPainterPath path;
  polyline(path, rect, {{4, 7}, {14, 7}, {11, 4}});
  polyline(path, rect, {{16, 13}, {6, 13}, {9, 16}});
  return path;
}

void drawNimbarLocateGlyph(QPainter& painter, const QRectF& rect, const QColor& color) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.translate(rect.topLeft());
  // The pen scales along with the painter, so its 1.7 is in design units: 3.4 in a 40 by 40
  // rectangle.
  painter.scale(rect.width() / 20, rect.height() / 20);
  QPen pen(color, 1.7, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin);
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  painter.drawEllipse(QRectF(4.5, 4.5, 11, 11));
  painter.drawLine(QPointF(10, 2), QPointF(10, 5));
  painter.drawLine(QPointF(10, 15), QPointF(10, 18));
  painter.drawLine(QPointF(2, 10), QPointF(5, 10));
  painter.drawLine(QPointF(15, 10), QPointF(18, 10));
  painter.setPen(Qt::NoPen);
  painter.setBrush(color);
  painter.drawEllipse(QRectF(8.8, 8.8, 2.4, 2.4));
  painter.restore();
}

}  // namespace nimbar
