// The camera driver: when it jumps, when it glides, and how a glide ends.
#include "model/scheduler.h"
#include "tabs/map/camera_driver.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace nimbar {
namespace {

// The reticle sits on the camera's own offset and y stays 0, so a single number places both. The
// half size is separate, which lets a test change the reticle without moving the camera.
NimbarMapCamera at(double x, double zoom = 1, double half = 20) {
  return NimbarMapCamera{QPointF(x, 0), zoom, NimbarMapReticle{QPointF(x, 0), half}};
}

// Time passes only through clock.advance, so a glide stands still between calls. The clock is
// declared before the driver that uses it, and so outlives it.
struct Driver : ::testing::Test {
  ManualScheduler clock;
  NimbarMapCameraDriver driver{clock};
  int published = 0;
  void SetUp() override {
    QObject::connect(&driver, &NimbarMapCameraDriver::cameraChanged, [this] { ++published; });
  }
  // The defaults describe one unchanging state (selection "a", no pan, revision 0), so a test
  // names only what differs from the move before. Passing "b" is what makes a move glide.
  void move(const NimbarMapCamera& target, QSizeF pan = {0, 0}, std::optional<std::string> selected = "a",
            bool direct = false, bool reduced = false, int revision = 0) {
    driver.move(target, pan, selected, direct, reduced, revision);
  }
};

TEST_F(Driver, TheFirstMoveJumpsAndTheSameTargetTwiceStartsNothing) {
  move(at(100));
  EXPECT_EQ(driver.camera(), at(100));
  EXPECT_FALSE(driver.gliding());
  move(at(200), {0, 0}, "b");
  ASSERT_TRUE(driver.gliding());
  // Taken while the glide runs: repeating its target may neither shift the camera nor change this
  // count.
  const int planned = clock.planned();
  clock.advance(0.1);
  const auto midway = driver.camera();
  move(at(200), {0, 0}, "b");  // nothing changed: the glide goes on
  EXPECT_EQ(driver.camera(), midway);
  EXPECT_EQ(clock.planned(), planned);
  // After stop the next move jumps again.
  driver.stop();
  // The new selection would glide if the driver still remembered the last move.
  move(at(300), {0, 0}, "c");
  EXPECT_EQ(driver.camera(), at(300));
}

TEST_F(Driver, ASelectionGlidesFrontLoadedAndThePopOvershootsBeforeSettling) {
  move(at(0, 1, 20));
  move(at(100, 1, 40), {0, 0}, "b");
  double largest = 0;
  bool overshot = false;
  // Fifty frames are about 0.83 s. A glide that never ends leaves the loop there and fails the
  // check below.
  for (int i = 0; i < 50 && driver.gliding(); ++i) {
    clock.advance(1.0 / 60);
    largest = std::max(largest, driver.camera().offset.x());
    // The small margin keeps rounding from counting as an overshoot. Only the reticle may exceed
    // its target; the offset may not, as the last check holds.
    overshot = overshot || driver.camera().reticle->halfSize > 40.0001;
  }
  EXPECT_FALSE(driver.gliding());
  EXPECT_TRUE(overshot);
  EXPECT_EQ(driver.camera(), at(100, 1, 40));
  EXPECT_LE(largest, 100.0001);
}

TEST_F(Driver, JumpsForDirectInputReducedMotionAUserPanAndANewRevision) {
  struct Case {
    const char* name;
    QSizeF pan;
    std::optional<std::string> selected;
    bool direct, reduced;
    int revision;
    bool glides;
  } cases[] = {
      {"selection", {0, 0}, "b", false, false, 0, true},
      {"selection with reduced motion", {0, 0}, "b", false, true, 0, false},
      {"drag", {0, 0}, "b", true, false, 0, false},
      {"pan alone", {30, 0}, "a", false, false, 0, false},
      {"pan with the selection", {30, 0}, "b", false, false, 0, true},
      {"wheel since the last move", {0, 0}, "a", false, false, 1, false},
  };
  for (const auto& c : cases) {
    // Each case gets its own driver, because the first move jumps and sets the baseline that the
    // second one is compared with.
    NimbarMapCameraDriver fresh(clock);
    fresh.move(at(0), {0, 0}, "a", false, false, 0);
    fresh.move(at(50), c.pan, c.selected, c.direct, c.reduced, c.revision);
    EXPECT_EQ(fresh.gliding(), c.glides) << c.name;
    if (!c.glides) {
      EXPECT_EQ(fresh.camera(), at(50)) << c.name;
    }
  }
}

TEST_F(Driver, ReducedMotionSwitchedOnMidGlideJumpsToTheTarget) {
  move(at(0));
  move(at(100), {0, 0}, "b");
  clock.advance(0.1);
  // Target and selection repeat the running glide, so only the reduced motion flag can end it.
  move(at(100), {0, 0}, "b", false, true);
  EXPECT_FALSE(driver.gliding());
  EXPECT_EQ(driver.camera(), at(100));
}

}  // namespace
}  // namespace nimbar
