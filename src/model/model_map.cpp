/*
 * Applies map input to the model's zoom, pan, selection and chosen step, leaving the camera
 * arithmetic and the search for nodes to the functions it calls.
 */
#include "model/model_map.h"

#include "map/map_camera.h"
#include "map/world_layout.h"
#include "model/nimbar_model.h"

#include <algorithm>
#include <cmath>

namespace nimbar {

void nimbarMapScrollStep(NimbarModel& model, double dx, double dy, bool zoomRequested) {
  ++model.mapDirectInputRevision;
  if (zoomRequested)
    model.zoom = nimbarMapWheelZoom(*model.zoom, dy);
  else
    model.pan = nimbarMapPan(*model.pan, dx, dy, nimbarWorldLayout(model.snapshot->tasks).bounds(), *model.zoom);
}

bool nimbarMapPinchStep(NimbarModel& model, double magnification) {
  // Tested before the revision goes up, so a rejected event does not count as direct input. The
  // sign plays no part: -0.05 passes, 0.0001 does not.
  if (!std::isfinite(magnification) || std::abs(magnification) <= 0.0001) return false;
  ++model.mapDirectInputRevision;
  model.zoom = nimbarMapPinchZoom(*model.zoom, magnification);
  return true;
}

void nimbarMapZoomBy(NimbarModel& model, double factor) {
  // Calls the overload that takes zoom and pan, not itself. Both results come from the old pair,
  // before either is stored.
  const auto [zoom, pan] = nimbarMapZoomBy(*model.zoom, *model.pan, factor);
  model.zoom = zoom;
  model.pan = pan;
}

void nimbarMapLocate(NimbarModel& model) {
  std::optional<std::string> id;
  if (const auto* active = model.activeTask())
    id = active->id;
  else
    id = *model.selected;
  if (!id) return;
  if (*model.selected != id) model.select(*id, false);
  model.pan = QSizeF(0, 0);
  // A zoom of 0.6 becomes 1, while 2.5 stays.
  model.zoom = std::max(*model.zoom, 1.0);
}

void nimbarMapArrow(NimbarModel& model, int dx, int dy) {
  if (*model.entry) {
    const auto* task = model.current();
    const std::int64_t last = task && !task->steps.empty() ? std::int64_t(task->steps.size()) - 1 : 0;
    // A horizontal arrow has dy 0 and so steps back, like the up arrow. With three steps the index
    // stays within 0 to 2; without a task or steps it is 0.
    model.step = std::clamp<std::int64_t>(*model.step + (dy > 0 ? 1 : -1), 0, last);
    return;
  }
  const auto nodes = worldNodes(model.snapshot->tasks);
  const auto* from = nimbarSelectedNode(nodes, *model.selected);
  if (!from) return;
  if (const auto* next = nimbarMapNeighbour(nodes, *from, dx, dy)) model.select(next->task.id, false);
}

}  // namespace nimbar
