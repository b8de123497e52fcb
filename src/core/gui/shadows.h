#pragma once

#include <QColor>
#include <QRectF>
#include <QString>

#include <functional>

class QPainter;

namespace nimbar {

// A blurred, tinted copy of what `draw` paints (its alpha only), laid under
// the painter's current transform, clip and opacity. `bounds` holds what
// `draw` paints, in the painter's coordinates; `radius` is the blur radius
// in the same coordinates. The blurred piece is cached under `key` (which
// names everything the drawing's shape depends on, relative to `bounds`)
// with the transform's scale and the colour, and laid on the nearest whole
// pixel, so a scene redrawn or panned at the same zoom blurs nothing new.
// The cache holds at most a few hundred pieces.
void nimbarShadow(QPainter& painter, const QRectF& bounds, double radius, const QColor& color, const QString& key,
                  const std::function<void(QPainter&)>& draw);

// A drawing that does not change between frames (a zone's plate, a
// sprite), painted once into a piece under `key` and laid like a shadow's;
// one too large to keep is drawn as it is. (A shadow too large to blur is
// left out.)
void nimbarCachedPicture(QPainter& painter, const QRectF& bounds, const QString& key,
                         const std::function<void(QPainter&)>& draw);

}  // namespace nimbar
