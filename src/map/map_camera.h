#pragma once

#include "map/world_layout.h"

#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <optional>
#include <string>

namespace nimbar {

// The ring of corner brackets around the selected node, in view points.
struct NimbarMapReticle {
  QPointF center;
  double halfSize = 20;
  bool operator==(const NimbarMapReticle&) const = default;
  NimbarMapReticle interpolated(const NimbarMapReticle& to, double position, double size) const;
};

// Where the world origin lands in the view, the zoom, and the reticle.
struct NimbarMapCamera {
  QPointF offset;
  double zoom = 1;
  std::optional<NimbarMapReticle> reticle;
  bool operator==(const NimbarMapCamera&) const = default;
  NimbarMapCamera interpolated(const NimbarMapCamera& to, double progress,
                               std::optional<double> sizeProgress = std::nullopt) const;
};

// The zoom range every input path keeps.
constexpr double nimbarMapMinZoom = 0.5;
constexpr double nimbarMapMaxZoom = 2.6;
// How long a glide and the reticle's pop take, in seconds.
constexpr double nimbarMapGlideSeconds = 0.65;
constexpr double nimbarMapPopSeconds = 0.45;

// The cubic Bezier easing from (0, 0) to (1, 1) with control points
// (x1, y1), (x2, y2), at time fraction t (clamped to 0...1).
double nimbarMapCameraProgress(double t, double x1 = 0.2, double y1 = 0.8, double x2 = 0.2, double y2 = 1);

// The pan after one scroll step, limited to zoom * max(bounds' far edge, 700)
// either way. A delta that is not a finite number changes nothing.
QSizeF nimbarMapPan(QSizeF offset, double dx, double dy, const QRectF& bounds, double zoom);
// The zoom after one pinch event's magnification (factor floored at 0.1).
double nimbarMapPinchZoom(double zoom, double magnification);
// The zoom after one scroll step with Ctrl held: zoom * exp(deltaY * 0.012).
double nimbarMapWheelZoom(double zoom, double deltaY);
// The zoom button's rule: the new zoom within the range, and the pan
// scaled by new / old.
std::pair<double, QSizeF> nimbarMapZoomBy(double zoom, QSizeF pan, double factor);

// What the map wants to show, from the laid-out nodes, the selection, the
// step chooser, the user's zoom and pan and the view's size.
struct NimbarMapAim {
  const NimbarWorldLayout* layout = nullptr;
  std::optional<std::string> selected;
  bool entry = false;
  double zoom = 1;
  QSizeF pan{0, 0};
  QSizeF view{0, 0};
};
NimbarMapCamera nimbarMapCameraTarget(const NimbarMapAim& aim);

// The node of the selected task, or null.
const WorldNode* nimbarSelectedNode(const std::vector<WorldNode>& nodes, const std::optional<std::string>& selected);

// The arrow keys' choice: the nearest node in direction (dx, dy) from the
// selected one, in-line nodes preferred by 2.2; none when nothing qualifies.
const WorldNode* nimbarMapNeighbour(const std::vector<WorldNode>& nodes, const WorldNode& from, int dx, int dy);

}  // namespace nimbar
