// The camera's easing, pan and zoom rules, targets and the arrow keys' pick.
#include "map/map_camera.h"

#include <gtest/gtest.h>

#include <cmath>

namespace nimbar {
namespace {

// A minimal task: the tests here depend on the id and on where the layout places it, so all share
// one priority.
NimbarTask task(const std::string& id, bool today = true) {
  NimbarTask t;
  t.id = id;
  t.priority = 1;
  t.today = today;
  return t;
}

TEST(MapCamera, GlideIsFrontLoadedAndThePopOvershootsThenSettles) {
  // Progress outside 0 to 1 is clamped, so a frame drawn before the start or after the end shows
  // the end positions.
  EXPECT_EQ(nimbarMapCameraProgress(-1), 0);
  EXPECT_EQ(nimbarMapCameraProgress(2), 1);
  EXPECT_NEAR(nimbarMapCameraProgress(0.5), 0.946, 0.002);
  EXPECT_NEAR(nimbarMapCameraProgress(0.25), 0.77, 0.01);
  double peak = 0;
  // The second control value of 1.5 lets this curve pass 1 on its way. Sampling in steps of 0.01
  // may miss the exact peak, hence the tolerance.
  for (double t = 0; t <= 1; t += 0.01) peak = std::max(peak, nimbarMapCameraProgress(t, 0.3, 1.5, 0.5, 1.0));
  EXPECT_NEAR(peak, 1.08, 0.01);
  // The curve must land on exactly 1, or the popped size would stay slightly off after the
  // animation.
  EXPECT_EQ(nimbarMapCameraProgress(1, 0.3, 1.5, 0.5, 1.0), 1);
}

TEST(MapCamera, PanZoomAndPinchRules) {
  // The pan limit grows with the zoom: 690 + 100 stops at 700 for zoom 1, while 5000 stops at 1400
  // for zoom 2. If either delta is not finite the whole pan stays as it was, including the axis
  // whose delta was good.
  const QRectF empty(30, 36, 646, 474);
  struct Pan {
    QSizeF from;
    double dx, dy, zoom;
    QSizeF expected;
  } pans[] = {
      {{0, 0}, 10, -5, 1, {10, -5}},
      {{690, 0}, 100, 0, 1, {700, 0}},
      {{-690, -699}, -100, -100, 1, {-700, -700}},
      {{0, 0}, 5000, -5000, 2, {1400, -1400}},
      {{3, 4}, NAN, 1, 1, {3, 4}},
      {{3, 4}, 1, INFINITY, 1, {3, 4}},
  };
  for (const auto& c : pans) EXPECT_EQ(nimbarMapPan(c.from, c.dx, c.dy, empty, c.zoom), c.expected) << c.dx;
  // 1 + (-2) would turn the zoom negative; it stops at the lower limit 0.5.
  EXPECT_EQ(nimbarMapPinchZoom(1, -2), 0.5);
  EXPECT_NEAR(nimbarMapPinchZoom(1, 0.2), 1.2, 1e-12);
  EXPECT_EQ(nimbarMapPinchZoom(1.5, NAN), 1.5);
  // Growth is exponential, 0.012 per unit, so 100 units ask for far more than the upper limit of
  // 2.6.
  EXPECT_EQ(nimbarMapWheelZoom(2.5, 100), 2.6);
  EXPECT_NEAR(nimbarMapWheelZoom(1, 10), std::exp(0.12), 1e-12);
  EXPECT_EQ(nimbarMapWheelZoom(1, NAN), 1);
  EXPECT_EQ(nimbarMapWheelZoom(1, 0), 1);
}

// The pan follows the zoom change really applied, not the factor asked for: 2.2 * 1.3 is 2.86, cut
// to 2.6, so a pan of 22 becomes 22 * 2.6 / 2.2 = 26. At a limit the ratio is 1 and the pan stays
// put.
TEST(MapCamera, ZoomButtonsScaleThePanAndStopAtTheLimits) {
  struct Case {
    double zoom, factor;
    QSizeF pan;
    double expectedZoom;
    QSizeF expectedPan;
  } cases[] = {
      {2.6, 1.3, {10, 5}, 2.6, {10, 5}},
      {1.0, 1 / 1.3, {100, 0}, 1 / 1.3, {100 / 1.3, 0}},
      {2.2, 1.3, {22, 0}, 2.6, {26, 0}},
      {0.5, 1 / 1.3, {8, 8}, 0.5, {8, 8}},
  };
  for (const auto& c : cases) {
    const auto [zoom, pan] = nimbarMapZoomBy(c.zoom, c.pan, c.factor);
    EXPECT_NEAR(zoom, c.expectedZoom, 1e-9) << c.zoom;
    EXPECT_NEAR(pan.width(), c.expectedPan.width(), 1e-9) << c.zoom;
    EXPECT_NEAR(pan.height(), c.expectedPan.height(), 1e-9) << c.zoom;
  }
}

TEST(MapCamera, TargetsAimBetweenNodeAndZoneZoomedOutAndAtTheNodeZoomedIn) {
  const auto layout = nimbarWorldLayout({task("a"), task("b"), task("c"), task("d"), task("e")});
  // The fifth node must be task "e", the id selected below; this relies on the layout keeping the
  // order of the tasks.
  const WorldNode& node = layout.nodes[4];
  const QPointF zone = layout.zones[0].center();
  struct Case {
    const char* name;
    double zoom;
    bool entry;
    QSizeF view;
    QPointF aim;  // the world point at the view's centre
  } cases[] = {
      {"zoom 1", 1.0, false, {560, 236}, (node.point + zone) / 2},
      {"zoom 1.31", 1.31, false, {560, 236}, node.point},
      {"chooser", 1.0, true, {560, 236}, node.point},
      {"narrower than 80", 1.0, false, {60, 236}, QPointF(node.point.x(), ((node.point + zone) / 2).y())},
  };
  for (const auto& c : cases) {
    const auto cam = nimbarMapCameraTarget({&layout, std::string("e"), c.entry, c.zoom, QSizeF(0, 0), c.view});
    // Clamp the expected aim the way the rule keeps the node 40 points in.
    const double halfW = std::max(0.0, (c.view.width() / 2 - 40) / c.zoom);
    // For the 236 high view this is 118 - 40 = 78 at zoom 1. A view narrower than 80 gives a
    // negative half width above, raised to 0, which pins the aim to the node on that axis.
    const double halfH = std::max(0.0, (c.view.height() / 2 - 40) / c.zoom);
    const QPointF aim(std::clamp(c.aim.x(), node.point.x() - halfW, node.point.x() + halfW),
                      std::clamp(c.aim.y(), node.point.y() - halfH, node.point.y() + halfH));
    // Undoes the camera's mapping, view = world * zoom + offset, to find which world point lies at
    // the view's centre.
    const QPointF centre = (QPointF(c.view.width() / 2, c.view.height() / 2) - cam.offset) / c.zoom;
    EXPECT_NEAR(centre.x(), aim.x(), 1e-9) << c.name;
    EXPECT_NEAR(centre.y(), aim.y(), 1e-9) << c.name;
    ASSERT_TRUE(cam.reticle) << c.name;
    EXPECT_NEAR(cam.reticle->halfSize, node.radius * c.zoom + 11, 1e-9) << c.name;
  }
  // Nothing selected (or an id not on the map): zone 0's centre, the
  // reticle at the view's centre moved by the pan, half size 20.
  const auto none = nimbarMapCameraTarget({&layout, std::string("gone"), false, 1, QSizeF(5, -3), QSizeF(560, 236)});
  // The view's centre is (280, 118); the pan (5, -3) shifts both the offset and the reticle, which
  // lands on (285, 115).
  EXPECT_EQ(none.offset, QPointF(280 - zone.x() + 5, 118 - zone.y() - 3));
  EXPECT_EQ(none.reticle, (NimbarMapReticle{QPointF(285, 115), 20}));
}

TEST(MapCamera, InterpolationMovesTheReticleSizeByItsOwnProgress) {
  const NimbarMapCamera a{{0, 0}, 1, NimbarMapReticle{{0, 0}, 10}};
  const NimbarMapCamera b{{100, 50}, 2, NimbarMapReticle{{10, 20}, 20}};
  // Offset, zoom and reticle centre use 0.5, the size uses 1.08: 10 + 1.08 * 10 = 20.8, beyond the
  // target's 20, which is the pop.
  const auto mid = a.interpolated(b, 0.5, 1.08);
  EXPECT_EQ(mid.offset, QPointF(50, 25));
  EXPECT_EQ(mid.zoom, 1.5);
  EXPECT_EQ(mid.reticle->center, QPointF(5, 10));
  EXPECT_NEAR(mid.reticle->halfSize, 20.8, 1e-9);
  // With no reticle to start from, the target's is taken whole at once, even at progress 0.1.
  EXPECT_EQ(NimbarMapCamera{}.interpolated(b, 0.1).reticle, b.reticle);
}

TEST(MapCamera, ArrowsPickTheNearestNodeAheadPreferringNodesInLine) {
  auto node = [](const char* id, double x, double y) { return WorldNode{task(id), QPointF(x, y), 0, 9}; };
  // "near-ahead" is just 3 points ahead and is passed over in favour of "line". "side" is closer
  // than "line" in a straight line, about 36 against 50, but lies off the axis. "tie" shares the
  // place of "line" and loses to the earlier entry.
  const std::vector<WorldNode> nodes = {node("from", 100, 100), node("near-ahead", 103, 100), node("side", 130, 120),
                                        node("line", 150, 100), node("up", 100, 40), node("tie", 150, 100)};
  struct Case {
    int dx, dy;
    const char* expected;
  } cases[] = {{1, 0, "line"}, {0, -1, "up"}, {-1, 0, nullptr}, {0, 1, "side"}};
  // Downwards "side" is the one node with a larger y, so it is found although it lies further
  // sideways than ahead. To the left there is none, and the answer is null.
  for (const auto& c : cases) {
    const auto* found = nimbarMapNeighbour(nodes, nodes[0], c.dx, c.dy);
    if (!c.expected) {
      EXPECT_EQ(found, nullptr);
      continue;
    }
    ASSERT_NE(found, nullptr) << c.expected;
    EXPECT_EQ(found->task.id, c.expected);
  }
}

}  // namespace
}  // namespace nimbar
