// The card window: opened by the flow, placed under the top of the screen
// as wide as the step's card, gone after finish.
#include "core/defaults_store.h"
#include "model/scheduler.h"
#include "onboarding/nimbar_onboarding.h"
#include "onboarding/views/onboarding_backdrop.h"
#include "onboarding/views/onboarding_windows.h"
#include "temp_home.h"

#include <QCoreApplication>
#include <QWidget>

#include <gtest/gtest.h>

using namespace nimbar;
using namespace nimbar::test;
using Step = NimbarOnboardingStep;

namespace {

TEST(OnboardingPlacement, CardsSitCentredUnderThePanel) {
  const QRect screen(0, 0, 1280, 800);
  struct Case {
    int step, card;
    double bottom;
    QRect frame;
  };
  const Case cases[] = {
      {0, 300, 0, screen},
      {1, 200, 0, {308, -20, 664, 264}},
      {2, 300, 40, {368, 20, 544, 364}},
      {3, 300, 40, {318, 20, 644, 364}},
      {4, 100, 40, {368, 20, 544, 164}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(NimbarOnboardingWindows::placement(screen, c.step, c.card, c.bottom), c.frame) << c.step;
}

TEST(OnboardingWindow, OpensFollowsTheStepAndGoesOnFinish) {
  TempHome home;
  DefaultsStore store(home / "defaults.json");
  ManualScheduler clock;
  NimbarOnboardingHost neutral;
  NimbarOnboarding flow(neutral, {&store, &store}, clock, false);
  NimbarOnboardingWindows windows(flow);
  flow.setHost(windows);

  flow.show(false, false);
  ASSERT_TRUE(windows.window());
  ASSERT_TRUE(windows.backdrop());
  EXPECT_TRUE(windows.backdrop()->isVisible());
  EXPECT_TRUE(windows.windowVisible());
  EXPECT_EQ(windows.window()->objectName(), "nimbar-onboarding-window");
  flow.go(Step::connect, false);
  QCoreApplication::processEvents();
  EXPECT_EQ(windows.window()->width(), 544);

  flow.show(false, false);
  EXPECT_EQ(flow.step(), Step::connect) << "a visible window is only fronted";
  flow.go(Step::first, false);
  EXPECT_FALSE(windows.backdrop()->isVisible()) << "no backdrop while waiting for a session";
  flow.finish();
  EXPECT_FALSE(windows.windowVisible());
  EXPECT_FALSE(windows.backdrop());
  EXPECT_FALSE(flow.shouldStart());
}

}  // namespace
