#pragma once

#include <QPainterPath>
#include <QPointF>

#include <vector>

namespace nimbar {

// The height of the wavy water surface at sprite column `x` and `time`,
// in sprite pixels.
double nimbarWaterSurface(double x, double time);

// The wavy water surface over a pixel picture of `columns` pixels of size
// `px`, at `level` pixels from the top: points every quarter pixel from one
// pixel left of the picture to one pixel right of it. Flat when not animated.
std::vector<QPointF> nimbarWaterCurve(double level, int columns, double px, double time, bool animated);

// The water body below that surface, closed one pixel below the picture's
// `rows`.
QPainterPath nimbarWaterPath(double level, int columns, int rows, double px, double time, bool animated);

}  // namespace nimbar
