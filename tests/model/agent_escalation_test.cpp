/*
 * Puts approval requests in front of the model and checks whether the panel opens at once and what
 * the later timed checks do with a request still waiting. A request enters through ask; the front
 * probe returns a closure that runs on the front queue, and its verdict comes back to the main
 * thread, so tests call settleFrontChecks before they read the panel. The escalation tests then
 * advance the host's clock and read sounds from the trace. Where the panel has to start closed,
 * agentInFront is installed before the request is made.
 */
#include "heap_in_use.h"
#include "request_host.h"

#include "agents/requests/front_queue.h"
#include "core/main_queue.h"
#include "core/serial_queue.h"

#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <future>

using namespace nimbar;
using namespace nimbar::test;
using nlohmann::json;

namespace {

const json kLs = {{"command", "ls"}};
const std::string kApprovalSound = "sound approval";

// Waits until the front checks given so far have been answered on the main thread.
void settleFrontChecks() {
  // An empty job on the same queue, waited for, means the checks queued before it have run and
  // posted their verdicts.
  agentFrontQueue().sync([] {});
  bool done = false;
  // Posted after those verdicts, so once it has run they have been handled too. Doing this before
  // the sync would let a late verdict arrive after the wait.
  onMain([&] { done = true; });
  waitUntil([&] { return done; });
}

// The user looks at the agent's own window.
void agentInFront(RequestHost& h) {
  // Works in two stages: the outer call receives the session, the returned closure gives the
  // verdict later. True means the agent is in front, which keeps the panel closed on arrival.
  h.model.agentIntake.agentFrontProbe = [](const AgentSession&, const std::optional<std::string>&, bool) {
    return std::function<bool()>([] { return true; });
  };
}

// Takes the first match in the order visibleTabs gives, and returns -1 when only the two skipped
// tabs are visible.
int otherVisibleTab(const NimbarModel& model) {
  for (int tab : model.visibleTabs())
    if (tab != nimbarAgentsTab && tab != nimbarCoffeeTab) return tab;
  return -1;
}

TEST(RequestReveal, ThePanelPopsUpUnlessSomethingHoldsItBack) {
  const struct {
    const char* name;
    std::function<void(RequestHost&)> setup;
    bool popsUp;
  } cases[] = {
      {"closed panel", nullptr, true},
      {"the agent is not in front",
       [](RequestHost& h) {
         h.model.agentIntake.agentFrontProbe = [](const AgentSession&, const std::optional<std::string>&, bool) {
           return std::function<bool()>([] { return false; });
         };
       },
       true},
      {"the agent is in front", agentInFront, false},
      {"preview", [](RequestHost& h) { h.model.preview = true; }, false},
      {"screen obscured", [](RequestHost& h) { h.host.controller.screenObscured = true; }, false},
      {"pop-ups paused", [](RequestHost& h) { h.model.popUpsPausedUntil = h.host.clock.nowMs() + 60'000; }, false},
      {"onboarding practice", [](RequestHost& h) { h.model.onboardingPractice = true; }, false},
      {"agents tab switched off", [](RequestHost& h) { h.setPref([](auto& p) { p.showAgents = false; }); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RequestHost h;
    if (c.setup) c.setup(h);
    h.ask(RequestHost::permission("Bash", kLs));
    // The panel is also closed while a check is still pending, so without this wait the rows that
    // expect no pop-up could pass before any verdict came.
    settleFrontChecks();
    EXPECT_EQ(*h.model.open, c.popsUp);
    // The tab counts only together with an open panel; a closed one may have any tab selected.
    EXPECT_EQ(*h.model.tab == nimbarAgentsTab && *h.model.open, c.popsUp);
    // These flags follow the pop-up: a request that did not open the panel must leave them all
    // false.
    EXPECT_EQ(h.model.agentAutoOpened, c.popsUp);
    EXPECT_EQ(*h.model.agentPopupUntouched, c.popsUp);
    EXPECT_EQ(*h.model.agentAttentionOnly, c.popsUp);
  }

  // A panel that opens under the pointer counts as touched.
  RequestHost h;
  h.host.controller.pointerInside = true;
  h.ask(RequestHost::permission("Bash", kLs));
  // Read straight after ask, with no settling: no front probe was set on this host, so there is no
  // verdict to wait for.
  EXPECT_TRUE(*h.model.open);
  EXPECT_FALSE(*h.model.agentPopupUntouched);
}

TEST(RequestReveal, TheFrontCheckRunsOffTheMainThreadAndIsWeighedAgain) {
  RequestHost h;
  std::promise<void> release;
  // Shared because a std::function needs a copyable closure, and because the second request below
  // waits on the same future, which is ready by then.
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> offMain{false};
  // Written on the front queue without a lock. Reading it is sound only after settleFrontChecks,
  // whose sync puts the write first.
  std::string queueName;
  std::optional<std::string> askedFront;
  h.model.agentFrontmostBundle = [] { return std::optional<std::string>("org.example.terminal"); };
  h.model.agentIntake.agentFrontProbe = [&](const AgentSession& session, const std::optional<std::string>& front,
                                            bool alertInFront) {
    EXPECT_EQ(session.id, "s1");
    EXPECT_TRUE(alertInFront);
    askedFront = front;
    // The closure refers to locals of this test, so each check has to finish before the test
    // returns.
    return std::function<bool()>([&, released] {
      offMain = !isMainThread();
      queueName = QThread::currentThread()->objectName().toStdString();
      released.wait();
      return false;
    });
  };
  auto& connection = h.ask(RequestHost::permission("Bash", kLs));
  // Readable without a wait because the outer probe call runs inside ask; only the returned
  // closure is put off.
  EXPECT_EQ(askedFront, "org.example.terminal");
  EXPECT_FALSE(*h.model.open);

  // While the check waits, the main thread answers the request.
  h.model.allowAgent(*h.request());
  // The worker is still held in released.wait() here, so an answer shows that the main thread does
  // not block on the check.
  EXPECT_FALSE(connection.answer()->empty());
  // Has to come before settleFrontChecks: its sync would otherwise wait for a job that waits for
  // this promise, and neither would end.
  release.set_value();
  settleFrontChecks();
  EXPECT_FALSE(*h.model.open) << "the answered request no longer pops the panel up";
  EXPECT_TRUE(offMain);
  EXPECT_EQ(queueName, "zarn.nimbar.agent-front");

  // A check that finds the agent elsewhere pops up once it answers.
  h.ask(RequestHost::permission("Bash", kLs));
  settleFrontChecks();
  EXPECT_TRUE(*h.model.open);
}

TEST(RequestReveal, AnOpenPanelKeepsItsTab) {
  RequestHost h;
  const int other = otherVisibleTab(h.model);
  ASSERT_NE(other, -1);
  h.model.switchTab(other);
  // Reset after the switch, so that only size changes caused by the request are counted.
  h.host.sizeChanges = 0;
  h.ask(RequestHost::permission("Bash", kLs));
  EXPECT_EQ(*h.model.tab, other);
  EXPECT_GE(h.host.sizeChanges, 1);
  EXPECT_FALSE(*h.model.agentAttentionOnly);

  // On the agents tab a request shown in its session's row narrows the list.
  h.model.switchTab(nimbarAgentsTab);
  // Cleared by hand, so a true value below can only come from the second request.
  h.model.agentAttentionOnly = false;
  ASSERT_NE(h.session(), nullptr) << "the asking session has a row";
  h.ask(RequestHost::permission("Edit", {{"file_path", "/a"}}));
  EXPECT_TRUE(*h.model.agentAttentionOnly);
}

TEST(RequestEscalation, OnlyTheFiveMinuteCheckEscalatesAPendingRequest) {
  const struct {
    const char* name;
    std::function<void(RequestHost&)> setup;
    std::function<void(RequestHost&)> at200;
    const char* sound;
    bool popsUp;
  } cases[] = {
      {"pops up even with the agent in front", nullptr, nullptr, "sound approval", true},
      {"a question", nullptr, nullptr, "sound question", true},
      {"answered at 200 s", nullptr, [](RequestHost& h) { h.model.allowAgent(*h.request()); }, nullptr, false},
      {"another session is working",
       [](RequestHost& h) { h.event("UserPromptSubmit", {{"session_id", "s2"}, {"prompt", "go"}}); }, nullptr,
       "sound approval", false},
      {"pop-ups paused", nullptr,
       [](RequestHost& h) { h.model.popUpsPausedUntil = h.host.clock.nowMs() + 600'000; },
       "sound approval", false},
      // Nothing sounds while the screen is covered.
      {"screen obscured", nullptr, [](RequestHost& h) { h.host.controller.screenObscured = true; }, nullptr,
       false},
      {"hidden session", [](RequestHost& h) { h.setPref([](auto& p) { p.agentHiddenDirs = "app"; }); }, nullptr,
       nullptr, false},
      {"preview", [](RequestHost& h) { h.model.preview = true; }, nullptr, nullptr, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RequestHost h;
    agentInFront(h);
    if (c.setup) c.setup(h);
    // The row is recognised by its name. Renaming it in the table alone would send Bash and bring
    // the approval sound instead of the question's.
    const bool asksQuestion = std::string(c.name) == "a question";
    h.ask(RequestHost::permission(asksQuestion ? "AskUserQuestion" : "Bash", kLs));
    settleFrontChecks();
    // An open panel here would make the popsUp column meaningless, since the escalation could no
    // longer be what opened it.
    ASSERT_FALSE(*h.model.open);
    // Drops the alert given on arrival, leaving only what the timed checks add.
    h.trace.clear();

    h.host.clock.advance(200);
    if (c.at200) c.at200(h);
    // 200 + 99 = 299 s, one second short of the escalation; the next step reaches 300.
    h.host.clock.advance(99);
    EXPECT_TRUE(h.trace.empty()) << "nothing before 300 s";
    h.host.clock.advance(1);
    // Both sounds are summed so that a wrong or second one fails too; the count below then tells
    // which it was.
    EXPECT_EQ(h.count(kApprovalSound) + h.count("sound question"), c.sound ? 1 : 0);
    if (c.sound) {
      EXPECT_EQ(h.count(c.sound), 1);
    }
    // Sound and pop-up are decided separately. With pop-ups paused at 200 s for 600 s, the pause
    // lasts until 800 s, so the check at 300 s sounds but leaves the panel closed.
    EXPECT_EQ(*h.model.open, c.popsUp);
    EXPECT_EQ(*h.model.tab == nimbarAgentsTab && *h.model.open, c.popsUp);

    h.trace.clear();
    h.host.clock.advance(3600);
    EXPECT_EQ(h.count(kApprovalSound) + h.count("sound question"), 0) << "escalated at most once";
  }
}

// The escalation checks wait up to an hour; a request that ended long before
// leaves nothing of itself in them, however large its input was.
TEST(RequestEscalation, AnEndedRequestKeepsNoCopyInItsChecks) {
  constexpr std::size_t kInput = 8 << 20;
  RequestHost h;
  agentInFront(h);
  // Taken after the host is set up, so the host's own memory is not charged to the request.
  const std::size_t before = heapInUse();
  h.ask(RequestHost::permission("Bash", {{"command", std::string(kInput, 'x')}}));
  settleFrontChecks();
  // Shows the request was pending, so the empty list below is the work of the new prompt.
  ASSERT_EQ(h.model.agentRequests->size(), 1u);
  h.event("UserPromptSubmit", {{"prompt", "never mind"}});
  ASSERT_TRUE(h.model.agentRequests->empty());
  // The input is 8 MiB and the margin 4 MiB: small leftovers fit within it, but a single kept copy
  // of the command does not.
  EXPECT_LT(heapInUse(), before + kInput / 2) << "heap bytes still in use after the request ended";
  h.trace.clear();
  h.host.clock.advance(3600);  // the checks find nothing to do
  EXPECT_TRUE(h.trace.empty());
}

// However a request leaves, its checks leave with it: a run of requests that
// each end at once plans no timers of its own and leaves no check behind.
TEST(RequestEscalation, AnEndedRequestsChecksGoWithIt) {
  constexpr int kRequests = 20;
  const struct {
    const char* name;
    std::function<void(RequestHost&, HeldConnection&)> end;
  } cases[] = {
      {"answered", [](RequestHost& h, HeldConnection&) { h.model.allowAgent(*h.request()); }},
      {"withdrawn by its hook",
       [](RequestHost& h, HeldConnection& connection) {
         connection.hangUp();
         waitUntil([&] { return h.model.agentRequests->empty(); });
       }},
      {"its session ended", [](RequestHost& h, HeldConnection&) { h.event("SessionEnd"); }},
      {"the queue emptied",
       [](RequestHost& h, HeldConnection&) { h.model.agentRequests = std::vector<std::shared_ptr<AgentPendingRequest>>(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RequestHost h;
    agentInFront(h);
    // One request is run and ended before the timers are counted, so whatever a first request sets
    // up is already in the baseline and twenty more must not raise it.
    c.end(h, h.ask(RequestHost::permission("Bash", kLs)));
    const int planned = h.host.clock.planned();
    for (int i = 0; i < kRequests; ++i) {
      c.end(h, h.ask(RequestHost::permission("Bash", kLs)));
      ASSERT_TRUE(h.model.agentRequests->empty());
    }
    settleFrontChecks();
    EXPECT_EQ(h.model.agentEscalationsArmed(), 0u);
    EXPECT_LE(h.host.clock.planned(), planned) << "timers planned for requests that ended";

    // A request that waits is still checked, and only it.
    h.ask(RequestHost::permission("Bash", kLs));
    settleFrontChecks();
    EXPECT_EQ(h.model.agentEscalationsArmed(), 1u);
    h.trace.clear();
    h.host.clock.advance(300);
    EXPECT_EQ(h.count(kApprovalSound), 1);
    h.host.clock.advance(3600);
    EXPECT_EQ(h.model.agentEscalationsArmed(), 0u) << "its last check came";
  }
}

TEST(RequestEscalation, ChecksRedrawAndSwitchAnotherTabToTheAgents) {
  RequestHost h;
  const int other = otherVisibleTab(h.model);
  h.model.switchTab(other);
  h.ask(RequestHost::permission("Bash", kLs));
  // Lets redraws caused by the request's arrival pass before the counter is connected.
  h.host.clock.advance(1);
  int redraws = 0;
  QObject::connect(&h.model, &NimbarModel::modelChanged, [&] { ++redraws; });
  // 1 + 59 = 60 s since the request; the 240 s below then bring it to 300 s, where the tab
  // changes.
  h.host.clock.advance(59);
  EXPECT_EQ(redraws, 1) << "the wait clock turns at 60 s";
  EXPECT_EQ(*h.model.tab, other);
  h.host.clock.advance(240);
  EXPECT_EQ(*h.model.tab, nimbarAgentsTab);

  // Not while the step chooser is open.
  RequestHost chooser;
  chooser.model.switchTab(other);
  chooser.ask(RequestHost::permission("Bash", kLs));
  chooser.model.entry = true;
  chooser.host.clock.advance(300);
  EXPECT_EQ(*chooser.model.tab, other);
  // The trace was not cleared after ask, so the arrival alert is counted along with the
  // escalation.
  EXPECT_EQ(chooser.count(kApprovalSound), 2) << "the alert and the escalation";
}

TEST(RequestEscalation, CompactWaitClockAndOtherBusySessions) {
  RequestHost h;
  agentInFront(h);
  h.ask(RequestHost::permission("Bash", kLs));
  const auto first = h.request(0)->created;
  h.host.clock.advance(60);
  h.ask(RequestHost::permission("Bash", kLs, "s2"));
  h.host.clock.advance(30);
  // With two requests old enough or not, the time returned is the creation of the oldest.
  EXPECT_EQ(h.model.agentCompactWaitSince(), first) << "90 and 30 s old";
  h.model.removeAgentRequest(h.request(0)->id);
  EXPECT_EQ(h.model.agentCompactWaitSince(), std::nullopt) << "only 30 s old";
  h.host.clock.advance(30);
  // The request of s2 was made at 60 s and the clock now stands at 120 s, so it is exactly 60 s
  // old, and that is enough.
  EXPECT_TRUE(h.model.agentCompactWaitSince());
  h.setPref([](auto& p) { p.agentHiddenDirs = "app"; });
  EXPECT_EQ(h.model.agentCompactWaitSince(), std::nullopt) << "its session is hidden";
  // The folder rule is lifted in the same change, so only the switched-off tab can explain the
  // missing wait time.
  h.setPref([](auto& p) {
    p.agentHiddenDirs = "";
    p.showAgents = false;
  });
  EXPECT_EQ(h.model.agentCompactWaitSince(), std::nullopt) << "agents tab switched off";

  h.event("UserPromptSubmit", {{"session_id", "w1"}, {"prompt", "go"}});
  h.event("UserPromptSubmit", {{"session_id", "w2"}, {"prompt", "go"}, {"cwd", "/secret/x"}});
  h.setPref([](auto& p) { p.agentHiddenDirs = "secret"; });
  EXPECT_EQ(h.model.agentOthersBusy("s1"), 1) << "w1; w2 is hidden, s1 and s2 wait";
  // A session is left out of its own count, so from w1's side only waiting and hidden ones remain.
  EXPECT_EQ(h.model.agentOthersBusy("w1"), 0);
}

}  // namespace
