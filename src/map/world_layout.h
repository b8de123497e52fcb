#pragma once

#include "core/snapshot.h"

#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <array>
#include <utility>
#include <vector>

namespace nimbar {

// One task placed on the map: its centre in world points (origin top left,
// y down), its zone (0 today, 1 this week, 2 overdue) and its radius
// (9, 12, 15 or 18 by priority).
struct WorldNode {
  NimbarTask task;
  QPointF point;
  int zone = 0;
  double radius = 9;
};

struct NimbarWorldLayout {
  std::array<QRectF, 3> zones;  // index = zone number
  std::vector<WorldNode> nodes; // zone 0's nodes, then zone 1's, then zone 2's
  std::vector<std::pair<int, int>> connections;  // indices into nodes
  // The union of the three zones.
  QRectF bounds() const;
};

struct NimbarMapZoneTemplate {
  QRectF rect;
  int cols;
};
extern const std::array<NimbarMapZoneTemplate, 3> nimbarMapZones;
constexpr double nimbarMapMinRowHeight = 136.0 / 3.0;

// The node radius of a priority: 3 * clamp(priority, 1, 4) + 6.
double nimbarNodeRadius(int64_t priority);

// Lays the tasks out (sorted by priority, highest first, stable). Each
// zone's packing (grid cells with hash jitter and the nearest-neighbour
// paths) is cached per zone and reused while the zone's ids and radii stay.
NimbarWorldLayout nimbarWorldLayout(const std::vector<NimbarTask>& tasks);
std::vector<WorldNode> worldNodes(const std::vector<NimbarTask>& tasks);

// The drawable world: the zones' union plus a margin, at least 700 x 540.
QSizeF nimbarMapWorldSize(const NimbarWorldLayout& layout);

// How many zones have been packed anew since the process started (the
// cache's misses); tests and the bench read it.
int nimbarPackingCount();

}  // namespace nimbar
