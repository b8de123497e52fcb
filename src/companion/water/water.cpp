/*
 * Computes an animated water surface as points and as a closed, fillable path; the path takes its
 * upper edge from the curve.
 */
#include "companion/water/water.h"

#include <cmath>

namespace nimbar {

double nimbarWaterSurface(double x, double time) {
  // The two waves run in opposite directions and together stay within 0.47 of the level.
  return 0.3 * std::sin(2 * time - 0.9 * x) + 0.17 * std::sin(0.55 * x + 1.3 * time);
}

std::vector<QPointF> nimbarWaterCurve(double level, int columns, double px, double time, bool animated) {
  std::vector<QPointF> points;
  // 16 columns give 73 points, from x = -1 to x = 17.
  for (int quarter = -4; quarter <= (columns + 1) * 4; ++quarter) {
    const double x = quarter / 4.0;
    const double wave = animated ? nimbarWaterSurface(x, time) : 0;
    points.emplace_back(px * x, px * (level + wave));
  }
  return points;
}

QPainterPath nimbarWaterPath(double level, int columns, int rows, double px, double time, bool animated) {
  QPainterPath path(QPointF(-px, (rows + 1) * px));
  for (const QPointF& point : nimbarWaterCurve(level, columns, px, time, animated)) path.lineTo(point);
  path.lineTo((columns + 1) * px, (rows + 1) * px);
  path.closeSubpath();
  return path;
}

}  // namespace nimbar
