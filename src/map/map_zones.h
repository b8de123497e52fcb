#pragma once

#include "map/map_palette.h"

#include <QFont>
#include <QPainterPath>
#include <QRectF>

class QPainter;

namespace nimbar {

// One zone in world coordinates (the painter already carries the camera):
// the glow outside it when `active` or overdue, the plate with its pattern,
// inner light and border, the overdue zone's dungeon (frame, pool, torches,
// skull), then the title. Torches hold still under `reducedMotion`.
void drawNimbarZone(QPainter& painter, int k, const QRectF& rect, const NimbarMapZoneStyle& style, bool active,
                    double time, bool reducedMotion);

// The plate's outline: the zone's rectangle with 4-point round corners.
QPainterPath nimbarZonePlate(const QRectF& rect);

// The fonts of the map's titles: a bold Song face for the map and its zones
// (AR PL UMing where installed) and a bold Didot face for "DUE" (GFS Didot),
// each else DejaVu Serif Bold.
QFont nimbarSongFont(double points);
QFont nimbarDidotFont(double points);

// Text drawn with its baseline's leading end at `at`, `tracking` points
// between letters.
void nimbarTrackedText(QPainter& painter, const QString& text, const QFont& font, double tracking, QPointF at,
                       const QColor& color);

}  // namespace nimbar
