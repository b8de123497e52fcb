/*
 * Turns a task list into map positions and paths: the tasks are sorted by priority, split into
 * three zones, placed in each zone's grid and joined by edges. A point depends on the task's id,
 * its slot and the grid, so the same list gives the same map. Packings are kept in zone-local
 * coordinates in one process-wide cache with an entry per zone, and nimbarWorldLayout adds the
 * origins. The cache has no lock, so layouts must not run on two threads at once.
 */
#include "map/world_layout.h"

#include "core/gui/pixels.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <set>
#include <string>

namespace nimbar {

// Packing reads the sizes and column counts from here, while nimbarWorldLayout holds the origins
// again in its own list. Moving a zone means changing both.
const std::array<NimbarMapZoneTemplate, 3> nimbarMapZones = {{
    {QRectF(30, 36, 360, 290), 3},
    {QRectF(440, 160, 236, 310), 2},
    {QRectF(70, 370, 290, 140), 3},
}};

namespace {

// One task's part in a cached packing. Lists of keys are compared in order, so the same ids in
// another order count as a change; the slot decides the cell.
struct PackingKey {
  std::string id;
  double radius;
  bool operator==(const PackingKey&) const = default;
};

// Points are relative to the zone's top left corner, and edges index into points.
struct PackedRegion {
  std::vector<QPointF> points;
  std::vector<std::pair<int, int>> edges;
  QSizeF size;
};

struct PackingCache {
  std::array<std::vector<PackingKey>, 3> keys;
  std::array<std::optional<PackedRegion>, 3> regions;
  int packed = 0;
};

PackingCache& packingCache() {
  static PackingCache cache;
  return cache;
}

// Overdue wins over today, and an unset overdue counts as false.
int zoneOf(const NimbarTask& task) {
  if (task.overdue.value_or(false)) return 2;
  return task.today ? 0 : 1;
}

// With three columns of 120 points, k = 4 is row 1, column 1: x starts at 180, moves 21.6 right
// for the odd row and then up to 18 either way by the hash.
QPointF cellPoint(const std::string& id, int k, int cols, double cellWidth, double rowHeight) {
  const int row = k / cols;
  const int col = k - cols * row;
  const uint32_t h = hash(std::string_view(id));
  const double jx = double(h % 13) / 12.0 - 0.5;
  // The shift is signed and the remainder keeps the sign, so q runs from -12 to 12 and jy from
  // -1.5 to 0.5. A point can sit 37.5% of a row above its cell's middle but at most 12.5% below.
  const int32_t q = (static_cast<int32_t>(h) >> 4) % 13;
  const double jy = double(q) / 12.0 - 0.5;
  const double shift = row % 2 == 1 ? 0.18 : -0.06;
  return {cellWidth * (col + 0.5) + cellWidth * shift + cellWidth * jx * 0.3,
          rowHeight * (row + 0.5) + rowHeight * jy * 0.25};
}

// Each point joins its two nearest others; each unordered pair once.
std::vector<std::pair<int, int>> nearestEdges(const std::vector<QPointF>& points) {
  const int n = int(points.size());
  std::vector<std::pair<int, int>> edges;
  std::set<std::pair<int, int>> seen;
  for (int c = 0; c < n; ++c) {
    // An index of -1 marks a neighbour not found, as with one or two points. Pairs compare by
    // distance and then index, so the lower index wins a tie.
    std::array<std::pair<double, int>, 2> best{{{INFINITY, -1}, {INFINITY, -1}}};
    for (int e = 0; e < n; ++e) {
      if (e == c) continue;
      const double d = std::hypot(points[c].x() - points[e].x(), points[c].y() - points[e].y());
      const std::pair<double, int> candidate{d, e};
      if (candidate < best[0]) {
        best[1] = best[0];
        best[0] = candidate;
      } else if (candidate < best[1]) {
        best[1] = candidate;
      }
    }
    for (const auto& [d, e] : best) {
      if (e < 0) continue;
      if (seen.insert({std::min(c, e), std::max(c, e)}).second) edges.emplace_back(c, e);
    }
  }
  return edges;
}

PackedRegion packRegion(const std::vector<const NimbarTask*>& tasks, int zone) {
  const auto& [rect, cols] = nimbarMapZones[zone];
  const int n = int(tasks.size());
  // Rounded up, so 7 tasks in 3 columns take 3 rows. An empty zone still counts one row, which
  // keeps the division below from being by zero.
  const int rows = std::max(1, (n + cols - 1) / cols);
  // Six rows just fill zone 0, as (290 - 18) / 6 is the minimum height. A seventh makes the zone
  // grow to 7 * 45.33 + 18 = 335.33.
  const double rowHeight = std::max(nimbarMapMinRowHeight, (rect.height() - 18) / rows);
  const double cellWidth = rect.width() / cols;
  PackedRegion region;
  region.size = QSizeF(rect.width(), std::max(rect.height(), rowHeight * rows + 18));
  for (int k = 0; k < n; ++k) region.points.push_back(cellPoint(tasks[k]->id, k, cols, cellWidth, rowHeight));
  region.edges = nearestEdges(region.points);
  return region;
}

// The reference points into the cache, and its contents change when the zone is next packed.
const PackedRegion& regionFor(const std::vector<const NimbarTask*>& tasks, int zone) {
  auto& cache = packingCache();
  std::vector<PackingKey> keys;
  keys.reserve(tasks.size());
  for (const auto* t : tasks) keys.push_back({t->id, nimbarNodeRadius(t->priority)});
  if (!cache.regions[zone] || cache.keys[zone] != keys) {
    cache.regions[zone] = packRegion(tasks, zone);
    cache.keys[zone] = std::move(keys);
    ++cache.packed;
  }
  return *cache.regions[zone];
}

// The closest pair between zone 0's nodes and zone t's; the first of equally
// close pairs wins.
std::optional<std::pair<int, int>> closestLink(const NimbarWorldLayout& layout, int from0, int end0, int fromT,
                                               int endT) {
  // Stays empty when either range is empty, so an empty zone gets no link.
  std::optional<std::pair<int, int>> best;
  double bestDistance = INFINITY;
  for (int p = from0; p < end0; ++p)
    for (int q = fromT; q < endT; ++q) {
      const QPointF d = layout.nodes[p].point - layout.nodes[q].point;
      const double distance = std::hypot(d.x(), d.y());
      if (distance < bestDistance) {
        bestDistance = distance;
        best = {p, q};
      }
    }
  return best;
}

}  // namespace

double nimbarNodeRadius(int64_t priority) { return 3.0 * double(std::clamp<int64_t>(priority, 1, 4)) + 6.0; }

QRectF NimbarWorldLayout::bounds() const {
  QRectF u;
  for (const auto& z : zones) u = u.isNull() ? z : u.united(z);
  return u;
}

NimbarWorldLayout nimbarWorldLayout(const std::vector<NimbarTask>& tasks) {
  std::vector<int> order(tasks.size());
  std::iota(order.begin(), order.end(), 0);
  // Equal priorities keep their incoming order, so ties don't shuffle the slots.
  std::stable_sort(order.begin(), order.end(),
                   [&](int a, int b) { return tasks[a].priority > tasks[b].priority; });
  std::array<std::vector<const NimbarTask*>, 3> zoneTasks;
  for (int i : order) zoneTasks[zoneOf(tasks[i])].push_back(&tasks[i]);

  NimbarWorldLayout layout;
  std::array<const PackedRegion*, 3> regions{};
  for (int z = 0; z < 3; ++z) regions[z] = &regionFor(zoneTasks[z], z);
  // Zone 2 moves down as zone 0 grows: a height of 290 gives 36 + 290 + 44 = 370, and 335.33 gives
  // 415.33.
  const std::array<QPointF, 3> origins = {
      QPointF(30, 36), QPointF(440, 160), QPointF(70, std::max(370.0, 36 + regions[0]->size.height() + 44))};
  // Zone z owns the nodes from starts[z] up to, but not including, starts[z + 1].
  std::array<int, 4> starts{};
  for (int z = 0; z < 3; ++z) {
    layout.zones[z] = QRectF(origins[z], regions[z]->size);
    starts[z] = int(layout.nodes.size());
    for (size_t j = 0; j < zoneTasks[z].size(); ++j) {
      const auto& task = *zoneTasks[z][j];
      layout.nodes.push_back({task, origins[z] + regions[z]->points[j], z, nimbarNodeRadius(task.priority)});
    }
  }
  starts[3] = int(layout.nodes.size());
  for (int z = 0; z < 3; ++z)
    for (const auto& [a, b] : regions[z]->edges) layout.connections.emplace_back(starts[z] + a, starts[z] + b);
  for (int t : {1, 2})
    if (auto link = closestLink(layout, starts[0], starts[1], starts[t], starts[t + 1]))
      layout.connections.push_back(*link);
  return layout;
}

std::vector<WorldNode> worldNodes(const std::vector<NimbarTask>& tasks) { return nimbarWorldLayout(tasks).nodes; }

QSizeF nimbarMapWorldSize(const NimbarWorldLayout& layout) {
  QRectF u = layout.bounds();
  // The templates' own right and bottom edges, used when no zone has a size; with the margins they
  // give 700 x 540.
  if (u.isNull()) u = QRectF(0, 0, 676, 510);
  return {std::max(u.right() + 24, 700.0), std::max(u.bottom() + 30, 540.0)};
}

int nimbarPackingCount() { return packingCache().packed; }

}  // namespace nimbar
