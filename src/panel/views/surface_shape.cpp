/*
 * Computes the look of the panel's body and the places of what travels with it, as plain functions
 * without state. The outline, shadow and hover scale depend on their arguments alone. The slide
 * offsets all derive from nimbarCatPosition(), so header content and tab icons follow the same
 * path as the cat.
 */
#include "panel/views/surface_shape.h"

#include <algorithm>

namespace nimbar {

namespace {

constexpr double kCompactShoulder = 4, kExpandedShoulder = 12;
constexpr double kCompactRadius = 15, kExpandedRadius = 24;
constexpr double kLightRatio = 0.46;
// Control-point factor of a cubic quarter circle.
constexpr double kQuarter = 0.55228475;

}  // namespace

QPainterPath nimbarShapePath(const QRectF& r, double expansion) {
  QPainterPath path;
  const double w = r.width(), h = r.height();
  // The negated comparisons also turn away a width or height that is not a number.
  if (!(w > 0) || !(h > 0)) return path;
  const double t = std::clamp(expansion, 0.0, 1.0);
  // The shoulder is limited first because the corner radius uses what it leaves. A collapsed 246 x
  // 30 body gets min(7.5, 30.75, 4) = 4, then min(26, 119, 15) = 15; the limits keep curves from
  // crossing in a small body.
  const double s = std::min({h * 0.25, w * 0.125, kCompactShoulder + t * (kExpandedShoulder - kCompactShoulder)});
  const double rad = std::min({h - s, (w - 2 * s) * 0.5, kCompactRadius + t * (kExpandedRadius - kCompactRadius)});
  const double k = kQuarter;
  const double x0 = r.left(), x1 = r.right(), y0 = r.top(), y1 = r.bottom();
  path.moveTo(x0, y0);
  path.lineTo(x1, y0);
  path.cubicTo(x1 - s * k, y0, x1 - s, y0 + s - s * k, x1 - s, y0 + s);
  path.lineTo(x1 - s, y1 - rad);
  path.cubicTo(x1 - s, y1 - rad + rad * k, x1 - s - rad + rad * k, y1, x1 - s - rad, y1);
  path.lineTo(x0 + s + rad, y1);
  path.cubicTo(x0 + s + rad - rad * k, y1, x0 + s, y1 - rad + rad * k, x0 + s, y1 - rad);
  path.lineTo(x0 + s, y0 + s);
  path.cubicTo(x0 + s, y0 + s - s * k, x0 + s * k, y0, x0, y0);
  path.closeSubpath();
  return path;
}

NimbarShadowStyle nimbarShadowStyle(bool hovering, bool expanded, bool light) {
  NimbarShadowStyle style;  // at rest: none
  if (expanded) {
    style = {0.7, 6, 0};
  } else if (hovering) {
    style = {0.62, 12, 4};
  }
  if (light) style.opacity *= kLightRatio;
  return style;
}

double nimbarHoverScale(bool hovering, bool open, bool reduceMotion, double scale) {
  return hovering && !open && !reduceMotion ? scale : 1;
}

QPointF nimbarCatPosition(const NimbarShellProgress& m, QPointF c, QPointF e) {
  return m.hover * (e + (c - e) * (1 - m.progress));
}

double nimbarHeaderSlideOffset(const NimbarShellProgress& m, QPointF catCompact, QPointF catExpanded) {
  return nimbarCatPosition(m, catCompact, catExpanded).x() - catExpanded.x();
}

QPointF nimbarTabSlideOffset(const NimbarShellProgress& m, QPointF c, QPointF e, bool inCompactRow) {
  const QPointF p = nimbarCatPosition(m, c, e);
  // The compact row is already scaled, so the hover is divided out and must not be zero. With c =
  // (10, 4), e = (50, 20), progress 0.5 and hover 1.1, p is (33, 13.2) and the row offset (20, 8).
  return inCompactRow ? p / m.hover - c : p - e;
}

NimbarRevealVisual nimbarRevealVisual(bool shown, bool closing, double scale, double exitBlur) {
  return {shown ? 1.0 : 0.0, shown ? 1.0 : scale, closing && !shown ? exitBlur : 0.0};
}

}  // namespace nimbar
