#pragma once

namespace nimbar {

class NimbarModel;

// The task map's input steps on the model. Scroll and pinch count
// mapDirectInputRevision up first, so the camera follows them at once.

// One scroll step: with `zoomRequested` (Ctrl or Super held) the vertical
// delta zooms, otherwise both deltas pan within the world's bounds. Deltas
// are used as delivered.
void nimbarMapScrollStep(NimbarModel& model, double dx, double dy, bool zoomRequested);
// One pinch event's magnification; 0.0001 or less (or not a number)
// changes nothing. True when it was applied.
bool nimbarMapPinchStep(NimbarModel& model, double magnification);
// The zoom buttons: the zoom times `factor` within the range, the pan
// scaled along.
void nimbarMapZoomBy(NimbarModel& model, double factor);
// The locate button: the task of the running round, else the selection,
// selected (without its steps), the pan back to zero, zoom at least 1.
void nimbarMapLocate(NimbarModel& model);
// An arrow key on the map: with the step chooser open it moves the chosen
// step (down +1, the others -1); otherwise it selects the nearest task in
// direction (dx, dy) (y down).
void nimbarMapArrow(NimbarModel& model, int dx, int dy);

}  // namespace nimbar
