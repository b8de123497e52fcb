/*
 * Checks the timing curves as plain functions of elapsed seconds, then an animator that plays
 * them. The shell holds the targets and the animation to use, the animator turns changes to them
 * into frames, and the test moves the clock by hand. An animation has to be set before the change
 * it should carry.
 */
#include "panel/views/shell_animator.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace nimbar;

TEST(ShellAnimator, CurvesStartAtZeroAndRestAtOne) {
  for (double damping : {0.8, 1.0}) {
    const auto spring = NimbarAnimation::spring(0.42, damping);
    EXPECT_EQ(nimbarAnimationProgress(spring, 0), 0);
    const double end = nimbarSpringDuration(0.42, damping);
    // Just before the end the spring is within 0.002 of rest, so pinning it to exactly 1 at the
    // end makes no visible jump.
    EXPECT_NEAR(nimbarAnimationProgress(spring, end * 0.999), 1, 2e-3) << damping;
    EXPECT_EQ(nimbarAnimationProgress(spring, end), 1);
  }
  // The open spring overshoots as much as its damping says.
  double peak = 0;
  for (double t = 0; t < 1; t += 0.001) peak = std::max(peak, nimbarAnimationProgress(NimbarAnimation::spring(0.42, 0.8), t));
  EXPECT_NEAR(peak - 1, nimbarSpringOvershoot(0.8), 2e-3);
  const auto ease = NimbarAnimation::easeOut(0.2, 0.1);
  EXPECT_EQ(nimbarAnimationProgress(ease, 0.05), 0);  // still in its delay
  EXPECT_GT(nimbarAnimationProgress(ease, 0.2), 0.5);  // an ease-out is past half at half time
  EXPECT_LT(nimbarAnimationProgress(NimbarAnimation::easeIn(0.2), 0.1), 0.5);
  const auto curve = NimbarAnimation::curve(0.2, 0, {0.23, 1}, {0.32, 1});
  EXPECT_GT(nimbarAnimationProgress(curve, 0.05), 0.5);
  EXPECT_EQ(nimbarAnimationEnd(curve), 0.2);
}

TEST(ShellAnimator, PlaysTheShellsChangesOnItsClock) {
  NimbarShellState shell;
  double now = 10;
  // The lambda reads now by reference, so adding to now moves time, and step() then brings the
  // frame up to it.
  NimbarShellAnimator animator(shell, [&] { return now; });
  shell.setBodySize(QSizeF(246, 30));  // no animation: lands at once
  EXPECT_EQ(animator.frame().bodySize, QSizeF(246, 30));

  shell.motionAnimation = NimbarAnimation::spring(0.42, 0.8);
  shell.setBodySize(QSizeF(670, 300));
  shell.setExpanded(true);
  EXPECT_TRUE(animator.moving());
  now += 0.05;
  animator.step();
  const auto mid = animator.frame();
  EXPECT_GT(mid.bodySize.width(), 246);
  EXPECT_LT(mid.bodySize.width(), 670);
  EXPECT_NEAR((mid.bodySize.width() - 246) / (670 - 246), mid.expansion, 1e-9);  // in step

  // Turning back mid-way starts from where the body is.
  shell.motionAnimation = NimbarAnimation::spring(0.45, 1);
  shell.setBodySize(QSizeF(246, 30));
  // The clock has not moved since the last step, so a new target alone must leave the width where
  // it was, or the body would jump.
  EXPECT_NEAR(animator.frame().bodySize.width(), mid.bodySize.width(), 1e-9);
  now += 5;
  animator.step();
  EXPECT_FALSE(animator.moving());
  EXPECT_EQ(animator.frame().bodySize, QSizeF(246, 30));

  shell.contentAnimation = NimbarAnimation::easeIn(0.2);
  shell.setContentShown(true);
  EXPECT_EQ(animator.frame().contentOpacity, 0);
  // The clock stays put here: finish() takes the opacity to its target without waiting out the 0.2
  // s.
  animator.finish();
  EXPECT_EQ(animator.frame().contentOpacity, 1);
}
