#pragma once

#include "map/map_camera.h"
#include "map/map_palette.h"
#include "map/world_layout.h"

#include <QColor>
#include <QDate>
#include <QSizeF>

#include <optional>
#include <set>
#include <string>

class QPainter;

namespace nimbar {

// Everything one frame of the map scene depends on: the laid-out world and
// the camera, what is selected and turned down, the appearance, whether
// sprites animate, and the frame's time (seconds since 1970) and date.
struct NimbarMapSceneState {
  const NimbarWorldLayout* layout = nullptr;
  QPointF offset;
  double zoom = 1;
  std::optional<std::string> selected;
  std::set<std::string> rejected;
  QColor fg;
  bool light = false;
  bool pixelAnim = true;
  bool reducedMotion = false;
  int ideaCount = 0;
  double time = 0;
  QDate date;
};

// Paints the whole scene into (0, 0, size): background, stripes and frame,
// then through the camera the grid, the month title, the zones, the paths,
// the idea dots, halos, sprites and the selected task's label, then the
// vignettes. Only what falls in view is drawn.
void paintNimbarMapScene(QPainter& painter, QSizeF size, const NimbarMapSceneState& state,
                         const NimbarMapPalette& palette);

// The reticle's four corner brackets around `reticle`, swollen by `breath`.
void paintNimbarReticle(QPainter& painter, const NimbarMapReticle& reticle, double breath, const QColor& color);

// The month title above the world: "十二月 · 第 50 周" / "Dec · Week 50".
QString nimbarMapTitle(QDate date);
// The selected task's label: its first 9 characters, then "…" when longer.
QString nimbarMapLabel(const std::string& title);

// Chinese month numerals 1 to 12.
extern const char* const nimbarMonthNames[12];

}  // namespace nimbar
