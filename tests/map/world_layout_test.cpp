// The map's world: zones, packing with its cache, nodes and paths.
#include "core/gui/pixels.h"
#include "map/world_layout.h"

#include <gtest/gtest.h>

#include <cmath>

namespace nimbar {
namespace {

// The title repeats the id, and overdue stays unset by default, which differs from an explicit
// false in the type though not in the zone it leads to.
NimbarTask task(const std::string& id, int64_t priority = 1, bool today = false, std::optional<bool> overdue = {}) {
  NimbarTask t;
  t.id = id;
  t.title = id;
  t.priority = priority;
  t.today = today;
  t.overdue = overdue;
  return t;
}

// The ids come out in the order of layout.nodes, so comparing the result with a list checks the
// packing order within the zone as well as its members.
std::vector<std::string> ids(const NimbarWorldLayout& layout, int zone) {
  std::vector<std::string> out;
  for (const auto& n : layout.nodes)
    if (n.zone == zone) out.push_back(n.task.id);
  return out;
}

TEST(WorldLayout, AnEmptyWorldHasItsThreeTemplateZonesAndNothingElse) {
  const auto layout = nimbarWorldLayout({});
  EXPECT_EQ(layout.zones[0], QRectF(30, 36, 360, 290));
  EXPECT_EQ(layout.zones[1], QRectF(440, 160, 236, 310));
  EXPECT_EQ(layout.zones[2], QRectF(70, 370, 290, 140));
  EXPECT_TRUE(layout.nodes.empty());
  EXPECT_TRUE(layout.connections.empty());
  // The union of the three rectangles: the right edge is 440 + 236 = 676 and the bottom is 370 +
  // 140 = 510, which gives 646 by 474 from the corner (30, 36). The world then reaches 24 beyond
  // that right edge and 30 below that bottom.
  EXPECT_EQ(layout.bounds(), QRectF(30, 36, 646, 474));
  EXPECT_EQ(nimbarMapWorldSize(layout), QSizeF(700, 540));
}

TEST(WorldLayout, TasksGoToTheirZonesByFlagsAndRadiiFollowPriority) {
  struct Case {
    bool today;
    std::optional<bool> overdue;
    int zone;
  } cases[] = {{false, std::nullopt, 1}, {false, false, 1}, {true, std::nullopt, 0}, {true, true, 2}, {false, true, 2}};
  // Overdue is decided before today: a task with both flags goes to zone 2, while an overdue of
  // false behaves like an unset one.
  for (const auto& c : cases) {
    const auto layout = nimbarWorldLayout({task("a", 1, c.today, c.overdue)});
    ASSERT_EQ(layout.nodes.size(), 1u);
    EXPECT_EQ(layout.nodes[0].zone, c.zone) << c.today;
  }
  // The radius is 9 plus 3 for each priority above 1, with the priority held to 1 through 4.
  // Priority 3 gives 9 + 2 * 3 = 15, and both -3 and 9 end at the limits.
  for (auto [priority, radius] : std::vector<std::pair<int64_t, double>>{{-3, 9}, {0, 9}, {1, 9}, {2, 12}, {3, 15}, {4, 18}, {9, 18}})
    EXPECT_EQ(nimbarNodeRadius(priority), radius) << priority;
}

TEST(WorldLayout, HigherPriorityFirstAndEqualPrioritiesKeepSnapshotOrder) {
  const auto layout = nimbarWorldLayout({task("low", 1), task("b", 3), task("high", 4), task("c", 3)});
  EXPECT_EQ(ids(layout, 1), (std::vector<std::string>{"high", "b", "c", "low"}));
  // Swapping two equal-priority tasks in the snapshot swaps their cells.
  const auto swapped = nimbarWorldLayout({task("low", 1), task("c", 3), task("high", 4), task("b", 3)});
  EXPECT_EQ(ids(swapped, 1), (std::vector<std::string>{"high", "c", "b", "low"}));
}

TEST(WorldLayout, PathsJoinNearestNeighboursOnceAndLinkTheTodayZone) {
  EXPECT_TRUE(nimbarWorldLayout({task("one", 1, true)}).connections.empty());
  // Each node is the other's nearest neighbour, yet the pair must be listed once. The numbers in a
  // connection are indices into layout.nodes.
  const auto two = nimbarWorldLayout({task("a", 1, true), task("b", 1, true)});
  EXPECT_EQ(two.connections, (std::vector<std::pair<int, int>>{{0, 1}}));
  // No today tasks: no links across zones.
  const auto noToday = nimbarWorldLayout({task("w"), task("d", 1, false, true)});
  EXPECT_TRUE(noToday.connections.empty());
  // Today and overdue, this week empty: only the today-overdue link.
  const auto todayDue = nimbarWorldLayout({task("t", 1, true), task("d", 1, false, true)});
  EXPECT_EQ(todayDue.connections, (std::vector<std::pair<int, int>>{{0, 1}}));
  // Every unordered pair at most once.
  std::vector<NimbarTask> many;
  for (int i = 0; i < 12; ++i) many.push_back(task("t" + std::to_string(i), 1, true));
  const auto layout = nimbarWorldLayout(many);
  std::set<std::pair<int, int>> pairs;
  // Ordering each pair makes (a, b) and (b, a) the same key, so insert reports false on a repeat
  // in either direction.
  for (auto [a, b] : layout.connections) EXPECT_TRUE(pairs.insert({std::min(a, b), std::max(a, b)}).second);
}

TEST(WorldLayout, ManyTodayTasksGrowTheZoneAndPushTheOverdueZoneDown) {
  std::vector<NimbarTask> tasks;
  for (int i = 0; i < 18; ++i) tasks.push_back(task("t" + std::to_string(i), 1, true));
  // Eighteen tasks still fit the template height of 290. The nineteenth adds 45.33, which is (290
  // - 18) / 6, the height of one row when six share the template.
  EXPECT_EQ(nimbarWorldLayout(tasks).zones[0].height(), 290);
  tasks.push_back(task("t18", 1, true));
  const auto layout = nimbarWorldLayout(tasks);
  EXPECT_NEAR(layout.zones[0].height(), 335.333333, 1e-4);
  // Zone 2 moves by the same 45.33 that zone 0 grew, so the gap of 44 between them is kept. Zone 1
  // stands beside them and does not move.
  EXPECT_NEAR(layout.zones[2].top(), 415.333333, 1e-4);
  EXPECT_EQ(layout.zones[1].topLeft(), QPointF(440, 160));
}

TEST(WorldLayout, JitterStaysWithinItsCellAlsoForIdsWhoseHashIsNegative) {
  std::vector<NimbarTask> tasks;
  bool negative = false;
  for (int i = 0; i < 30; ++i) {
    tasks.push_back(task("task-" + std::to_string(i * 7919)));
    // The remainder of a negative number is negative in C++, so an offset taken from a signed hash
    // could fall outside its range. The fixture therefore has to contain such an id, and the
    // assertion below stops the test if none does.
    negative = negative || static_cast<int32_t>(hash(std::string_view(tasks.back().id))) < 0;
  }
  ASSERT_TRUE(negative) << "the fixture needs an id whose hash is negative as a signed value";
  const auto layout = nimbarWorldLayout(tasks);
  const double cellWidth = 236.0 / 2;
  // Thirty tasks in two columns make 15 rows. An even share would be (310 - 18) / 15 = 19.47, and
  // the minimum row height takes over when it is larger.
  const double rowHeight = std::max(nimbarMapMinRowHeight, (310.0 - 18) / 15);
  for (size_t k = 0; k < layout.nodes.size(); ++k) {
    // Row and column can be read from the node's index only because all the tasks share a zone and
    // a priority, which keeps them in list order.
    const int row = int(k) / 2, col = int(k) % 2;
    const QPointF p = layout.nodes[k].point - layout.zones[1].topLeft();
    // Rows are staggered by a fraction of the cell width of 118: the first column's centre is at
    // 118 * 0.44 = 51.92 in even rows and 118 * 0.68 = 80.24 in odd ones. Jitter adds at most 17.7
    // to either side.
    const double shift = row % 2 ? 0.18 : -0.06;
    EXPECT_LE(std::abs(p.x() - cellWidth * (col + 0.5 + shift)), cellWidth * 0.15 + 1e-9) << k;
    const double dy = (p.y() - rowHeight * (row + 0.5)) / rowHeight;
    // The vertical range is lopsided: it is centred an eighth of a row above the middle and
    // reaches a quarter of a row each way.
    EXPECT_GE(dy, -0.375 - 1e-9) << k;
    EXPECT_LE(dy, 0.125 + 1e-9) << k;
  }
  // The same list twice lands on the same points.
  EXPECT_EQ(nimbarWorldLayout(tasks).nodes[7].point, layout.nodes[7].point);
}

TEST(WorldLayout, TheCacheIsReusedWhileIdsAndRadiiStayAndRepackedWhenTheyChange) {
  struct Case {
    const char* name;
    int64_t from, to;
    int repacked;
  } cases[] = {{"4 to 5 keeps radius 18 and the order", 4, 5, 0}, {"2 to 3 changes the radius", 2, 3, 1}};
  for (const auto& c : cases) {
    std::vector<NimbarTask> tasks = {task("top", 9, true), task("moving", c.from, true), task("w")};
    nimbarWorldLayout(tasks);
    // The count is read after the first layout has filled the cache, and only the difference is
    // compared, because packings done by earlier cases and tests are already in it.
    const int before = nimbarPackingCount();
    tasks[1].priority = c.to;
    nimbarWorldLayout(tasks);
    EXPECT_EQ(nimbarPackingCount() - before, c.repacked) << c.name;
  }
}

}  // namespace
}  // namespace nimbar
