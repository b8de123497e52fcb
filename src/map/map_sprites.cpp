/*
 * Draws the three task figures as square cells around a given point, in shades derived from the
 * task's colour and the light flag. The done and boss figures pass a table of letters and colours
 * to drawPixels; the star works out its own cells from their distance to the centre and from
 * nimbarStarNoise. Only the boss and the star take their size from the diameter.
 */
#include "map/map_sprites.h"

#include "core/gui/pixels.h"
#include "core/gui/sprites.h"
#include "map/map_palette.h"

#include <QPainter>
#include <QPainterPath>

#include <array>
#include <cmath>

namespace nimbar {

namespace {

QColor withAlpha(QColor c, double a) {
  c.setAlphaF(float(a));
  return c;
}

}  // namespace

int nimbarStarCells(double diameter) {
  // Cells are 2 wide, and n | 1 makes their number odd so that one sits on the centre: a diameter
  // of 20 gives 15.5, rounded to 16, then 17.
  const int n = int(std::lround(diameter * 1.55 / 2));
  return std::max(9, n | 1);
}

// A whole cell size of at least 2: a diameter of 40 gives 46 / 11, rounded to 4.
double nimbarBossPixel(double diameter) { return std::max(double(std::lround(diameter * 1.15 / 11)), 2.0); }

void drawNimbarDone(QPainter& painter, QPointF center, const QColor& color, bool light) {
  const QHash<QString, QColor> palette = {
      {"p", nimbarHex(light ? "#6E6E73" : "#B0B0BA")},
      {"f", color},
      {"h", light ? nimbarMix(color, nimbarHex("#8E8E93"), 0.5) : nimbarMix(color, nimbarHex("#E2E2EA"), 0.55)},
      {"c", nimbarHex(light ? "#8E8E93" : "#9A9AA8")},
      {"d", nimbarHex(light ? "#636366" : "#62626E")},
  };
  drawPixels(painter, donePixels(), palette, center - QPointF(13.5, 19), 3);
}

void drawNimbarBoss(QPainter& painter, QPointF center, double diameter, const QColor& color, bool light, int frame) {
  const double px = nimbarBossPixel(diameter);
  const QColor black(Qt::black);
  const QHash<QString, QColor> palette = {
      {"h", nimbarHex("#E8D6B0")},
      {"b", light ? nimbarMix(color, black, 0.45) : nimbarMix(color, nimbarHex("#1A0A0A"), 0.55)},
      {"e", nimbarHex("#FF3B2F")},
      {"E", nimbarHex("#FFF1A8")},
      {"t", nimbarHex("#F5F5F7")},
      {"c", light ? nimbarMix(color, black, 0.25) : color},
  };
  // Half of an 11 by 12 cell grid is taken off to centre it on the point.
  drawPixels(painter, bossPixels(frame), palette, center - QPointF(px * 11 / 2, px * 12 / 2), px);
}

void drawNimbarStar(QPainter& painter, QPointF center, double diameter, const QColor& color, bool light, int seed) {
  const int n = nimbarStarCells(diameter);
  const QPointF o = center - QPointF(n, n);
  const double m = (n - 1) / 2.0, r = n / 2.0;
  std::array<QPainterPath, 5> paths;  // core, inner, body, rim, outer
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      const double u = std::hypot(i - m, j - m) / r;
      if (u > 1) continue;
      // Below 0.56 of the radius a cell is filled whatever the seed. Beyond that its chance falls
      // from 1 towards 0 at the edge, about 0.40 at u = 0.75, so a new seed changes only the rim.
      // A cell joins just one path, so the translucent rings do not stack.
      int which;
      if (u < 0.22)
        which = 0;
      else if (u < 0.38)
        which = 1;
      else if (u < 0.56)
        which = 2;
      else if (nimbarStarNoise(i, j, seed) < std::pow(1 - (u - 0.56) / 0.44, 1.6))
        which = u < 0.75 ? 3 : 4;
      else
        continue;
      paths[which].addRect(QRectF(o.x() + 2 * i, o.y() + 2 * j, 2, 2));
    }
  const QColor black(Qt::black), white(Qt::white);
  const std::array<QColor, 5> fills =
      light ? std::array<QColor, 5>{nimbarMix(color, black, 0.3), nimbarMix(color, black, 0.3), color,
                                    withAlpha(color, 0.85), withAlpha(nimbarMix(color, white, 0.25), 0.5)}
            : std::array<QColor, 5>{white, nimbarMix(color, white, 0.55), nimbarMix(color, white, 0.12),
                                    withAlpha(nimbarMix(color, white, 0.12), 0.85), withAlpha(color, 0.5)};
  for (int k = 0; k < 5; ++k) painter.fillPath(paths[k], fills[k]);
}

}  // namespace nimbar
