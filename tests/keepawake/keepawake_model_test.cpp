/*
 * Drives keep-awake through the whole model: starting and ending sessions, automatic rules,
 * refused or late power holds, waking, restarting and preview mode. A test changes the inputs
 * (agents, battery, apps, clock), lets an evaluation run by calling updateKeepAwake or by moving
 * the clock, and then compares the services' state with the holds in the fake power layer, the
 * stored keys and the messages sent. Asking for a hold and having it are separate things
 * throughout. Battery and app list come from replaceable readers, so the real machine has no say
 * unless a test wants it.
 */
#include "model/model_keepawake.h"
#include "agents/usage/usage_texts.h"

#include "core/defaults_store.h"
#include "model_host.h"
#include "platform/power_assertions_fake.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDateTime>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <filesystem>
#include <limits>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace nimbar {
namespace {

using Hold = PowerAssertions::Hold;
using Kind = NimbarAwakeDecision::Reason::Kind;

// A model with keep-awake over a fake power layer and a hand-moved clock.
struct Fixture : ::testing::Test {
  test::ModelHost host;
  // Not owned: keep-awake holds the fake. This pointer and `model` change with each make(), so
  // nothing taken from them before may be used after it.
  FakePowerAssertions* power = nullptr;
  NimbarModel* model = nullptr;
  NimbarPowerState battery;

  void SetUp() override { make(false); }
  // A second call stands for a new process: a fresh model and power layer over the same stored
  // defaults.
  void make(bool preview) {
    model = &host.make();
    model->preview = preview;
    auto fake = std::make_unique<FakePowerAssertions>();
    // Taken before the move, which leaves `fake` empty.
    power = fake.get();
    installKeepAwake(*model, std::move(fake));
    // Reads the member at each call, so a test just assigns `battery` and the next evaluation sees
    // it.
    model->keepAwake->readPower = [this] { return battery; };
    // No running apps by default, so programs on the test machine cannot set off an app rule.
    model->keepAwake->readApps = [] { return std::vector<NimbarRunningApp>{}; };
  }
  KeepAwakeServices& s() { return model->keepAwake->services; }
  // Filters all that was sent so far; the list grows over a test and is not reset between steps.
  std::vector<nlohmann::json> notices() {
    std::vector<nlohmann::json> out;
    for (const auto& m : host.sent())
      if (m.value("action", "") == "agent-notify") out.push_back(m);
    return out;
  }
  // Calling this again with the same id moves that agent to the new status.
  void agent(const std::string& id, AgentStatus status) {
    AgentSession a;
    a.id = id;
    a.status = status;
    model->setAgent(a);
  }
  void advanced(bool on) { setCoffeeAdvanced(*model, on); }
};

// The first toggle starts a session without an end and takes system, display and lid; the second
// gives all three back and removes both stored keys. Ending by hand sends no notice.
TEST_F(Fixture, ToggleTwiceTakesAndReleasesTheThreeHolds) {
  model->open = true;
  toggleCoffee(*model);
  ASSERT_TRUE(s().coffee);
  EXPECT_EQ(s().coffee->until, NimbarCoffeeUntil::untilStopped());
  EXPECT_TRUE(DefaultsStore::shared().contains(nimbarCoffeeKey));
  EXPECT_EQ(DefaultsStore::shared().boolean(nimbarLidKey), true);
  EXPECT_EQ(power->held(Hold::System), 1);
  EXPECT_EQ(power->held(Hold::Display), 1);
  EXPECT_EQ(power->held(Hold::Lid), 1);
  EXPECT_TRUE(s().keepingAwake && s().keepingLid && s().keepingDisplay());
  EXPECT_TRUE(model->coffeeBadge());
  EXPECT_FALSE(*model->open);
  EXPECT_EQ(coffeeStatus(*model).detail, "Until you stop it, lid can close, display on");

  // A later evaluation asks for nothing twice.
  updateKeepAwake(*model, host.clock.nowMs());
  // Still the three requests from the toggle, one for each hold.
  EXPECT_EQ(power->calls.size(), 3u);

  toggleCoffee(*model);
  EXPECT_FALSE(s().coffee);
  EXPECT_FALSE(DefaultsStore::shared().contains(nimbarCoffeeKey));
  EXPECT_FALSE(DefaultsStore::shared().contains(nimbarLidKey));
  EXPECT_EQ(power->held(Hold::System) + power->held(Hold::Display) + power->held(Hold::Lid), 0);
  EXPECT_FALSE(model->coffeeBadge());
  EXPECT_TRUE(notices().empty());
  bool published = false;
  for (const auto& m : host.sent())
    published |= m.value("action", "") == "preferences-changed" && m["preferences"].contains("agentManualAwake");
  EXPECT_TRUE(published);
}

// No agent is busy, so the session is over at its first evaluation, which runs inside startCoffee.
// The user still gets a message and one notice, and nothing stays stored or held.
TEST_F(Fixture, SessionThatCannotHoldEndsInsideStart) {
  model->open = true;
  startCoffee(*model, NimbarCoffeeUntil::agentsDone());
  EXPECT_FALSE(s().coffee);
  EXPECT_FALSE(DefaultsStore::shared().contains(nimbarCoffeeKey));
  EXPECT_EQ(*model->message, "Keep awake ended; the computer can sleep again");
  ASSERT_EQ(notices().size(), 1u);
  EXPECT_EQ(notices()[0]["body"], "Keep awake ended; the computer can sleep again");
  EXPECT_EQ(notices()[0]["session"], "");
  EXPECT_EQ(power->held(Hold::System), 0);
}

TEST_F(Fixture, EndingWhileAnAutomaticRuleHoldsSaysSo) {
  advanced(true);
  agent("a", AgentStatus::working);
  setManualAwake(*model, host.clock.nowMs() + 60'000);
  // One second past the session's end, while the working agent still holds by rule.
  host.clock.advance(61);
  updateKeepAwake(*model, host.clock.nowMs());
  ASSERT_EQ(notices().size(), 1u);
  EXPECT_EQ(notices()[0]["body"], "Keep awake ended; an automatic rule still keeps the computer awake");
  EXPECT_TRUE(s().keepingAwake);
  EXPECT_FALSE(model->coffeeBadge());  // AI alone shows no badge
}

TEST_F(Fixture, AutomaticHoldOutlastsTheAgentsBy120Seconds) {
  advanced(true);
  agent("a", AgentStatus::working);
  updateKeepAwake(*model, host.clock.nowMs());
  EXPECT_TRUE(s().keepingAwake);
  // With the default preferences an AI rule takes the system hold alone.
  EXPECT_EQ(power->held(Hold::Display), 0);
  EXPECT_EQ(power->held(Hold::Lid), 0);

  agent("a", AgentStatus::idle);
  updateKeepAwake(*model, host.clock.nowMs());
  // The 120 seconds count from the evaluation that found the agent idle: at 119 the hold is there,
  // one second later it is gone. No update is called in between, so moving the clock is enough to
  // end it.
  host.clock.advance(119);
  EXPECT_TRUE(s().keepingAwake);
  host.clock.advance(1);
  EXPECT_FALSE(s().keepingAwake);

  // An agent that starts again within the two minutes keeps the hold.
  agent("a", AgentStatus::working);
  updateKeepAwake(*model, host.clock.nowMs());
  agent("a", AgentStatus::ready);
  updateKeepAwake(*model, host.clock.nowMs());
  // 60 seconds of the wait pass, then the agent has a question. After another 60 the first wait
  // would be over, but the hold stays: a question counts as busy and cancels the wait.
  host.clock.advance(60);
  agent("a", AgentStatus::question);
  host.clock.advance(60);
  EXPECT_TRUE(s().keepingAwake);
  EXPECT_EQ(power->held(Hold::System), 1);
}

TEST_F(Fixture, BatteryFloorReleasesAtOnce) {
  advanced(true);
  agent("a", AgentStatus::working);
  updateKeepAwake(*model, host.clock.nowMs());
  ASSERT_TRUE(s().keepingAwake);
  // On battery at 5 %. The hold goes after one second, so the floor does not grant the 120 seconds
  // that follow an agent's end. No session was running, hence no notice.
  battery = {true, 5};
  host.clock.advance(1);
  updateKeepAwake(*model, host.clock.nowMs());
  EXPECT_FALSE(s().keepingAwake);
  EXPECT_EQ(coffeeStatus(*model).detail, "Battery at 5%, below your limit");
  EXPECT_TRUE(notices().empty());
}

// State follows what was granted, not what was asked. Without the system hold the display is not
// held either, and the lid key is stored only when the lid was really taken.
TEST_F(Fixture, RefusedHoldIsNoSuccessAndIsAskedAgain) {
  power->grants[Hold::System] = false;
  power->grants[Hold::Lid] = false;
  toggleCoffee(*model);
  EXPECT_FALSE(s().keepingAwake);
  EXPECT_FALSE(s().keepingLid);
  EXPECT_FALSE(model->coffeeBadge());
  EXPECT_FALSE(DefaultsStore::shared().contains(nimbarLidKey));
  EXPECT_EQ(coffeeStatus(*model).title, "Couldn't keep awake");
  EXPECT_EQ(power->held(Hold::Display), 0);

  // The session itself survived the refusal, so the next evaluation can ask again. The lid is
  // still refused and does not stop the system hold from counting as success.
  power->grants[Hold::System] = true;
  updateKeepAwake(*model, host.clock.nowMs());
  EXPECT_TRUE(s().keepingAwake);
  EXPECT_FALSE(s().keepingLid);  // lid refused: system held, no key
  EXPECT_FALSE(DefaultsStore::shared().contains(nimbarLidKey));
  EXPECT_TRUE(model->coffeeBadge());
  EXPECT_EQ(coffeeStatus(*model).title, "Keeping awake");
}

// The power layer answers later: nothing shows as held, or as refused,
// until the answer is in; a refusal is told once, not at every evaluation.
TEST_F(Fixture, LaterAnswersAndARefusalToldOnce) {
  power->answerLater = true;
  toggleCoffee(*model);
  EXPECT_FALSE(s().keepingAwake);
  EXPECT_FALSE(coffeeStatus(*model).refused);
  power->answerAll();  // lid and system granted; the display is asked for then
  EXPECT_TRUE(s().keepingAwake && s().keepingLid);
  EXPECT_TRUE(model->coffeeBadge());
  power->answerAll();
  EXPECT_TRUE(s().keepingDisplay());
  // The order matters: the display is requested only once the system hold has been granted.
  EXPECT_EQ(power->calls, (std::vector<std::string>{"take lid", "take system", "take display"}));
  toggleCoffee(*model);
  EXPECT_EQ(power->held(Hold::System) + power->held(Hold::Display) + power->held(Hold::Lid), 0);

  power->grants[Hold::System] = false;
  // Cleared so that the count of "take system" below covers this second session alone.
  power->calls.clear();
  toggleCoffee(*model);
  power->answerAll();
  EXPECT_EQ(coffeeStatus(*model).title, "Couldn't keep awake");
  EXPECT_FALSE(model->coffeeBadge());
  const auto refusals = [&] {
    int n = 0;
    for (const auto& m : notices()) n += m["body"] == "Couldn't keep awake: the system's power manager did not accept the request";
    return n;
  };
  EXPECT_EQ(refusals(), 1);
  updateKeepAwake(*model, host.clock.nowMs());  // the next evaluation asks again
  power->answerAll();
  EXPECT_EQ(std::count(power->calls.begin(), power->calls.end(), "take system"), 2);
  EXPECT_EQ(refusals(), 1);
}

TEST_F(Fixture, WakeAssertsTheLidAgainAfterHalfASecondAndTwo) {
  std::vector<bool> asked;
  auto original = s().setClamshellSleep;
  // Notes each request and passes it on, so the lid is still really taken and released.
  s().setClamshellSleep = [&](bool on) {
    asked.push_back(on);
    return original(on);
  };
  toggleCoffee(*model);
  ASSERT_TRUE(s().keepingLid);
  // Drops the request that the toggle itself made.
  asked.clear();
  power->fireChange();
  // Steps of 0.4, 0.1 and 1.5 seconds reach 0.4, 0.5 and 2.0 after the change: no request yet, the
  // first, the second.
  host.clock.advance(0.4);
  EXPECT_TRUE(asked.empty());
  host.clock.advance(0.1);
  EXPECT_EQ(asked, std::vector<bool>{true});
  host.clock.advance(1.5);
  EXPECT_EQ(asked, (std::vector<bool>{true, true}));
  // The wrapper refers to the local `asked`, so it must not be called once the test has returned.
  s().setClamshellSleep = original;
}

TEST_F(Fixture, StartRepairsALidLeftOnAndRestoresTheSession) {
  // A lid key without a session is what a process leaves behind when it ends while holding the
  // lid. Starting clears it and holds nothing.
  DefaultsStore::shared().set(nimbarLidKey, true);
  startKeepAwake(*model);
  EXPECT_FALSE(DefaultsStore::shared().contains(nimbarLidKey));
  EXPECT_EQ(power->held(Hold::Lid), 0);
  EXPECT_FALSE(s().keepingAwake);

  startCoffee(*model, NimbarCoffeeUntil::untilStopped());
  // Stopping releases the holds but keeps the session stored, which is what the restart below
  // relies on.
  stopKeepAwake(*model);
  EXPECT_EQ(power->held(Hold::System), 0);
  EXPECT_FALSE(power->watching());

  // A new process holds the stored session again.
  make(false);
  startKeepAwake(*model);
  ASSERT_TRUE(s().coffee);
  EXPECT_TRUE(s().keepingAwake);
  // The 15 s timer ends a time session that ran out.
  startCoffee(*model, NimbarCoffeeUntil::time(host.clock.nowMs() + 20'000));
  // The session ends after 20 seconds. The tick at 15 is too early, the one at 30 ends it without
  // a call to update.
  host.clock.advance(30);
  EXPECT_FALSE(s().coffee);
}

// A preview shows a session as running but leaves the lid alone, writes no keys and sends no
// notice, not even when the session runs out.
TEST_F(Fixture, PreviewLeavesNoTrace) {
  make(true);
  advanced(true);
  // Infinity stands for a session without an end.
  setManualAwake(*model, std::numeric_limits<double>::infinity());
  EXPECT_TRUE(s().keepingAwake);
  EXPECT_FALSE(s().keepingLid);
  EXPECT_EQ(power->held(Hold::Lid), 0);
  setManualAwake(*model, host.clock.nowMs() + 1000);
  host.clock.advance(2);
  updateKeepAwake(*model, host.clock.nowMs());
  EXPECT_FALSE(s().coffee);
  EXPECT_TRUE(notices().empty());
  EXPECT_FALSE(DefaultsStore::shared().contains(nimbarCoffeeKey));
  EXPECT_FALSE(DefaultsStore::shared().contains(nimbarCoffeeAdvancedKey));
  EXPECT_FALSE(DefaultsStore::shared().contains(nimbarLidKey));
}

TEST_F(Fixture, ManualAwakeAndAdvancedSwitch) {
  setManualAwake(*model, std::numeric_limits<double>::infinity());
  EXPECT_EQ(s().coffee->until.kind, NimbarCoffeeUntil::Kind::Forever);
  // The way back gives infinity too, so a caller can tell it from a real time.
  EXPECT_TRUE(std::isinf(*s().manualAwakeUntil()));

  model->tab = 5;
  model->open = true;
  advanced(true);
  EXPECT_TRUE(*model->open);
  EXPECT_EQ(DefaultsStore::shared().boolean(nimbarCoffeeAdvancedKey), true);
  // With tab 5 showing, switching advanced off closes the panel, while switching it on left it
  // open.
  advanced(false);
  EXPECT_FALSE(*model->open);
}

TEST_F(Fixture, StartingASessionTellsTheFirstRunFlowAndEndingDoesNot) {
  std::vector<std::string> events;
  model->agentIntake.services.onboardingEvent = [&](const std::string& event) { events.push_back(event); };
  toggleCoffee(*model);
  setManualAwake(*model, host.clock.nowMs() + 60'000);
  // No value means end the session, which adds no event. Replacing a running session, as the call
  // before did, counts as a start.
  startCoffee(*model, std::nullopt);
  EXPECT_EQ(events, (std::vector<std::string>{"coffee-start", "coffee-start"}));
}

TEST_F(Fixture, TimeSessionStatusText) {
  const double start = static_cast<double>(QDateTime(QDate(2026, 6, 1), QTime(13, 35)).toMSecsSinceEpoch());
  // The clock moves in seconds, the times are in milliseconds. Starting at 13:35 local time makes
  // the text exact: 30 minutes later is 14:05.
  host.clock.advance((start - host.clock.nowMs()) / 1000);
  model->pref = [&] {
    auto p = *model->pref;
    p.awakeLid = false;
    return p;
  }();
  // Needed for awakeLid to count; without advanced a session keeps the lid whatever the preference
  // says, and the text would mention it.
  advanced(true);
  setManualAwake(*model, start + 30 * 60'000);
  EXPECT_EQ(coffeeStatus(*model).detail, "Until 14:05, 30 min left, display on");
  EXPECT_EQ(agentDurationText(7200), "2 h");
  // 3900 s is 3600 + 300, so one hour and five minutes; parts that are zero are left out, as 7200
  // s shows.
  EXPECT_EQ(agentDurationText(3900), "1 h 5 min");
  EXPECT_EQ(agentDurationText(0.5), "0 s");
}

// In the app the running applications are read off the main thread: an
// evaluation starts one read at a time and goes on with the last list; the
// new list, when it arrives, is matched and evaluated.
TEST_F(Fixture, RunningAppsAreReadOffTheMainThread) {
  std::vector<std::function<void()>> queued;
  // Keeps the work instead of running it, so the test decides when a read happens. Finished work
  // stays in the list, and its size therefore counts the reads that were started.
  model->keepAwake->readAppsOffMain = [&](std::function<void()> work) { queued.push_back(std::move(work)); };
  // Atomic because the reader thread writes it.
  std::atomic<std::thread::id> readOn;
  model->keepAwake->readApps = [&] {
    readOn = std::this_thread::get_id();
    return std::vector<NimbarRunningApp>{{"vlc", ""}};
  };
  advanced(true);
  model->pref = [&] {
    auto p = *model->pref;
    // Turns the AI rule off, so that only the app rule can hold.
    p.agentKeepAwake = false;
    p.awakeApps = "vlc";
    return p;
  }();
  updateKeepAwake(*model, host.clock.nowMs());
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_FALSE(s().keepingAwake);  // the list has not arrived yet
  host.clock.advance(3);
  updateKeepAwake(*model, host.clock.nowMs());
  EXPECT_EQ(queued.size(), 1u);  // one read at a time
  std::thread reader(queued.front());
  reader.join();
  EXPECT_NE(readOn.load(), std::this_thread::get_id());
  EXPECT_FALSE(s().keepingAwake);  // the result waits for the main loop
  // Delivers the posted result on the main thread; the list is matched and evaluated within this
  // call, with no update from the test.
  QCoreApplication::processEvents();
  EXPECT_TRUE(s().keepingAwake);
  EXPECT_EQ(s().awakeReason, NimbarAwakeDecision::Reason::appRunning("vlc"));
  host.clock.advance(3);
  updateKeepAwake(*model, host.clock.nowMs());
  EXPECT_EQ(queued.size(), 2u);  // the next read, once the last one came back
}

// A real process with a name of its own matches an app rule; two minutes
// after it exits the hold goes.
TEST_F(Fixture, AppRuleFollowsARealProcess) {
  // The reader lives in a shared_ptr because std::function needs a callable it can copy; one
  // reader serves all the calls.
  model->keepAwake->readApps = [reader = std::make_shared<NimbarRunningAppsReader>()] { return reader->read(); };
  // The process id in the name keeps a program that happens to run on the machine from matching.
  const std::string name = "ka-app-" + std::to_string(::getpid());
  const auto exe = host.home / name;
  std::filesystem::copy_file("/bin/sleep", exe);
  std::filesystem::permissions(exe, std::filesystem::perms::owner_all);
  const pid_t child = ::fork();
  // If exec fails the child leaves through _exit, so it does not go on running the tests or the
  // parent's exit handlers.
  if (child == 0) {
    ::execl(exe.c_str(), name.c_str(), "300", nullptr);
    ::_exit(127);
  }
  ASSERT_GT(child, 0);
  advanced(true);
  model->pref = [&] {
    auto p = *model->pref;
    p.agentKeepAwake = false;
    p.awakeApps = "other, " + name;
    return p;
  }();
  bool seen = false;
  // At most 100 rounds of 20 ms, about two seconds of real time. The model's clock moves two
  // seconds a round, independently of that.
  for (int i = 0; i < 100 && !seen; ++i) {  // until the child has exec'd
    host.clock.advance(2);
    updateKeepAwake(*model, host.clock.nowMs());
    seen = s().awakeReason == NimbarAwakeDecision::Reason::appRunning(name);
    if (!seen) ::usleep(20'000);
  }
  ASSERT_TRUE(seen);
  // An app rule does show the badge, unlike AI alone.
  EXPECT_TRUE(model->coffeeBadge());
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  // The child has been reaped by now, so it is gone from the process list as well. The evaluation
  // that notices this starts the 120 seconds, which is why 119 still holds and one more second
  // releases.
  host.clock.advance(2);
  updateKeepAwake(*model, host.clock.nowMs());
  EXPECT_TRUE(s().keepingAwake);
  host.clock.advance(119);
  EXPECT_TRUE(s().keepingAwake);
  host.clock.advance(1);
  EXPECT_FALSE(s().keepingAwake);
}

}  // namespace
}  // namespace nimbar
