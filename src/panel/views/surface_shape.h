#pragma once

#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

namespace nimbar {

// The body's outline for an expansion of 0 (collapsed) to 1 (expanded):
// the top edge spans the frame, concave shoulders lead into the sides and
// the bottom corners are rounded; shoulders and corners grow with the
// expansion. Empty for an empty rectangle.
QPainterPath nimbarShapePath(const QRectF& rect, double expansion);

struct NimbarShadowStyle {
  double opacity = 0;
  double radius = 0;
  double y = 0;
  bool operator==(const NimbarShadowStyle&) const = default;
};

NimbarShadowStyle nimbarShadowStyle(bool hovering, bool expanded, bool light);
double nimbarHoverScale(bool hovering, bool open, bool reduceMotion, double scale);

// The body's expansion progress and hover scale, handed to its content.
struct NimbarShellProgress {
  double progress = 1;
  double hover = 1;
  bool operator==(const NimbarShellProgress&) const = default;
};

// An element shown in both states travels between its compact place C and
// its expanded place E (x from the body's centre, y from its top):
// P = hover × (E + (C − E)(1 − progress)).
QPointF nimbarCatPosition(const NimbarShellProgress& motion, QPointF compact, QPointF expanded);
// How far header content laid out at its expanded place moves with the cat.
double nimbarHeaderSlideOffset(const NimbarShellProgress& motion, QPointF catCompact, QPointF catExpanded);
// How far a tab icon moves from its own laid-out place: in the collapsed
// row (already scaled by the hover) or in the header.
QPointF nimbarTabSlideOffset(const NimbarShellProgress& motion, QPointF compact, QPointF expanded, bool inCompactRow);

struct NimbarRevealVisual {
  double opacity = 1;
  double scale = 1;
  double blur = 0;
  bool operator==(const NimbarRevealVisual&) const = default;
};
NimbarRevealVisual nimbarRevealVisual(bool shown, bool closing, double scale, double exitBlur);

}  // namespace nimbar
