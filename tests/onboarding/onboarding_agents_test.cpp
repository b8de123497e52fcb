// The connect step's agents (list, marks, ticking, connecting one by one
// and all at once), keep-awake and the first-session check.
#include "recording_host.h"

#include "agents/hooks/agent_hooks.h"
#include "core/defaults_store.h"
#include "model/scheduler.h"
#include "onboarding/nimbar_onboarding.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace nimbar;
using namespace nimbar::test;
using State = NimbarOnboardingAgentState;
using Step = NimbarOnboardingStep;

namespace {

std::vector<std::string> ids(const std::vector<NimbarOnboardingAgent>& agents) {
  std::vector<std::string> out;
  for (const auto& a : agents) out.push_back(a.id);
  return out;
}

TEST(OnboardingAgentList, ClaudeCodeOnlyWithItsFolderOrItsHook) {
  TempHome home;
  std::filesystem::create_directories(home / ".codex");
  EXPECT_EQ(ids(nimbarOnboardingAgents(AgentHooks(home.path()))), std::vector<std::string>{"codex"});
  std::filesystem::create_directories(home / ".claude");
  std::filesystem::create_directories(home / ".gemini");
  const auto agents = nimbarOnboardingAgents(AgentHooks(home.path()));
  // The order is fixed and does not follow the folders, of which .codex was made first.
  EXPECT_EQ(ids(agents), (std::vector<std::string>{"claude", "codex", "gemini"}));
  EXPECT_EQ(agents[0].name, "Claude Code");
  EXPECT_EQ(agents[2].name, "Gemini CLI");
  EXPECT_FALSE(agents[0].connected);
}

AgentSession at(const std::string& id, AgentDate started, AgentDate updated, std::optional<AgentDate> active = {}) {
  AgentSession s;
  s.id = id;
  s.started = started;
  s.updated = updated;
  s.active = active;
  return s;
}

// A session counts as recent by its start or its active time, not by its last update. Against a
// limit of 50, a start of 10 with an update at 99 is not enough, while an active time of 60 is.
TEST(OnboardingFirstSession, PicksTheLatestUpdatedOfTheRecentOnes) {
  EXPECT_FALSE(nimbarOnboardingFirstSession({at("old", 10, 99)}, 50));
  EXPECT_EQ(nimbarOnboardingFirstSession({at("old", 10, 99, 60.0)}, 50)->id, "old");
  // b and c share the latest update, 80. b is taken; it started later than c, 60 against 55, and
  // also stands before it in the list.
  const auto found = nimbarOnboardingFirstSession({at("a", 50, 70), at("b", 60, 80), at("c", 55, 80)}, 50);
  EXPECT_EQ(found->id, "b");
}

// The flow is declared last and so destroyed first, while the host, clock and store it was given
// still exist. home comes before standard, whose file lies inside it.
class OnboardingConnect : public ::testing::Test {
 protected:
  TempHome home;
  DefaultsStore standard{home / "defaults.json"};
  ManualScheduler clock;
  RecordingHost host;
  std::unique_ptr<NimbarOnboarding> flow;

  void SetUp() override {
    host.agents = {{"claude", "Claude Code", false}, {"codex", "Codex", false}, {"gemini", "Gemini CLI", false}};
  }
  // Kept apart from SetUp() so that a test can change the host before the flow first sees it.
  void open(bool preview = false) {
    flow = std::make_unique<NimbarOnboarding>(host, NimbarOnboardingStores{&standard, &standard}, clock, preview);
    flow->go(Step::connect, false);
  }
  // An id that is not in the list reads as off, whereas agent() throws for it.
  State state(const std::string& id) const {
    for (const auto& a : flow->agents())
      if (a.id == id) return flow->agentState(a);
    return State::off;
  }
  // The reference points into what flow->agents() returns, so the tests use it within the same
  // statement.
  const NimbarOnboardingAgent& agent(const std::string& id) const {
    for (const auto& a : flow->agents())
      if (a.id == id) return a;
    throw std::out_of_range(id);
  }
};

TEST_F(OnboardingConnect, TickingBeforeTheFirstRunWritesNothing) {
  open();
  EXPECT_EQ(flow->selectedPending().size(), 3u);
  flow->toggle(agent("codex"));
  EXPECT_EQ(state("codex"), State::off);
  EXPECT_EQ(flow->selectedPending().size(), 2u);
  flow->toggle(agent("codex"));
  EXPECT_EQ(state("codex"), State::selected);
  EXPECT_EQ(host.count("install"), 0);
  // rfind() with position 0 matches only at the start, so this looks for any log entry beginning
  // with "hook".
  EXPECT_EQ(host.log.end(), std::find_if(host.log.begin(), host.log.end(),
                                         [](const std::string& e) { return e.rfind("hook", 0) == 0; }));
}

TEST_F(OnboardingConnect, ConnectDrawsConnectingThenInstallsOnTheNextTurn) {
  open();
  flow->toggle(agent("gemini"));
  flow->connect();
  EXPECT_TRUE(flow->connecting());
  EXPECT_EQ(host.count("install"), 0) << "the connecting state is drawn first";
  // A second connect while the first is waiting must not queue another install; the count below
  // stays at 1.
  flow->connect();
  clock.runDue();
  EXPECT_EQ(host.count("install"), 1);
  EXPECT_FALSE(flow->connecting());
  EXPECT_EQ(state("claude"), State::connected);
  EXPECT_EQ(state("gemini"), State::off);
  EXPECT_TRUE(flow->hooksConnected());

  // After the first install a toggle is no longer a mere tick: it turns the hook on or off through
  // the host straight away.
  flow->toggle(agent("gemini"));
  EXPECT_EQ(state("gemini"), State::connected);
  flow->toggle(agent("gemini"));
  EXPECT_EQ(state("gemini"), State::off);
  EXPECT_EQ(host.count("hook on gemini") + host.count("hook off gemini"), 2);
}

TEST_F(OnboardingConnect, AFailedInstallShowsItsErrorAndWhatDidConnect) {
  host.hookError = "Couldn't update agent integrations.";
  open();
  flow->connect();
  clock.runDue();
  EXPECT_EQ(flow->connectError(), host.hookError);
  // The error does not hide what worked: the agent still reads connected.
  EXPECT_EQ(state("codex"), State::connected);
}

// Unconnected agents start ticked only while none is connected. With codex connected, claude
// starts as off instead of selected.
TEST_F(OnboardingConnect, AnAlreadyConnectedAgentTurnsTheOthersOff) {
  host.agents[1].connected = true;
  open();
  EXPECT_TRUE(flow->connectedOnce());
  EXPECT_EQ(state("claude"), State::off);
  EXPECT_EQ(state("codex"), State::connected);
}

TEST_F(OnboardingConnect, WithoutAPanelConnectDoesNothing) {
  host.panel = false;
  open();
  flow->connect();
  clock.runDue();
  EXPECT_FALSE(flow->connecting());
  EXPECT_EQ(host.count("install"), 0);
  // The flow keeps the choice for itself, but without a panel it does not pass it to the host.
  flow->setKeepAwake(false);
  EXPECT_FALSE(flow->keepAwake());
  EXPECT_EQ(host.count("awake off"), 0);
}

TEST_F(OnboardingConnect, PreviewConnectsItsOwnListAfterAMoment) {
  open(true);
  EXPECT_EQ(ids(flow->agents()), (std::vector<std::string>{"claude", "codex", "gemini", "cursor"}));
  flow->toggle(agent("cursor"));
  flow->connect();
  // Preview waits 0.7 s in place of an install: still connecting at 0.69, done at 0.70.
  clock.advance(0.69);
  EXPECT_TRUE(flow->connecting());
  clock.advance(0.01);
  EXPECT_FALSE(flow->connecting());
  EXPECT_EQ(state("claude"), State::connected);
  EXPECT_EQ(state("cursor"), State::off);
  EXPECT_EQ(host.count("install"), 0);
}

TEST_F(OnboardingConnect, FirstSessionCountsTwoSecondsBeforeTheStepAndRevealsThePanel) {
  open();
  const AgentDate now = clock.nowMs() / 1000.0;
  // Started 3 s before the step, outside the two seconds allowed, so it is not found; the later
  // one, at 1 s before, is.
  host.sessionList = {at("early", now - 3, now - 3)};
  flow->go(Step::first, false);
  clock.advance(0.5);
  EXPECT_FALSE(flow->firstSession());
  host.sessionList.push_back(at("recent", now - 1, now));
  // The flow looks again as the clock moves, so a session added after the step opened is found
  // too.
  clock.advance(0.05);
  ASSERT_TRUE(flow->firstSession());
  EXPECT_EQ(flow->firstSession()->id, "recent");
  clock.advance(1.0);
  EXPECT_EQ(host.count("cue done"), 1);
  EXPECT_EQ(host.count("reveal"), 1);
  // finish() folds up the panel that the found session had revealed.
  flow->finish();
  EXPECT_EQ(host.count("collapse"), 1);
}

TEST_F(OnboardingConnect, PreviewShowsASampleSessionAfterSixSeconds) {
  open(true);
  flow->go(Step::first, false);
  // At 6.0 s the sample is not there yet; it shows by 6.1 s.
  clock.advance(6.0);
  EXPECT_FALSE(flow->firstSession());
  clock.advance(0.1);
  ASSERT_TRUE(flow->firstSession());
  EXPECT_EQ(flow->firstSession()->id, "preview-first");
  EXPECT_EQ(host.count("reveal"), 0);
}

TEST_F(OnboardingConnect, KeepAwakeIsStoredOutsidePreview) {
  open();
  flow->setKeepAwake(false);
  // With a panel and outside preview the choice does reach the host.
  EXPECT_EQ(host.count("awake off"), 1);
}

}  // namespace
