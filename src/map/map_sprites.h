#pragma once

#include <QColor>
#include <QPointF>

class QPainter;

namespace nimbar {

// The three task figures, centred on a node. `color` is the task's colour,
// `light` the light appearance.

// A flag on a mound, always 27 x 30 points, 4 points above the centre.
void drawNimbarDone(QPainter& painter, QPointF center, const QColor& color, bool light);
// The overdue monster, 11 x 12 pixels of max(round(diameter * 1.15 / 11), 2)
// points; `frame` 0 or 1.
void drawNimbarBoss(QPainter& painter, QPointF center, double diameter, const QColor& color, bool light, int frame);
// A glowing star of 2-point cells with a ragged rim decided by `seed`.
void drawNimbarStar(QPainter& painter, QPointF center, double diameter, const QColor& color, bool light, int seed);

// The star's number of cells across (odd, at least 9) and the boss's
// pixel size, for a node diameter.
int nimbarStarCells(double diameter);
double nimbarBossPixel(double diameter);

}  // namespace nimbar
