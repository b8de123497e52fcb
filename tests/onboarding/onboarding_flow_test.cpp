// The first-run flow's controller without any window: steps, how it opens,
// what it stores, the scene clock, finishing and the two hooks.
#include "recording_host.h"

#include "agents/record/agent_session.h"
#include "core/defaults_store.h"
#include "core/language.h"
#include "model/scheduler.h"
#include "onboarding/nimbar_onboarding.h"
#include "panel/onboarding_hooks.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <memory>

using namespace nimbar;
using namespace nimbar::test;
using Step = NimbarOnboardingStep;

namespace {

// The real and the preview store are separate files, so a write to the wrong one shows. Stores,
// clock and host outlive each flow, which lets a second make() act as a restart of the app.
class OnboardingFlow : public ::testing::Test {
 protected:
  TempHome home;
  DefaultsStore standard{home / "defaults.json"};
  DefaultsStore previewStore{home / "defaults.preview.json"};
  ManualScheduler clock;
  RecordingHost host;

  std::unique_ptr<NimbarOnboarding> make(bool preview = false) {
    return std::make_unique<NimbarOnboarding>(host, NimbarOnboardingStores{&standard, &previewStore}, clock, preview);
  }
  // Call this only after a step was stored; with no value under the key there is nothing to
  // dereference.
  int storedStep() const { return standard.value(NimbarOnboarding::progressKey)->get<int>(); }
  static AgentSession session(const std::string& id) {
    AgentSession s;
    s.id = id;
    return s;
  }
};

// Step numbers outside 0 to 4 give nothing, while scene numbers are clamped: -3 takes the 4.0 s of
// scene 0 and 9 the 5.5 s of scene 3.
TEST(OnboardingStep, RawValuesAndSceneTimes) {
  EXPECT_EQ(nimbarOnboardingStepCount, 5);
  for (int raw : {-1, 5, 99}) EXPECT_FALSE(nimbarOnboardingStepFrom(raw)) << raw;
  for (int raw = 0; raw < 5; ++raw) EXPECT_EQ(static_cast<int>(*nimbarOnboardingStepFrom(raw)), raw);
  const std::pair<int, double> scenes[] = {{-3, 4.0}, {0, 4.0}, {1, 5.0}, {2, 5.5}, {3, 5.5}, {9, 5.5}};
  for (auto [scene, seconds] : scenes) EXPECT_DOUBLE_EQ(nimbarOnboardingSceneSeconds(scene), seconds) << scene;
}

TEST_F(OnboardingFlow, NewUserOpensAtWelcomeAndStoresStepZero) {
  auto flow = make();
  EXPECT_TRUE(flow->shouldStart());
  flow->show(false, false);
  EXPECT_EQ(flow->step(), Step::welcome);
  EXPECT_EQ(storedStep(), 0);
  EXPECT_EQ(host.count("window"), 1);
  EXPECT_EQ(host.count("practice on"), 1);
  EXPECT_EQ(host.count("panel hidden"), 1);
  EXPECT_EQ(host.count("tone"), 0);
}

TEST_F(OnboardingFlow, QuitOnConnectReopensThereAndFinishEndsTheTour) {
  standard.set(NimbarOnboarding::legacyProgressKey, 3);
  {
    // The flow is destroyed at the end of this block without finish(), as when the app quits in
    // the middle of the tour.
    auto flow = make();
    flow->show(false, false);
    flow->go(Step::connect, true);
  }
  // The recording host outlives the flow, so the closed window has to be noted by hand.
  host.visible = false;
  auto flow = make();
  flow->show(false, false);
  EXPECT_EQ(flow->step(), Step::connect);
  EXPECT_FALSE(standard.contains(NimbarOnboarding::legacyProgressKey));

  // Set beforehand so that the checks below can see finish() clear it; likewise the revealed
  // panel, which finish() must collapse.
  setNimbarOnboardingSuppressGreeting(true);
  flow->setNimbarRevealed(true);
  flow->finish();
  EXPECT_FALSE(flow->shouldStart());
  EXPECT_TRUE(*standard.boolean(NimbarOnboarding::finishedKey));
  EXPECT_FALSE(standard.contains(NimbarOnboarding::progressKey));
  EXPECT_FALSE(nimbarOnboardingSuppressGreeting());
  EXPECT_EQ(host.count("collapse"), 1);
  EXPECT_EQ(host.count("practice off"), 1);
  EXPECT_FALSE(flow->tickerRunning());

  // Finishing is remembered in the store, so a new flow that is not forced opens no further
  // window.
  const int windows = host.count("window");
  make()->show(false, false);
  EXPECT_EQ(host.count("window"), windows);
}

TEST_F(OnboardingFlow, StoredStepOutsideTheRangeStartsAtWelcome) {
  standard.set(NimbarOnboarding::progressKey, 7);
  auto flow = make();
  flow->show(false, false);
  EXPECT_EQ(flow->step(), Step::welcome);
}

TEST_F(OnboardingFlow, CompanionEventOpensTheDemoFrontsAWindowAndIgnoresOtherNames) {
  auto flow = make();
  flow->installEvents();
  for (const char* name : {"settings-open", "settings-close", "coffee-start", "git-preview", "git-preview-close"})
    nimbarOnboardingEvent()(name);
  EXPECT_EQ(host.count("window"), 0);

  nimbarOnboardingEvent()("onboarding-companion");
  EXPECT_EQ(flow->step(), Step::demo);
  EXPECT_EQ(host.count("window"), 1);

  // With the window already open, the same event brings it to the front and opens no second one.
  nimbarOnboardingEvent()("onboarding-companion");
  EXPECT_EQ(host.count("window"), 1);
  EXPECT_EQ(host.log.back(), "front");

  // Once the tour is finished the event does nothing, even with the events installed again.
  flow->finish();
  flow->installEvents();
  nimbarOnboardingEvent()("onboarding-companion");
  EXPECT_EQ(host.count("window"), 1);
}

TEST_F(OnboardingFlow, MeetZarnNimbarOpensTheFinishedFlowAgain) {
  // The hook is shared by the whole process; clearing it makes sure the one found below was set by
  // this flow.
  nimbarOnboardingShowHook() = nullptr;
  auto flow = make();
  flow->show(false, false);
  flow->finish();
  flow->installEvents();
  ASSERT_TRUE(nimbarOnboardingShowHook());
  nimbarOnboardingShowHook()(true, false);
  EXPECT_EQ(flow->step(), Step::welcome);
  EXPECT_GE(host.count("window"), 1);
}

TEST_F(OnboardingFlow, ForcedShowRestartsAtWelcomeFromAnyStep) {
  auto flow = make();
  flow->show(false, false);
  flow->go(Step::first, true);
  flow->finish();
  flow->show(false, false);
  host.visible = true;
  // Forced, the tour starts over although it is finished and its window counts as open: step 0 is
  // stored and the finished mark is taken back.
  flow->show(true, false);
  EXPECT_EQ(flow->step(), Step::welcome);
  EXPECT_EQ(storedStep(), 0);
  EXPECT_FALSE(*standard.boolean(NimbarOnboarding::finishedKey));
}

TEST_F(OnboardingFlow, NextAndBackWalkTheSteps) {
  auto flow = make();
  flow->show(false, false);
  // Before the first step there is nothing, so back() stays where it is.
  flow->back();
  EXPECT_EQ(flow->step(), Step::welcome);
  flow->next();
  EXPECT_EQ(flow->step(), Step::demo);
  // Within the demo, next() goes through scenes 1 to 3 first; only from scene 3 does it leave for
  // connect.
  for (int scene = 1; scene <= 3; ++scene) {
    flow->next();
    EXPECT_EQ(flow->scene(), scene);
  }
  flow->back();
  EXPECT_EQ(flow->scene(), 2);
  flow->setScene(3);
  flow->next();
  EXPECT_EQ(flow->step(), Step::connect);
  flow->back();
  EXPECT_EQ(flow->step(), Step::demo);
  EXPECT_EQ(flow->scene(), 0) << "the demo restarts";
  // On scene 0 back() leaves the demo; on a later scene it goes back one scene.
  flow->back();
  EXPECT_EQ(flow->step(), Step::welcome);
  flow->go(Step::connect, true);
  flow->next();
  EXPECT_EQ(flow->step(), Step::access);
  flow->next();
  EXPECT_EQ(flow->step(), Step::first);
  // Going back from the last step passes over access and lands on connect.
  flow->back();
  EXPECT_EQ(flow->step(), Step::connect);
  flow->go(Step::first, true);
  // next() on the last step finishes the tour.
  flow->next();
  EXPECT_FALSE(flow->shouldStart());
}

TEST_F(OnboardingFlow, AccessIsSkippedWhenAlreadyTrusted) {
  host.trusted = true;
  auto flow = make();
  flow->go(Step::access, true);
  EXPECT_EQ(flow->step(), Step::first);
  // 4 is the step really shown; the skipped access step is not what gets stored.
  EXPECT_EQ(storedStep(), 4);
}

TEST_F(OnboardingFlow, AccessIsCheckedOnceASecondPassed) {
  auto flow = make();
  flow->go(Step::access, true);
  EXPECT_FALSE(flow->accessGranted());
  // Granted only after the step has opened, since an earlier grant would skip the step.
  host.trusted = true;
  clock.advance(0.9);
  EXPECT_FALSE(flow->accessGranted());
  clock.advance(0.1);
  EXPECT_TRUE(flow->accessGranted());
}

TEST_F(OnboardingFlow, SceneClockAdvancesStandsAndWaitsOnTheLastScene) {
  auto flow = make();
  flow->go(Step::demo, false);
  clock.advance(2.0);
  // Scene 0 lasts 4 s, so 2 s is half of it.
  EXPECT_NEAR(flow->sceneProgress(), 0.5, 1e-6);
  flow->togglePause();
  clock.advance(10.0);
  EXPECT_EQ(flow->scene(), 0);
  EXPECT_NEAR(flow->sceneProgress(), 0.5, 1e-6);
  flow->togglePause();
  // Hovering holds the scene just as pausing does. The time spent held is not made up afterwards:
  // 2 s more are still needed to fill the 4 s.
  flow->setDemoHovered(true);
  clock.advance(10.0);
  EXPECT_EQ(flow->scene(), 0);
  flow->setDemoHovered(false);
  clock.advance(2.0);
  EXPECT_EQ(flow->scene(), 1);
  // Scene 1 lasts 5 s: it still shows at 4.95 and gives way at 5.0.
  clock.advance(4.95);
  EXPECT_EQ(flow->scene(), 1);
  clock.advance(0.05);
  EXPECT_EQ(flow->scene(), 2);
  clock.advance(5.5);
  EXPECT_EQ(flow->scene(), 3);
  // Far longer than the 5.5 s of the last scene, which neither wraps round nor leaves the step;
  // its progress stops at 1.
  clock.advance(30.0);
  EXPECT_EQ(flow->scene(), 3);
  EXPECT_DOUBLE_EQ(flow->sceneProgress(), 1.0);
}

TEST_F(OnboardingFlow, SetSceneClampsAndResetsProgress) {
  auto flow = make();
  flow->go(Step::demo, false);
  clock.advance(1.0);
  // The second already spent in scene 0 must not carry over, so progress goes back to 0 on each
  // jump. 7 is clamped to 3 and -2 to 0.
  flow->setScene(7);
  EXPECT_EQ(flow->scene(), 3);
  EXPECT_EQ(flow->sceneProgress(), 0);
  flow->setScene(-2);
  EXPECT_EQ(flow->scene(), 0);
  EXPECT_EQ(flow->sceneProgress(), 0);
  setNimbarEnglish(true);
  // The title follows the language set at the time of the call, so one flow can answer in both.
  EXPECT_EQ(flow->demoTitle(), "Every AI session, in one nimbar");
  flow->setScene(3);
  setNimbarEnglish(false);
  EXPECT_EQ(flow->demoTitle(), "做完马上知道，点一下回到原处");
}

// These are the steps where time matters: the demo moves through its scenes, access looks for the
// grant and first looks for a session.
TEST_F(OnboardingFlow, TheTickerRunsOnlyOnDemoAccessAndFirst) {
  auto flow = make();
  const std::pair<Step, bool> table[] = {
      {Step::welcome, false}, {Step::demo, true}, {Step::connect, false}, {Step::access, true}, {Step::first, true}};
  for (auto [step, runs] : table) {
    flow->go(step, false);
    EXPECT_EQ(flow->tickerRunning(), runs) << static_cast<int>(step);
  }
  flow->finish();
  EXPECT_FALSE(flow->tickerRunning());
}

TEST_F(OnboardingFlow, DemoJumpIsHandledOnlyWhileTheDemoShows) {
  auto flow = make();
  flow->show(false, false);
  // The result tells whether the flow took the jump as its own; on welcome it leaves it to others.
  EXPECT_FALSE(nimbarOnboardingDemoJump()(session("abc")));
  flow->go(Step::demo, true);
  // The jump is taken on every demo scene, but only on scene 3 does it lead on to connect.
  EXPECT_TRUE(nimbarOnboardingDemoJump()(session("demo-1")));
  EXPECT_EQ(flow->step(), Step::demo) << "not on scene 3";
  flow->setScene(3);
  EXPECT_TRUE(nimbarOnboardingDemoJump()(session("demo-1")));
  EXPECT_EQ(flow->step(), Step::connect);
  EXPECT_FALSE(nimbarOnboardingDemoJump()(session("demo-1"))) << "no demo any more";
  flow->finish();
  // finish() takes the hook away altogether, so it now tests as empty.
  EXPECT_FALSE(nimbarOnboardingDemoJump());
}

TEST_F(OnboardingFlow, HooksDoNothingOnceTheControllerIsGone) {
  // The flow is a temporary and gone at the end of this statement, while the hooks stay set. They
  // must still be callable and must not reach into the destroyed flow.
  make()->installEvents();
  nimbarOnboardingEvent()("onboarding-companion");
  EXPECT_FALSE(nimbarOnboardingDemoJump()(session("demo-1")));
  EXPECT_EQ(host.count("window"), 0);
}

TEST_F(OnboardingFlow, PreviewWritesNothingAndQuitsOnFinish) {
  // Both stores hold something that would change a normal start: a step to resume and a finished
  // mark. Preview heeds neither, opens at welcome and leaves both as they were.
  previewStore.set(NimbarOnboarding::progressKey, 2);
  standard.set(NimbarOnboarding::finishedKey, true);
  auto flow = make(true);
  EXPECT_TRUE(flow->shouldStart());
  flow->show(false, false);
  EXPECT_EQ(flow->step(), Step::welcome);
  // Outside preview this would skip the access step.
  host.trusted = true;
  flow->go(Step::access, true);
  EXPECT_EQ(flow->step(), Step::access) << "preview shows the access card";
  EXPECT_FALSE(flow->accessGranted());
  flow->finish();
  EXPECT_EQ(host.count("quit"), 1);
  EXPECT_FALSE(standard.contains(NimbarOnboarding::progressKey));
  EXPECT_TRUE(*standard.boolean(NimbarOnboarding::finishedKey));
  EXPECT_EQ(previewStore.value(NimbarOnboarding::progressKey)->get<int>(), 2);
}

TEST_F(OnboardingFlow, WithoutAPanelTheRealPanelIsLeftAlone) {
  host.panel = false;
  auto flow = make();
  flow->show(false, false);
  flow->finish();
  // Keep-awake reads as on by default, even with no panel to ask.
  EXPECT_TRUE(flow->keepAwake());
  EXPECT_EQ(host.count("practice on") + host.count("practice off"), 0);
}

}  // namespace

namespace {

// A refusal turns stale only in this order: the user asks, leaves and comes back without the
// grant. Coming back before asking changes nothing. resetAccess() clears the stale mark and leaves
// the request standing.
TEST_F(OnboardingFlow, ARequestStillRefusedOnReturnTurnsStaleAndResetAsksAgain) {
  auto flow = make(true);
  flow->go(Step::access, false);
  EXPECT_TRUE(flow->backdropWanted());
  flow->applicationBecameActive();
  EXPECT_FALSE(flow->accessStale()) << "nothing was asked yet";
  flow->requestAccess();
  EXPECT_TRUE(flow->accessRequested());
  EXPECT_FALSE(flow->backdropWanted()) << "the sky fades while the user is away granting";
  flow->applicationBecameActive();
  EXPECT_TRUE(flow->accessStale());
  flow->resetAccess();
  EXPECT_FALSE(flow->accessStale());
  EXPECT_TRUE(flow->accessRequested());
  // Leaving the access step ends the wish for the backdrop too.
  flow->go(Step::first, false);
  EXPECT_FALSE(flow->backdropWanted());
}

}  // namespace
