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
  // The card starts 28 points under the demo panel, 16 under the real one.
  const Case cases[] = {
      {0, 300, 0, screen},
      {1, 200, 200, {308, 196, 664, 264}},
      {2, 300, 40, {368, 24, 544, 364}},
      {3, 300, 40, {318, 24, 644, 364}},
      {4, 100, 32, {368, 16, 544, 164}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(NimbarOnboardingWindows::placement(screen, c.step, c.card, c.bottom), c.frame) << c.step;
}

TEST(OnboardingPlacement, RealPanelBottomFallsBackToTheTopBar) {
  const QRect screen(0, 0, 1280, 800);
  struct Case {
    std::optional<QRect> screen;
    int inset;
    std::optional<QRectF> body;
    double bottom;
  };
  const Case cases[] = {
      {std::nullopt, 0, std::nullopt, 40},                 // no screen
      {screen, 24, std::nullopt, 32},                      // a 24-point bar, no panel placed
      {screen, 0, std::nullopt, 32},                       // no bar at all
      {screen, 40, std::nullopt, 48},                      // a tall bar
      {screen, 0, QRectF(300, 0, 680, 30), 34},            // under the collapsed panel
      {screen, 0, QRectF(300, 0, 680, 400), 404},          // under the open panel
      {screen, 0, QRectF(300, 0, 680, 0), 32},             // a body without height
      {screen, 0, QRectF(2000, 0, 680, 400), 32},          // on another screen
  };
  for (const Case& c : cases)
    EXPECT_EQ(NimbarOnboardingWindows::nimbarBottom(c.screen, c.inset, c.body), c.bottom) << c.inset;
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
