/*
 * Paints one map zone from back to front: the outer glow, a cached picture of the plate, the
 * torches and skull when k is 2, and last the title. drawNimbarZone sets that order and hands the
 * same world rectangle to the helpers in the unnamed namespace. What varies with time stays out of
 * the cached picture, and what varies with size or look goes into its key. Shadows take a string
 * key as well, with a callback that paints the shape in black.
 */
#include "map/map_zones.h"

#include "core/gui/pixels.h"
#include "core/gui/shadows.h"
#include "core/language.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>

namespace nimbar {

namespace {

// The first installed family in list order wins; DejaVu Serif stays set when none of them is
// installed.
QFont serifFont(const QStringList& families, double points) {
  QFont font;
  const QStringList installed = QFontDatabase::families();
  font.setFamily("DejaVu Serif");
  for (const auto& family : families)
    if (installed.contains(family)) {
      font.setFamily(family);
      break;
    }
  font.setPointSizeF(points);
  font.setBold(true);
  return font;
}

// The size to two decimals, for use in cache keys. The position is left out, so zones of equal
// size give the same text: 360 x 290 becomes "360.00,290.00".
QString sizeKey(const QRectF& r) {
  return QStringLiteral("%1,%2").arg(r.width(), 0, 'f', 2).arg(r.height(), 0, 'f', 2);
}

// Draws past the plate's round corners and, for the squares, past the rectangle itself, so the
// caller must have clipped the painter to the plate.
void pattern(QPainter& p, int k, const QRectF& rect) {
  if (k == 0) {
    nimbarStripes(p, rect, 0, nimbarRGBA(255, 215, 180, 0.06), 1, 12);
    nimbarStripes(p, rect, 90, nimbarRGBA(255, 215, 180, 0.06), 1, 24);
  } else if (k == 1) {
    nimbarStripes(p, rect, 45, nimbarRGBA(150, 230, 255, 0.06), 1, 9);
  } else {
    QPainterPath rows, cols, squares;
    for (double y = rect.top(); y < rect.bottom(); y += 28) rows.addRect(QRectF(rect.left(), y, rect.width(), 1));
    for (double x = rect.left(); x < rect.right(); x += 28) cols.addRect(QRectF(x, rect.top(), 1, rect.height()));
    // Each 14-point cell gets a 7-point square at its top right and one at its bottom left, which
    // together make a checkerboard. The last cells can overshoot: in a zone 290 wide the last one
    // starts at 280 and ends at 294.
    for (double y = rect.top(); y < rect.bottom(); y += 14)
      for (double x = rect.left(); x < rect.right(); x += 14) {
        squares.addRect(QRectF(x + 7, y, 7, 7));
        squares.addRect(QRectF(x, y + 7, 7, 7));
      }
    p.fillPath(rows, nimbarRGBA(255, 80, 50, 0.07));
    p.fillPath(cols, nimbarRGBA(255, 80, 50, 0.07));
    p.fillPath(squares, nimbarRGBA(0, 0, 0, 0.22));
  }
}

// The light's centre sits above the middle, at 42% of the width and height, or at 55% and 35% when
// k is 1. The radius reaches the farthest corner, and the glow has faded out at 62% of it.
void innerLight(QPainter& p, int k, const QRectF& rect, const QPainterPath& plate, const QColor& glow) {
  const double fx = k == 1 ? 0.55 : 0.42, fy = k == 1 ? 0.35 : 0.42;
  const QPointF c(rect.left() + rect.width() * fx, rect.top() + rect.height() * fy);
  double r = 0;
  for (const QPointF& corner : {rect.topLeft(), rect.topRight(), rect.bottomLeft(), rect.bottomRight()})
    r = std::max(r, std::hypot(corner.x() - c.x(), corner.y() - c.y()));
  QRadialGradient g(c, r);
  // The glow's own colour at zero alpha, so that the fade changes the opacity and not the hue.
  QColor clear = glow;
  clear.setAlphaF(0);
  g.setColorAt(0, glow);
  g.setColorAt(0.62, clear);
  g.setColorAt(1, clear);
  p.fillPath(plate, g);
}

void torches(QPainter& painter, const QRectF& rect, double time, bool reducedMotion) {
  const QPointF points[4] = {rect.topLeft() + QPointF(10, 10), rect.topRight() + QPointF(-10, 10),
                             rect.bottomLeft() + QPointF(10, -10), rect.bottomRight() + QPointF(-10, -10)};
  for (int i = 0; i < 4; ++i) {
    const auto [o, s] = reducedMotion ? std::pair{1.0, 1.0} : nimbarTorchFrame(time, 0.9 + 0.17 * i, 0.3 * i);
    painter.save();
    // Multiplied into the opacity already set, because setOpacity replaces it and a faded zone
    // would get full-strength torches. The save and restore keep the factor from building up over
    // the four torches.
    painter.setOpacity(painter.opacity() * o);
    auto square = [&](double side) { return QRectF(points[i] - QPointF(side / 2, side / 2), QSizeF(side, side)); };
    auto glow = [&](double side, double radius, const QColor& color) {
      const QRectF r = square(side);
      // The scale changes the square from frame to frame, so its side is part of the shadow's key.
      nimbarShadow(painter, r, radius, color, QStringLiteral("torch|%1").arg(side, 0, 'f', 2),
                   [r](QPainter& p) { p.fillRect(r, Qt::black); });
    };
    glow(24 * s, 13 * s, nimbarRGBA(255, 60, 20, 0.22));
    glow(12 * s, 5 * s, nimbarRGBA(255, 110, 40, 0.55));
    painter.fillRect(square(8 * s), nimbarHex("#FF6A2A"));
    painter.fillRect(square(4 * s), nimbarHex("#FFD27A"));
    painter.restore();
  }
}

// Seven columns by six rows of 2-point cells make 14 x 12 points. The 7 in the origin centres that
// width and the box repeats the size, so a change to the rows needs both adjusted.
void skull(QPainter& painter, const QRectF& rect) {
  static const QStringList rows = {".#####.", "#######", "#.#.#.#", "#######", ".##.##.", ".#.#.#."};
  const QPointF origin(rect.center().x() - 7, rect.top() + 6);
  const QHash<QString, QColor> palette = {{"#", nimbarHex("#FF8A6A")}};
  QColor shadow = nimbarHex("#FF8A6A");
  shadow.setAlphaF(0.35f);
  const QRectF box(origin, QSizeF(14, 12));
  nimbarShadow(painter, box, 1, shadow, "skull",
               [&](QPainter& p) { drawPixels(p, rows, palette, origin, 2); });
  drawPixels(painter, rows, palette, origin, 2);
}

// The overdue zone's inner frame, glowing pool and rings, on the plate.
void dungeonFloor(QPainter& painter, const QPainterPath& plate, const QRectF& rect, const QColor& border) {
  const double w = rect.width(), h = rect.height();
  const QPointF mid = rect.center();
  {
    painter.save();
    painter.setClipPath(plate, Qt::IntersectClip);
    painter.setPen(QPen(border, 1));
    painter.setBrush(Qt::NoBrush);
    // A 1-point pen centred 5.5 points in covers the band from 5 to 6 points inside the edge.
    painter.drawRect(rect.adjusted(5.5, 5.5, -5.5, -5.5));
    const QRectF e(mid.x() - 0.31 * w, mid.y() - 0.39 * h, 0.62 * w, 0.78 * h);
    QPainterPath pool;
    pool.addEllipse(e.adjusted(2, 2, -2, -2));
    // A large rectangle with the ellipse cut out by the odd-even rule. Its shadow spills into the
    // hole, and the clip to the pool keeps just that part, which gives a glow running inwards from
    // the rim.
    QPainterPath frame;
    frame.setFillRule(Qt::OddEvenFill);
    frame.addRect(e.adjusted(-60, -60, 60, 60));
    frame.addEllipse(e.adjusted(2, 2, -2, -2));
    painter.save();
    painter.setClipPath(pool, Qt::IntersectClip);
    nimbarShadow(painter, frame.boundingRect(), 15, nimbarRGBA(255, 50, 30, 0.18), "pool|" + sizeKey(e),
                 [frame](QPainter& p) { p.fillPath(frame, Qt::black); });
    painter.restore();
    QPen rim(nimbarRGBA(255, 90, 60, 0.32), 2, Qt::CustomDashLine, Qt::FlatCap, Qt::MiterJoin);
    rim.setDashPattern({3, 2});  // 6 and 4 points at width 2
    painter.setPen(rim);
    // Inset by half the pen's width of 2, so the dashes fill the band between the ellipse's edge
    // and the pool, which starts 2 points in.
    painter.drawEllipse(e.adjusted(1, 1, -1, -1));
    painter.setPen(QPen(nimbarRGBA(255, 120, 80, 0.22), 1));
    painter.drawEllipse(QRectF(mid.x() - 0.2 * w, mid.y() - 0.25 * h, 0.4 * w, 0.5 * h).adjusted(0.5, 0.5, -0.5, -0.5));
    painter.restore();
  }
}

void title(QPainter& painter, int k, const QRectF& rect, const NimbarMapZoneStyle& style, bool active) {
  const QString text = k == 0 ? LQ("今日任务", "TODAY") : k == 1 ? LQ("本周计划", "THIS WEEK") : QStringLiteral("DUE");
  const QFont font = k == 2 ? nimbarDidotFont(18) : nimbarSongFont(15);
  const double tracking = k == 2 ? 8 : 3;
  // The text's bottom sits 8 points above the zone's bottom edge.
  const QPointF at(rect.left() + 12, rect.bottom() - 8 - QFontMetricsF(font).descent());
  if (k == 2 || active) {
    // The metrics know nothing of the tracking, so the box is widened by it once per character:
    // "DUE" at 8 points adds 24.
    const QRectF box = QFontMetricsF(font).boundingRect(text).translated(at).adjusted(0, 0, tracking * text.size(), 0);
    nimbarShadow(painter, box, 4, style.halo, "title|" + text + "|" + QString::number(k), [&](QPainter& p) {
      nimbarTrackedText(p, text, font, tracking, at, Qt::black);
    });
  }
  nimbarTrackedText(painter, text, font, tracking, at, style.label);
}

}  // namespace

QPainterPath nimbarZonePlate(const QRectF& rect) {
  QPainterPath plate;
  plate.addRoundedRect(rect, 4, 4);
  return plate;
}

QFont nimbarSongFont(double points) { return serifFont({"AR PL UMing CN", "AR PL UMing TW", "AR PL UMing"}, points); }
QFont nimbarDidotFont(double points) { return serifFont({"GFS Didot"}, points); }

void nimbarTrackedText(QPainter& painter, const QString& text, const QFont& font, double tracking, QPointF at,
                       const QColor& color) {
  // The spacing is set on a copy, as a fixed distance and not a percentage of the letter's width.
  QFont f = font;
  f.setLetterSpacing(QFont::AbsoluteSpacing, tracking);
  painter.save();
  painter.setFont(f);
  painter.setPen(color);
  painter.drawText(at, text);
  painter.restore();
}

void drawNimbarZone(QPainter& painter, int k, const QRectF& rect, const NimbarMapZoneStyle& style, bool active,
                    double time, bool reducedMotion) {
  const QPainterPath plate = nimbarZonePlate(rect);
  const QColor border = style.borderColor(active);
  if (active || k == 2) {
    painter.save();
    // The odd-even ring leaves the plate's area out of the clip, so the halo falls just outside it
    // and can't show through a translucent plate. The 80-point margin leaves room for the blur.
    QPainterPath ring;
    ring.setFillRule(Qt::OddEvenFill);
    ring.addRect(rect.adjusted(-80, -80, 80, 80));
    ring.addPath(plate);
    painter.setClipPath(ring, Qt::IntersectClip);
    nimbarShadow(painter, rect, 12, style.halo, "plate|" + sizeKey(rect),
                 [plate](QPainter& p) { p.fillPath(plate, Qt::black); });
    painter.restore();
  }
  // The plate, its pattern, light, border and (overdue) the frame and pool
  // do not change between frames: painted once per size, look and zoom.
  const QString key = QStringLiteral("zone|%1|%2|%3|%4|%5")
                          .arg(k)
                          .arg(sizeKey(rect))
                          .arg(active)
                          .arg(style.base.rgba(), 0, 16)
                          .arg(style.glow.rgba(), 0, 16);
  nimbarCachedPicture(painter, rect.adjusted(-1, -1, 1, 1), key, [&](QPainter& p) {
    p.save();
    p.setClipPath(plate, Qt::IntersectClip);
    p.fillPath(plate, style.base);
    pattern(p, k, rect);
    innerLight(p, k, rect, plate, style.glow);
    // A 2-point stroke inset by 1 stays inside the plate, and its outer corner radius of 3 + 1
    // matches the plate's 4.
    QPainterPath edge;
    edge.addRoundedRect(rect.adjusted(1, 1, -1, -1), 3, 3);
    p.strokePath(edge, QPen(border, 2));
    p.restore();
    // The clip is gone after the restore; dungeonFloor sets its own.
    if (k == 2) dungeonFloor(p, plate, rect, border);
  });
  if (k == 2) {
    torches(painter, rect, time, reducedMotion);
    skull(painter, rect);
  }
  title(painter, k, rect, style, active);
}

}  // namespace nimbar
