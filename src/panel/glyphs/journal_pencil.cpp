#include "panel/glyphs/journal_pencil.h"

#include <QPainterPath>
#include <QPointF>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace nimbar {

namespace {

struct Corner {
  double u;  // across the upright pencil, axis at 8.5
  double v;  // along it, cap up
  double radius;  // in icon points
};

// The upright pencil's frame turned so the tip points to the lower left.
QPointF iconPoint(const Corner& c) { return {(c.u + c.v) * 0.75, (c.u - c.v) * 0.75}; }

QPointF unit(QPointF v) {
  const double length = std::hypot(v.x(), v.y());
  return length > 0 ? v / length : QPointF();
}

// Degrees counter-clockwise on screen from the circle's 3 o'clock, as
// QPainterPath::arcTo counts them.
double screenAngle(QPointF centre, QPointF p) {
  return std::atan2(centre.y() - p.y(), p.x() - centre.x()) * 180 / std::numbers::pi;
}

// The edge towards `corner` and the rounding of the corner: a circle of
// `radius` tangent to the lines before -> corner and corner -> next.
void addTangentArc(QPainterPath& path, QPointF before, QPointF corner, QPointF next, double radius) {
  const QPointF d1 = unit(before - corner);
  const QPointF d2 = unit(next - corner);
  const double half = std::acos(std::clamp(QPointF::dotProduct(d1, d2), -1.0, 1.0)) / 2;
  if (radius <= 0 || half <= 0 || std::abs(half - std::numbers::pi / 2) < 1e-9) {
    path.lineTo(corner);
    return;
  }
  const double along = radius / std::tan(half);
  const QPointF start = corner + d1 * along;
  const QPointF end = corner + d2 * along;
  const QPointF centre = corner + unit(d1 + d2) * (radius / std::sin(half));
  const double startAngle = screenAngle(centre, start);
  double sweep = screenAngle(centre, end) - startAngle;
  if (sweep > 180) sweep -= 360;
  if (sweep < -180) sweep += 360;
  path.arcTo(QRectF(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius), startAngle, sweep);
}

void addRoundedPolygon(QPainterPath& path, const std::vector<Corner>& corners) {
  std::vector<QPointF> points;
  for (const Corner& c : corners) points.push_back(iconPoint(c));
  const size_t n = points.size();
  path.moveTo((points[n - 1] + points[0]) / 2);
  for (size_t i = 0; i < n; ++i) {
    const QPointF before = points[(i + n - 1) % n];
    addTangentArc(path, before, points[i], points[(i + 1) % n], corners[i].radius);
  }
  path.closeSubpath();
}

std::vector<Corner> bodySegment(double left, double right) {
  constexpr double r = 0.375;
  return {{left, 1.1, r}, {right, 1.1, r}, {right, -3.6, r}, {left, -3.6, r}};
}

QPainterPath buildPencil() {
  constexpr double r = 0.375;
  QPainterPath path;
  path.setFillRule(Qt::WindingFill);
  addRoundedPolygon(path, bodySegment(4.5, 6.6));
  addRoundedPolygon(path, bodySegment(7.4, 9.6));
  addRoundedPolygon(path, bodySegment(10.4, 12.5));
  addRoundedPolygon(path, {{4.5, 4.5, 0.9}, {12.5, 4.5, 0.9}, {12.5, 1.9, r}, {4.5, 1.9, r}});
  addRoundedPolygon(path, {{513.0 / 98, -4.5, r}, {1153.0 / 98, -4.5, r}, {8.5, -8.5, r}});
  return path;
}

}  // namespace

const QPainterPath& nimbarJournalPencilPath() {
  static const QPainterPath path = buildPencil();
  return path;
}

}  // namespace nimbar
