/*
 * Draws the cards' small icons as vector shapes, so they stay sharp at any size. A name is looked
 * up in a table that is built once, and the function stored there draws in a square 20 units wide
 * whose origin is its top left corner. agentPaintCardIcon maps that square onto the caller's frame
 * and puts the painter's state back afterwards. The drawing functions therefore work in fixed
 * coordinates and may leave the pen and brush changed.
 */
#include "panel/agents/card_pieces.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <functional>
#include <map>

namespace nimbar {

namespace {

// Each icon is drawn in a 20 × 20 box centred on the origin's square.
using Drawing = std::function<void(QPainter&, const QColor&)>;

// The width is in units of the 20-unit square and scales with the icon: 2 units are 1 point wide
// in a 10-point icon. The round cap also turns a drawPoint into a round dot, which mark and
// listRect rely on.
QPen stroke(const QColor& color, double width) {
  QPen pen(color, width);
  pen.setCapStyle(Qt::RoundCap);
  pen.setJoinStyle(Qt::RoundJoin);
  return pen;
}

// Paints an exclamation mark over what is already there rather than cutting it out, so the shape
// must be drawn first.
void mark(QPainter& p, const QColor& hole, double top) {
  p.setPen(stroke(hole, 2.2));
  p.drawLine(QPointF(10, top), QPointF(10, 11.5));
  p.drawPoint(QPointF(10, 15));
}

void octagon(QPainter& p, const QColor& c) {
  QPolygonF shape;
  for (int i = 0; i < 8; ++i) {
    // Starting half a step round, at 22.5 degrees, gives flat sides instead of a corner at the
    // top. The first corner is about (18.8, 13.6) and the last (18.8, 6.4), which makes the right
    // edge vertical.
    const double a = (22.5 + 45 * i) * M_PI / 180;
    shape << QPointF(10 + 9.5 * std::cos(a), 10 + 9.5 * std::sin(a));
  }
  p.setPen(Qt::NoPen);
  p.setBrush(c);
  p.drawPolygon(shape);
  mark(p, Qt::white, 5);
}

void triangle(QPainter& p, const QColor& c) {
  // Stroking in the fill's own colour rounds the corners and grows the shape by half the pen,
  // 0.75: the lower edge reaches 18.75, still inside the square.
  p.setPen(stroke(c, 1.5));
  p.setBrush(c);
  p.drawPolygon(QPolygonF({QPointF(10, 1.5), QPointF(19, 18), QPointF(1, 18)}));
  mark(p, Qt::white, 7);
}

void pencil(QPainter& p, const QColor& c) {
  p.setPen(stroke(c, 2));
  p.drawLine(QPointF(4, 16), QPointF(15, 5));
  // The first point is repeated at the end because a polyline does not close itself.
  p.drawPolyline(QPolygonF({QPointF(3, 17), QPointF(4, 13), QPointF(7, 16), QPointF(3, 17)}));
}

void uturn(QPainter& p, const QColor& c) {
  p.setPen(stroke(c, 2));
  QPainterPath path(QPointF(5, 8));
  path.lineTo(13, 8);
  path.cubicTo(18, 8, 18, 16, 13, 16);
  path.lineTo(8, 16);
  p.drawPath(path);
  p.drawPolyline(QPolygonF({QPointF(8, 4.5), QPointF(4.5, 8), QPointF(8, 11.5)}));
}

void bubble(QPainter& p, const QColor& c, bool filled, const QRectF& box) {
  p.setPen(stroke(c, 1.6));
  p.setBrush(filled ? QBrush(c) : Qt::NoBrush);
  p.drawRoundedRect(box, 3.5, 3.5);
  // The tail hangs 3.5 units below the box, so a box must leave that much room: textBubble's ends
  // at 14 and its tail at 17.5.
  p.drawPolygon(QPolygonF({QPointF(box.left() + 3, box.bottom()), QPointF(box.left() + 2, box.bottom() + 3.5),
                           QPointF(box.left() + 7, box.bottom())}));
}

void textBubble(QPainter& p, const QColor& c) {
  bubble(p, c, false, QRectF(2, 3, 16, 11));
  p.setPen(stroke(c, 1.4));
  p.drawLine(QPointF(6, 7), QPointF(14, 7));
  p.drawLine(QPointF(6, 10), QPointF(11, 10));
}

void twoBubbles(QPainter& p, const QColor& c) {
  bubble(p, c, true, QRectF(1, 2, 12, 9));
  p.save();
  // Mirrors the second bubble, x becoming 20 - x: its box from 1 to 12 lands at 8 to 19, with the
  // tail on the right.
  p.translate(20, 0);
  p.scale(-1, 1);
  bubble(p, c, true, QRectF(1, 8, 11, 8));
  p.restore();
}

void listRect(QPainter& p, const QColor& c) {
  p.setPen(Qt::NoPen);
  p.setBrush(c);
  p.drawRoundedRect(QRectF(1, 3, 18, 14), 3, 3);
  p.setPen(stroke(Qt::white, 1.5));
  for (double y : {7.0, 10.0, 13.0}) {
    p.drawPoint(QPointF(5, y));
    p.drawLine(QPointF(8, y), QPointF(15, y));
  }
}

// A filled disc with the check mark cut out of it.
void checkCircle(QPainter& p, const QColor& c) {
  QPainterPath disc;
  disc.addEllipse(QPointF(10, 10), 9.5, 9.5);
  QPainterPath tick(QPointF(5.5, 10.5));
  tick.lineTo(8.8, 13.8);
  tick.lineTo(14.5, 6.5);
  // The stroker turns the tick into an area that can be subtracted, so the background shows
  // through it, unlike the white marks painted by the shapes above.
  QPainterPathStroker stroker;
  stroker.setWidth(2.2);
  stroker.setCapStyle(Qt::RoundCap);
  stroker.setJoinStyle(Qt::RoundJoin);
  p.setPen(Qt::NoPen);
  p.setBrush(c);
  p.drawPath(disc.subtracted(stroker.createStroke(tick)));
}

// A paper dart pointing up and to the right, its fold line cut out.
void paperPlane(QPainter& p, const QColor& c) {
  QPainterPath dart(QPointF(19, 1));
  dart.lineTo(1.5, 8.5);
  dart.lineTo(8, 11.5);
  dart.lineTo(11.5, 18.5);
  dart.closeSubpath();
  QPainterPath fold(QPointF(19, 1));
  // The cut runs from the nose to the notch, both corners of the dart, so it parts the two wings
  // completely.
  fold.lineTo(8, 11.5);
  QPainterPathStroker stroker;
  stroker.setWidth(1.3);
  p.setPen(Qt::NoPen);
  p.setBrush(c);
  p.drawPath(dart.subtracted(stroker.createStroke(fold)));
}

void chevronDown(QPainter& p, const QColor& c) {
  p.setPen(stroke(c, 2.4));
  p.drawPolyline(QPolygonF({QPointF(3, 7), QPointF(10, 14), QPointF(17, 7)}));
}

void circle(QPainter& p, const QColor& c) {
  p.setPen(stroke(c, 1.7));
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(QPointF(10, 10), 8.5, 8.5);
}

// Eight dashes round the circle.
void dashedCircle(QPainter& p, const QColor& c) {
  QPen pen = stroke(c, 1.7);
  // Round caps would add 0.85 units at both ends of each dash and eat over half of the gap, which
  // is about 3 units long.
  pen.setCapStyle(Qt::FlatCap);
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  const QRectF box(1.5, 1.5, 17, 17);
  // drawArc counts in sixteenths of a degree. Each dash spans 25 of its 45 degrees and leaves 20
  // free: the second runs from 55 to 80.
  for (int i = 0; i < 8; ++i) p.drawArc(box, (i * 45 + 10) * 16, 25 * 16);
}

// Twelve dots round the circle.
void dottedCircle(QPainter& p, const QColor& c) {
  p.setPen(Qt::NoPen);
  p.setBrush(c);
  for (int i = 0; i < 12; ++i) {
    const double angle = i * M_PI / 6;
    // The dots reach 8.2 + 1.3 = 9.5 units from the centre, which keeps them inside the square.
    p.drawEllipse(QPointF(10 + 8.2 * std::cos(angle), 10 + 8.2 * std::sin(angle)), 1.3, 1.3);
  }
}

const std::map<std::string, Drawing>& drawings() {
  static const std::map<std::string, Drawing> table = {
      {"exclamationmark.octagon.fill", octagon},
      {"exclamationmark.triangle.fill", triangle},
      {"pencil", pencil},
      {"arrow.uturn.backward", uturn},
      {"text.bubble", textBubble},
      {"bubble.left.and.bubble.right.fill", twoBubbles},
      {"list.bullet.rectangle.fill", listRect},
      {"chevron.right",
       [](QPainter& p, const QColor& c) {
         p.setPen(stroke(c, 2.4));
         p.drawPolyline(QPolygonF({QPointF(7, 3), QPointF(14, 10), QPointF(7, 17)}));
       }},
      {"checkmark",
       [](QPainter& p, const QColor& c) {
         p.setPen(stroke(c, 2.8));
         p.drawPolyline(QPolygonF({QPointF(3, 10.5), QPointF(8, 15.5), QPointF(17, 4.5)}));
       }},
      {"chevron.left",
       [](QPainter& p, const QColor& c) {
         p.setPen(stroke(c, 2.4));
         p.drawPolyline(QPolygonF({QPointF(13, 3), QPointF(6, 10), QPointF(13, 17)}));
       }},
      {"chevron.down", chevronDown},
      {"circle", circle},
      {"circle.dashed", dashedCircle},
      {"circle.dotted", dottedCircle},
      {"checkmark.circle.fill", checkCircle},
      {"paperplane.fill", paperPlane},
      {"arrow.up.right",
       [](QPainter& p, const QColor& c) {
         p.setPen(stroke(c, 2.6));
         p.drawLine(QPointF(4, 16), QPointF(16, 4));
         p.drawPolyline(QPolygonF({QPointF(7, 4), QPointF(16, 4), QPointF(16, 13)}));
       }},
  };
  return table;
}

}  // namespace

void agentPaintCardIcon(QPainter& painter, const std::string& name, const QRectF& frame, double pt,
                        const QColor& color) {
  const auto it = drawings().find(name);
  // An unknown name or a size of zero or less leaves before the painter is touched.
  if (it == drawings().end() || pt <= 0) return;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  // Moving before scaling keeps the offset in the caller's units. A 10-point icon in a 12 by 16
  // frame at the origin starts at (1, 3) and is scaled by 0.5.
  painter.translate(frame.center() - QPointF(pt / 2, pt / 2));
  painter.scale(pt / 20, pt / 20);
  it->second(painter, color);
  painter.restore();
}

}  // namespace nimbar
