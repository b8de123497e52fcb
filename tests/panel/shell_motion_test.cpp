/*
 * Checks the timing and state changes of the panel's shell: the spring arithmetic, the gate that
 * decides when a haptic tick is due, and the motion object that turns a requested size into shell
 * state. The motion tests call animate on a fixture; it updates the shell's size, flags and
 * animations, and either settles before returning or plans a settle step on a manual scheduler.
 * Planned steps come due through advance, so delays are checked without waiting. The first animate
 * call is an unanimated first layout, so tests of later changes make that call before the one they
 * check.
 */
#include "panel/shell_motion.h"

#include <gtest/gtest.h>

#include <cmath>

namespace nimbar {
namespace {

TEST(SpringArithmetic, OvershootAndSettlingTime) {
  EXPECT_EQ(nimbarSpringOvershoot(1), 0);
  EXPECT_EQ(nimbarSpringOvershoot(1.5), 0);
  // Damping has a lower limit: 0.01 gives the same overshoot as 0.05.
  EXPECT_DOUBLE_EQ(nimbarSpringOvershoot(0.01), nimbarSpringOvershoot(0.05));
  EXPECT_NEAR(nimbarSpringOvershoot(0.8), std::exp(-M_PI * 0.8 / 0.6), 1e-12);
  // Critically damped closing spring (0.45, 1.0) and the opening one (0.42, 0.8).
  EXPECT_NEAR(nimbarSpringDuration(0.45, 1.0), 0.6613, 1e-4);
  // With damping 0.8, sqrt(1 - 0.8²) is the 0.6 here, so the time is ln(1666.7) = 7.42 over 0.8 *
  // 14.96 = 11.97, about 0.62 s.
  EXPECT_NEAR(nimbarSpringDuration(0.42, 0.8), std::log(1000 / 0.6) / (0.8 * 2 * M_PI / 0.42), 1e-12);
  EXPECT_NEAR(nimbarSpringDuration(0.42, 0.8), 0.6200, 1e-3);
  // The response is held at 0.01 or more: 2π / 0.01 is the 628.3 of the divisor, where 0.001
  // itself would give 6283.
  EXPECT_DOUBLE_EQ(nimbarSpringDuration(0.001, 1.0), 9.233413476451586 / 628.3185307179587);
}

TEST(SpringArithmetic, WindowRectLeavesShadowRoomBesideAndBelowOnly) {
  // The margin is 32 points: x goes from 100 to 68, the width from 246 to 310 and the height from
  // 30 to 62, while the top edge stays at 0.
  EXPECT_EQ(nimbarShellWindowRect(QRectF(100, 0, 246, 30)), QRectF(68, 0, 310, 62));
}

TEST(HapticGate, TicksOnceOnReturnAfterLeavingByMoreThanTheMargin) {
  const QRectF body(100, 0, 200, 30);
  struct Step {
    QPointF point;
    double now;
    bool tick;
  };
  const Step steps[] = {
      {{150, 10}, 1.00, false},  // starts inside: unarmed
      {{150, 35}, 1.01, false},  // within the 8-point ring: still unarmed
      {{150, 60}, 1.02, false},  // away: armed
      {{150, 35}, 1.03, false},  // ring: armed, no tick
      {{150, 10}, 1.04, true},   // in: tick
      {{150, 60}, 1.05, false},  // away again
      {{150, 10}, 1.06, false},  // within the cool-down: stays armed
      {{150, 10}, 1.15, true},   // after it
  };
  // One gate takes all the steps, so their order matters. The return at 1.06 comes 0.02 after the
  // tick at 1.04 and is refused without disarming, so 1.15 ticks though the pointer has not left
  // again.
  NimbarHapticGate gate;
  for (const auto& s : steps) EXPECT_EQ(gate.moved(s.point, body, s.now), s.tick) << s.now;
  NimbarHapticGate hidden;
  // With an empty body the pointer counts as away, which arms the gate but gives no tick.
  EXPECT_FALSE(hidden.moved({150, 10}, QRectF(), 2));
  EXPECT_TRUE(hidden.armed);
}

// Stands in for the motion's owner: the callback counts the settle step and completes it through
// motion.settled(). The shell, the scheduler and the counter are declared before the motion
// because its initializer uses them.
struct MotionFixture {
  NimbarShellState shell;
  ManualScheduler scheduler;
  int settles = 0;
  NimbarShellMotion motion{shell, scheduler, [this] {
                             ++settles;
                             motion.settled();
                           }};
  NimbarMotionSettings settings;
  int published = 0;

  MotionFixture() {
    QObject::connect(&shell, &NimbarShellState::fieldChanged, [this](const char*) { ++published; });
  }
};

TEST(ShellMotion, FirstLayoutIsImmediateAndRepeatingItChangesNothing) {
  MotionFixture f;
  f.motion.animate({246, 30}, false, 0, f.settings);
  EXPECT_EQ(f.settles, 1);
  EXPECT_FALSE(f.shell.motionAnimation.has_value());
  EXPECT_TRUE(f.motion.laidOut());
  // The count is taken after the first layout, so the comparison sees just what the repeated call
  // publishes.
  const int published = f.published;
  f.motion.animate({246, 30}, false, 0, f.settings);
  EXPECT_EQ(f.published, published);
  EXPECT_EQ(f.scheduler.planned(), 0);
  EXPECT_EQ(f.settles, 1);
}

TEST(ShellMotion, ChangesAndTheAnimationsTheyGet) {
  struct Case {
    const char* name;
    QSizeF size;
    bool expanded;
    bool reduceMotion;
    std::optional<NimbarAnimation> motion;
    double settleDelay;  // 0: settled before animate returns
  };
  const auto open = NimbarAnimation::spring(0.42, 0.8);
  const auto close = NimbarAnimation::spring(0.45, 1.0);
  const Case cases[] = {
      {"expand", {670, 400}, true, false, open, nimbarSpringDuration(0.42, 0.8)},
      {"expand with reduced motion", {670, 400}, true, true, std::nullopt, 0},
      {"compact bar wider", {300, 30}, false, false, std::nullopt, 0},
      {"compact bar taller, same width", {246, 58}, false, false, close, nimbarSpringDuration(0.45, 1)},
  };
  for (const auto& c : cases) {
    MotionFixture f;
    f.motion.animate({246, 30}, false, 0, f.settings);  // first layout
    f.settings.reduceMotion = c.reduceMotion;
    f.motion.animate(c.size, c.expanded, 0, f.settings);
    EXPECT_EQ(f.shell.motionAnimation, c.motion) << c.name;
    EXPECT_EQ(f.shell.bodySize(), c.size) << c.name;
    EXPECT_EQ(f.shell.expanded(), c.expanded) << c.name;
    if (c.settleDelay == 0) {
      // The first layout already counted one settle, so 2 means this change settled inside
      // animate.
      EXPECT_EQ(f.settles, 2) << c.name;
      EXPECT_FALSE(f.motion.settling()) << c.name;
    } else {
      EXPECT_EQ(f.settles, 1) << c.name;
      EXPECT_NEAR(f.motion.lastSettleDelay(), c.settleDelay, 1e-9) << c.name;
      // The two advances stop 0.001 before and 0.001 after the planned time, which pins the step
      // to the delay.
      f.scheduler.advance(c.settleDelay - 0.001);
      EXPECT_EQ(f.settles, 1) << c.name;
      f.scheduler.advance(0.002);
      EXPECT_EQ(f.settles, 2) << c.name;
    }
  }
}

TEST(ShellMotion, ExpandingAndCollapsingSwitchTheContentFlags) {
  MotionFixture f;
  f.motion.animate({246, 30}, false, 0, f.settings);
  f.motion.animate({670, 400}, true, 0, f.settings);
  EXPECT_TRUE(f.shell.contentMounted());
  EXPECT_TRUE(f.shell.contentShown());
  EXPECT_FALSE(f.shell.compactShown());
  EXPECT_FALSE(f.shell.closing());
  EXPECT_EQ(f.shell.compactAnimation, NimbarAnimation::easeOut(0.12, 0.06));
  EXPECT_EQ(f.shell.contentAnimation, NimbarAnimation::curve(0.2, 0.06, {0.23, 1}, {0.32, 1}));

  // The scheduler has not advanced since the expand, so the collapse interrupts it with its settle
  // step still pending.
  f.motion.animate({246, 30}, false, 0, f.settings);
  EXPECT_TRUE(f.shell.closing());
  EXPECT_TRUE(f.shell.compactShown());
  EXPECT_FALSE(f.shell.contentShown());
  EXPECT_TRUE(f.shell.contentMounted());  // until the settle step
  EXPECT_EQ(f.shell.compactAnimation, NimbarAnimation::easeOut(0.15, 0.03));
  EXPECT_EQ(f.shell.contentAnimation, NimbarAnimation::easeIn(0.2));
  // The expand's settle step was replaced by the collapse's.
  EXPECT_NEAR(f.motion.lastSettleDelay(), nimbarSpringDuration(0.45, 1.0), 1e-9);
  // One second is past both delays (0.62 and 0.66), so a surviving expand step would bring the
  // count to 3.
  f.scheduler.advance(1);
  EXPECT_EQ(f.settles, 2);
}

TEST(ShellMotion, GrowingBodyKeepsThePlannedSettleTime) {
  MotionFixture f;
  f.motion.animate({246, 30}, false, 0, f.settings);
  f.motion.animate({670, 300}, true, 0, f.settings);
  f.scheduler.advance(0.3);
  f.motion.animate({670, 400}, true, 0, f.settings);  // grows: same settle step
  // This ends at 0.621, just after the first plan's 0.620. A plan restarted by the growth would be
  // due at 0.92 and leave the count at 1.
  f.scheduler.advance(nimbarSpringDuration(0.42, 0.8) - 0.3 + 0.001);
  EXPECT_EQ(f.settles, 2);
  f.motion.animate({670, 350}, true, 0, f.settings);  // shrinks: a new settle step
  EXPECT_TRUE(f.motion.settling());
}

}  // namespace
}  // namespace nimbar
