// The task map's input steps on the model: scroll, pinch, zoom buttons,
// locate and the arrow keys.
#include "map/map_camera.h"
#include "model/model_map.h"
#include "model_host.h"

#include <gtest/gtest.h>

#include <cmath>

namespace nimbar {
namespace {

using test::ModelHost;

// Starts each case from the same map: five tasks without steps and "s" with three, all marked for
// today. The model belongs to the host; the pointer only saves going through it.
struct MapSteps : ::testing::Test {
  ModelHost host;
  NimbarModel* model = nullptr;
  void SetUp() override {
    model = &host.make();
    nlohmann::json tasks = nlohmann::json::array();
    for (const char* id : {"a", "b", "c", "d", "e"}) tasks.push_back(ModelHost::task(id, {{"today", true}}));
    tasks.push_back(ModelHost::task("s", {{"today", true}, {"steps", {"one", "two", "three"}}}));
    host.model().receive(ModelHost::snapshotJson({{"revision", 3}, {"tasks", tasks}}));
  }
};

TEST_F(MapSteps, ScrollPansWithinTheWorldOrZoomsWithCtrlAndAlwaysCountsTheRevision) {
  // The rows run in order on one model, so each expects what the earlier ones left. A pan of 10
  // plus 1e6 stops at 700. A vertical delta of 10 with zoom multiplies by exp(10 * 0.012). A
  // horizontal delta with zoom changes nothing, and NAN discards the whole step, including its
  // valid dy of 3.
  struct Case {
    double dx, dy;
    bool zoom;
    QSizeF pan;
    double expectedZoom;
  } cases[] = {
      {10, -4, false, {10, -4}, 1.0},
      {1e6, 0, false, {700, -4}, 1.0},
      {0, 10, true, {700, -4}, std::exp(0.12)},
      {50, 0, true, {700, -4}, std::exp(0.12)},  // Ctrl with a horizontal delta only
      {NAN, 3, false, {700, -4}, std::exp(0.12)},
  };
  int revision = model->mapDirectInputRevision;
  for (const auto& c : cases) {
    nimbarMapScrollStep(*model, c.dx, c.dy, c.zoom);
    // Even a step without effect raises the revision, by exactly one.
    EXPECT_EQ(model->mapDirectInputRevision, ++revision);
    EXPECT_EQ(*model->pan, c.pan) << c.dx;
    EXPECT_NEAR(*model->zoom, c.expectedZoom, 1e-12) << c.dx;
  }
}

TEST_F(MapSteps, APinchBelowTheThresholdChangesNothing) {
  const int revision = model->mapDirectInputRevision;
  // Unlike scrolling, a pinch that is too small or not a number reports false and leaves the
  // revision alone. One of 0.25 multiplies the zoom by 1 + 0.25.
  EXPECT_FALSE(nimbarMapPinchStep(*model, 0.0001));
  EXPECT_FALSE(nimbarMapPinchStep(*model, NAN));
  EXPECT_EQ(model->mapDirectInputRevision, revision);
  EXPECT_EQ(*model->zoom, 1.0);
  EXPECT_TRUE(nimbarMapPinchStep(*model, 0.25));
  EXPECT_EQ(model->mapDirectInputRevision, revision + 1);
  EXPECT_EQ(*model->zoom, 1.25);
}

TEST_F(MapSteps, ZoomButtonsAndLocateLeaveTheRevisionAlone) {
  const int revision = model->mapDirectInputRevision;
  model->pan = QSizeF(100, 0);
  nimbarMapZoomBy(*model, 1 / 1.3);
  EXPECT_NEAR(*model->zoom, 1 / 1.3, 1e-12);
  // The pan shrinks by the same factor as the zoom, from 100 to about 76.9.
  EXPECT_NEAR(model->pan->width(), 100 / 1.3, 1e-9);
  // Locate with the selection only: pan back to zero, zoom floored at 1.
  model->select("c", false);
  model->pan = QSizeF(30, 30);
  nimbarMapLocate(*model);
  EXPECT_EQ(*model->pan, QSizeF(0, 0));
  // The zoom was about 0.77 after the button step, so this shows the floor lifting it to 1.
  EXPECT_EQ(*model->zoom, 1.0);
  EXPECT_EQ(*model->selected, std::optional<std::string>("c"));
  EXPECT_EQ(model->mapDirectInputRevision, revision);
}

TEST_F(MapSteps, LocateSelectsTheRunningRoundsTask) {
  nlohmann::json tasks = nlohmann::json::array({ModelHost::task("a", {{"today", true}}), ModelHost::task("b")});
  host.model().receive(ModelHost::snapshotJson(
      {{"revision", 4},
       {"tasks", tasks},
       {"timer", {{"id", "t1"}, {"title", "b"}, {"status", "running"}, {"mode", "focus"}, {"remainingMs", 1000},
                  {"durationMs", 2000}, {"target", {{"taskId", "b"}}}}}}));
  model->select("a", false);
  model->zoom = 0.6;
  nimbarMapLocate(*model);
  // The running timer's target wins over the selected "a". The chooser stays closed, and the zoom
  // of 0.6 is raised to 1.
  EXPECT_EQ(*model->selected, std::optional<std::string>("b"));
  EXPECT_FALSE(*model->entry);
  EXPECT_EQ(*model->zoom, 1.0);
}

TEST_F(MapSteps, ArrowsMoveTheChosenStepInTheChooserAndTheSelectionOnTheMap) {
  model->select("s", true);
  // The chosen step stays within 0 and 2: a third Down remains at 2, and Up at 0 remains there.
  // Among these presses only Down goes forward; right takes 2 to 1 and left takes 1 to 0.
  struct Step {
    int dx, dy;
    std::int64_t expected;
  } steps[] = {{0, 1, 1}, {0, 1, 2}, {0, 1, 2}, {1, 0, 1}, {-1, 0, 0}, {0, -1, 0}};
  for (const auto& s : steps) {
    nimbarMapArrow(*model, s.dx, s.dy);
    EXPECT_EQ(*model->step, s.expected) << s.dx << "," << s.dy;
  }
  // With entry off the same arrows move the selection between tasks instead of the step.
  model->entry = false;
  const auto nodes = worldNodes(model->snapshot->tasks);
  const auto* from = &nodes[0];
  model->select(from->task.id, false);
  // The expected task comes from the neighbour search itself, so the case does not depend on where
  // the layout puts each task. The result is checked for null before its id is read.
  const auto* right = nimbarMapNeighbour(nodes, *from, 1, 0);
  ASSERT_NE(right, nullptr);
  nimbarMapArrow(*model, 1, 0);
  EXPECT_EQ(*model->selected, std::optional<std::string>(right->task.id));
  // Nothing selected: nothing moves.
  model->selected = std::nullopt;
  nimbarMapArrow(*model, 1, 0);
  EXPECT_FALSE(model->selected->has_value());
}

TEST_F(MapSteps, SelectingWithTheStepsOpensTheChooserAtTheRememberedStep) {
  nlohmann::json tasks = nlohmann::json::array(
      {ModelHost::task("r", {{"steps", {"x", "y", "z"}}, {"stepIds", {"i", "j", "k"}}, {"rememberedStep", "k"}})});
  host.model().receive(ModelHost::snapshotJson({{"revision", 5}, {"tasks", tasks}}));
  model->rejected.insert("r");
  model->select("r", true);
  // The remembered step is stored as an id: "k" is the third entry of stepIds, hence index 2.
  // Selecting the task also takes it out of the rejected set.
  EXPECT_EQ(*model->step, 2);
  EXPECT_TRUE(*model->entry);
  EXPECT_EQ(*model->zoom, 2.8);
  EXPECT_FALSE(model->rejected.count("r"));
}

}  // namespace
}  // namespace nimbar
