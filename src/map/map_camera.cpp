/*
 * Works out where the map's view looks and how zoom, pan and arrow keys change that.
 * nimbarMapCameraTarget turns the selection, zoom and pan into a camera, in which a world point p
 * appears at offset + p * zoom. Two cameras can then be blended by a progress value such as the
 * easing curve gives. The functions keep no state of their own.
 */
#include "map/map_camera.h"

#include <algorithm>
#include <cmath>

namespace nimbar {

namespace {

// One coordinate of the curve at parameter s. The end points 0 and 1 are built in, so just the two
// control values are passed.
double bezier(double s, double a, double b) {
  const double r = 1 - s;
  return 3 * s * r * r * a + 3 * s * s * r * b + s * s * s;
}

double clampZoom(double zoom) { return std::clamp(zoom, nimbarMapMinZoom, nimbarMapMaxZoom); }

}  // namespace

NimbarMapReticle NimbarMapReticle::interpolated(const NimbarMapReticle& to, double position, double size) const {
  return {center + (to.center - center) * position, halfSize + (to.halfSize - halfSize) * size};
}

NimbarMapCamera NimbarMapCamera::interpolated(const NimbarMapCamera& to, double progress,
                                              std::optional<double> sizeProgress) const {
  NimbarMapCamera c;
  c.offset = offset + (to.offset - offset) * progress;
  c.zoom = zoom + progress * (to.zoom - zoom);
  // With a reticle on one side only there is nothing to blend, so the target's state applies from
  // the first step.
  if (!reticle || !to.reticle)
    c.reticle = to.reticle;
  else
    c.reticle = reticle->interpolated(*to.reticle, progress, sizeProgress.value_or(progress));
  return c;
}

double nimbarMapCameraProgress(double t, double x1, double y1, double x2, double y2) {
  t = std::clamp(t, 0.0, 1.0);
  if (t == 0 || t == 1) return t;
  // The curve yields x and y for a parameter, so the parameter whose x equals t is searched by
  // halving; this needs x to rise steadily, as it does with x1 and x2 in 0...1. With the default
  // points, parameter 0.5 gives x = 0.275 and y = 0.8: after 27.5 % of the time, 80 % of the way
  // is done.
  double lo = 0, hi = 1;
  for (int i = 0; i < 24; ++i) {
    const double mid = (lo + hi) / 2;
    if (bezier(mid, x1, x2) < t)
      lo = mid;
    else
      hi = mid;
  }
  return bezier((lo + hi) / 2, y1, y2);
}

QSizeF nimbarMapPan(QSizeF offset, double dx, double dy, const QRectF& bounds, double zoom) {
  if (!std::isfinite(dx) || !std::isfinite(dy) || !std::isfinite(zoom)) return offset;
  // Bounds that end at 500 still count as 700, so at zoom 2 the pan may reach 1400 either way.
  const double limitX = zoom * std::max(bounds.right(), 700.0);
  const double limitY = zoom * std::max(bounds.bottom(), 700.0);
  return {std::max(std::min(offset.width() + dx, limitX), -limitX),
          std::max(std::min(offset.height() + dy, limitY), -limitY)};
}

double nimbarMapPinchZoom(double zoom, double magnification) {
  if (!std::isfinite(magnification)) return zoom;
  return clampZoom(zoom * std::max(magnification + 1, 0.1));
}

double nimbarMapWheelZoom(double zoom, double deltaY) {
  if (!std::isfinite(deltaY)) return zoom;
  // The exponential makes equal steps up and down cancel out, as long as the range does not cut
  // one off.
  return clampZoom(zoom * std::exp(deltaY * 0.012));
}

std::pair<double, QSizeF> nimbarMapZoomBy(double zoom, QSizeF pan, double factor) {
  const double next = clampZoom(factor * zoom);
  // The pan follows the zoom change really applied, not the factor: from 2.0 by 1.5 the zoom stops
  // at 2.6, and the pan grows by 1.3.
  return {next, pan * (next / zoom)};
}

const WorldNode* nimbarSelectedNode(const std::vector<WorldNode>& nodes, const std::optional<std::string>& selected) {
  if (!selected) return nullptr;
  for (const auto& n : nodes)
    if (n.task.id == *selected) return &n;
  return nullptr;
}

NimbarMapCamera nimbarMapCameraTarget(const NimbarMapAim& aim) {
  const auto* node = nimbarSelectedNode(aim.layout->nodes, aim.selected);
  // Without a selected node the first zone is shown, so the layout must be set and have at least
  // one zone.
  const QRectF zoneRect = aim.layout->zones[node ? node->zone : 0];
  const QPointF focus = node ? node->point : zoneRect.center();
  QPointF target = aim.entry || aim.zoom > 1.3 ? focus : (focus + zoneRect.center()) / 2;
  const double w = aim.view.width(), h = aim.view.height();
  // The farthest the focus may lie from the view's centre, in world units, to stay 40 points
  // inside the edge: a width of 800 at zoom 2 allows (400 - 40) / 2 = 180. Views under 80 points
  // get 0, which centres the focus. The user's pan is added afterwards and is not limited by this.
  const double halfW = std::max(0.0, (w / 2 - 40) / aim.zoom);
  const double halfH = std::max(0.0, (h / 2 - 40) / aim.zoom);
  target.setX(std::clamp(target.x(), focus.x() - halfW, focus.x() + halfW));
  target.setY(std::clamp(target.y(), focus.y() - halfH, focus.y() + halfH));
  NimbarMapCamera camera;
  camera.offset = QPointF(w / 2 - target.x() * aim.zoom + aim.pan.width(), h / 2 - target.y() * aim.zoom + aim.pan.height());
  camera.zoom = aim.zoom;
  if (node)
    camera.reticle = NimbarMapReticle{camera.offset + node->point * aim.zoom, node->radius * aim.zoom + 11};
  else
    camera.reticle = NimbarMapReticle{QPointF(w / 2 + aim.pan.width(), h / 2 + aim.pan.height()), 20};
  return camera;
}

const WorldNode* nimbarMapNeighbour(const std::vector<WorldNode>& nodes, const WorldNode& from, int dx, int dy) {
  const WorldNode* best = nullptr;
  double bestScore = INFINITY;
  for (const auto& n : nodes) {
    // The id is compared too, so a copy of the node from another list is also recognised as the
    // starting one.
    if (&n == &from || n.task.id == from.task.id) continue;
    const double ox = n.point.x() - from.point.x(), oy = n.point.y() - from.point.y();
    const double along = dx * ox + dy * oy;
    const double across = std::abs(dy * ox - dx * oy);
    if (along <= 4) continue;
    // A lower score wins: a node 100 ahead in line scores 100, one 50 ahead and 30 aside scores 50
    // + 66 = 116. On a tie the earlier listed node stays.
    const double score = along + 2.2 * across;
    if (score < bestScore) {
      bestScore = score;
      best = &n;
    }
  }
  return best;
}

}  // namespace nimbar
