/*
 * Checks when the model announces agent changes and what its agent side then shows, answers or
 * keeps cached. The tests call the model directly and look at its state, at the modelChanged
 * signal and at the calls the host has recorded. Time is host.clock, moved by hand, so delays and
 * deadlines are exact and need no real waiting. Most tables build a fresh ModelHost for each row
 * so that no row sees another's state; the clean-up question steps share one model, because each
 * step is judged against the prompt before it.
 */
#include "agents/list/agent_status_text.h"
#include "model_host.h"

#include <gtest/gtest.h>

#include <set>

using namespace nimbar;
using nimbar::test::ModelHost;
using Ids = std::vector<std::string>;

namespace {

// Sets just what the card test compares, the session and the creation time. The time is in
// milliseconds since the epoch, and the cast cuts off any fraction.
std::shared_ptr<AgentPendingRequest> request(const std::string& session, double created) {
  auto r = std::make_shared<AgentPendingRequest>();
  r->sessionId = session;
  r->created = std::chrono::system_clock::time_point(std::chrono::milliseconds(static_cast<int64_t>(created)));
  return r;
}

// Writes each request as session@milliseconds, so request("S", 10) reads S@10. The input's order
// is kept, which lets one comparison check both which cards show and how they are sorted.
Ids sessionsOf(const std::vector<std::shared_ptr<AgentPendingRequest>>& requests) {
  Ids ids;
  for (const auto& r : requests) ids.push_back(r->sessionId + "@" + std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(r->created.time_since_epoch()).count()));
  return ids;
}

// Counts modelChanged from its construction on. The connected lambda holds this, so the object
// must stay where it was built for as long as the model can still emit.
struct Presentations {
  int count = 0;
  explicit Presentations(NimbarModel& model) {
    QObject::connect(&model, &NimbarModel::modelChanged, [this] { ++count; });
  }
};

}  // namespace

TEST(AgentPresentation, ChangesArePresentedAtMostOncePerTenthOfASecond) {
  ModelHost host;
  auto& model = host.make();
  int saved = 0;
  // Runs on each change, also on those whose presentation is put off: two calls give 2 here, and
  // the ten of the burst below bring it to 12.
  model.agentsChanged = [&] { ++saved; };
  Presentations shown(model);

  model.agentsDidChange();
  EXPECT_EQ(shown.count, 1) << "the first change is presented at once";
  // The second change comes 30 ms after the first and has to wait. At 95 ms it is still held, and
  // at 105 ms the tenth of a second is over and it is presented.
  host.clock.advance(0.03);
  model.agentsDidChange();
  EXPECT_EQ(shown.count, 1);
  host.clock.advance(0.065);
  EXPECT_EQ(shown.count, 1);
  host.clock.advance(0.01);
  EXPECT_EQ(shown.count, 2) << "the second about 70 ms later";
  EXPECT_EQ(saved, 2);

  // A second of quiet lets the interval run out, so the burst below starts with a change that is
  // presented at once.
  host.clock.advance(1);
  const int before = shown.count;
  // Ten changes 5 ms apart span 50 ms, less than one interval. The first is presented at once and
  // the other nine share one later presentation.
  for (int i = 0; i < 10; ++i) {
    model.agentsDidChange();
    host.clock.advance(0.005);
  }
  host.clock.advance(1);
  // The two bounds together demand exactly two; kept apart, a failure tells too many presentations
  // from a lost last one.
  EXPECT_LE(shown.count - before, 2);
  EXPECT_GE(shown.count - before, 2) << "the last change is always presented";
  EXPECT_EQ(saved, 12);
}

TEST(AgentPresentation, ACancelledPresentationDoesNotRun) {
  ModelHost host;
  auto& model = host.make();
  Presentations shown(model);
  // The first change is presented at once, and the second leaves a presentation pending, which is
  // the one cancelled.
  model.agentsDidChange();
  model.agentsDidChange();
  model.cancelAgentPresentation();
  host.clock.advance(1);
  EXPECT_EQ(shown.count, 1);
  // Cancelling must also clear the pending state; if the model still believed a presentation was
  // on its way, this change would wait for it and never show.
  model.agentsDidChange();
  EXPECT_EQ(shown.count, 2);
}

// In the rows the losses nest: when the shown list goes, the sorted list and the order go too, and
// when the sorted list goes, so does the order. A manual order thus spares the shown list alone,
// and a frozen order costs only the last cache.
TEST(AgentPresentation, CachesAreDroppedByTheInputsTheyDependOn) {
  struct Case {
    const char* name;
    std::function<void(NimbarModel&)> change;
    bool shown, sorted, order;  // which caches survive
  };
  const Case cases[] = {
      {"sessions", [](NimbarModel& m) { m.agentsDidChange(); }, false, false, false},
      {"on demand", [](NimbarModel& m) { m.invalidateAgentLists(); }, false, false, false},
      {"manual order", [](NimbarModel& m) { m.agentManualOrderIds = Ids{"b", "a"}; }, true, false, false},
      {"archive", [](NimbarModel& m) { m.agentArchived = std::map<std::string, double>{{"a", 1}}; }, false, false, false},
      {"frozen order", [](NimbarModel& m) { m.agentListFrozen = Ids{"a"}; }, true, true, false},
      {"hidden folders", [](NimbarModel& m) {
         auto pref = *m.pref;
         pref.agentHiddenDirs = "/tmp";
         m.pref = pref;
       }, false, false, false},
      {"other preferences", [](NimbarModel& m) {
         // Written the same way as the hidden folders above, yet nothing is dropped, so the model
         // has to look at which preference changed and not just at the assignment.
         auto pref = *m.pref;
         pref.volume = 10;
         m.pref = pref;
       }, true, true, true},
  };
  for (const auto& c : cases) {
    ModelHost host;
    auto& model = host.make();
    int saved = 0;
    model.agentsChanged = [&] { ++saved; };
    // Planted by hand, so no session has to exist and an empty cache afterwards means that the
    // change dropped it.
    model.agentShownCache = Ids{"a"};
    model.agentSortedCache = Ids{"a"};
    model.agentOrderCache = Ids{"a"};
    const int sizeChanges = host.sizeChanges;
    c.change(model);
    EXPECT_EQ(model.agentShownCache.has_value(), c.shown) << c.name;
    EXPECT_EQ(model.agentSortedCache.has_value(), c.sorted) << c.name;
    EXPECT_EQ(model.agentOrderCache.has_value(), c.order) << c.name;
    // Dropping the lists on demand touches the caches and nothing else: it neither reports a
    // change to agentsChanged nor asks for a new panel size.
    if (std::string(c.name) == "on demand") {
      EXPECT_EQ(saved, 0);
      EXPECT_EQ(host.sizeChanges, sizeChanges);
    }
  }
}

// The live sessions are the shown ones that have not ended, and none while
// the hooks are not installed (nothing reports on them then).
TEST(AgentPresentation, LiveSessionsCountOnlyWithTheHooksInstalled) {
  ModelHost host;
  auto& model = host.make();
  for (const auto& [id, status] : {std::pair{"a", AgentStatus::working}, std::pair{"b", AgentStatus::ready},
                                   std::pair{"c", AgentStatus::ended}}) {
    AgentSession session;
    session.id = id;
    session.source = "claude";
    session.status = status;
    model.setAgent(session);
  }
  // The sessions stay the same for both checks. With the hooks, a and b count and the ended c does
  // not; without them the count is 0 although a and b are still held.
  model.agentHooksInstalled = true;
  EXPECT_EQ(model.liveAgentCount(), 2);
  model.agentHooksInstalled = false;
  EXPECT_EQ(model.liveAgentCount(), 0);
}

// The colour that calls for attention: waiting's while a shown session needs
// the user, else failed's while one has failed, else none.
TEST(AgentPresentation, TheAttentionColourIsWaitingsThenFailedsThenNone) {
  ModelHost host;
  auto& model = host.make();
  auto add = [&](const std::string& id, AgentStatus status) {
    AgentSession session;
    session.id = id;
    session.source = "claude";
    session.status = status;
    model.setAgent(session);
  };
  EXPECT_EQ(model.agentAttentionColor(), std::nullopt);
  // Sessions are added and none is taken away, so each later step also checks precedence: the
  // failed session is still there when the question takes over the colour.
  add("ready", AgentStatus::ready);
  EXPECT_EQ(model.agentAttentionColor(), std::nullopt);
  add("failed", AgentStatus::failed);
  EXPECT_EQ(model.agentAttentionColor(), agentStatusColor(AgentStatus::failed));
  // A question counts as needing the user and gives waiting's colour, so the expected value names
  // a status that no session here has.
  add("asks", AgentStatus::question);
  EXPECT_EQ(model.agentAttentionColor(), agentStatusColor(AgentStatus::waiting));
}

TEST(AgentPresentation, RequestCardsShowOnlyOnTheOpenAgentsTab) {
  struct Case {
    const char* name;
    bool open;
    int tab;
    std::optional<std::string> detail;
    bool attentionOnly;
    Ids cards;
  };
  // U is a session without a listed row; S and T have rows; "gone" no longer exists.
  const Case cases[] = {
      {"closed", false, 4, {}, false, {}},
      {"other tab", true, 8, {}, false, {}},
      {"listed rows only", true, 4, {}, false, {"U@20"}},
      {"detail on S", true, 4, "S", false, {"U@20", "S@10", "S@30"}},
      {"detail on a gone session", true, 4, "gone", false, {"U@20"}},
      {"attention only", true, 4, {}, true, {"U@20", "S@10", "T@15", "S@30"}},
  };
  for (const auto& c : cases) {
    ModelHost host;
    auto& model = host.make();
    for (const char* id : {"S", "T"}) model.setAgent(agentNewSession(id, "claude", "/w", AgentStatus::waiting, 0, 0));
    // Out of order on purpose. With attention only, the cards come as U@20, S@10, T@15, S@30: the
    // request without a row leads although it is not the oldest, and the rest follow by creation
    // time.
    model.agentRequests = std::vector{request("S", 30), request("U", 20), request("S", 10), request("T", 15)};
    if (c.open) model.reveal(false);
    model.tab = c.tab;
    model.agentDetail = c.detail;
    model.agentAttentionOnly = c.attentionOnly;
    EXPECT_EQ(sessionsOf(model.agentVisibleRequests()), c.cards) << c.name;
    // The pop-up's own answer must agree with the list: it shows a request exactly when there is a
    // card.
    EXPECT_EQ(model.agentPopupShowsRequest(), !c.cards.empty()) << c.name;
  }

  // Holding clicks needs both a top card and an untouched pop-up. Clearing the flag ends it while
  // the same request is still there.
  ModelHost host;
  auto& model = host.make();
  model.reveal(false);
  model.agentRequests = std::vector{request("S", 5)};
  model.agentPopupUntouched = true;
  EXPECT_TRUE(model.agentPopupHoldsClicks()) << "a request without a listed row is a top card";
  model.agentPopupUntouched = false;
  EXPECT_FALSE(model.agentPopupHoldsClicks());
}

TEST(AgentPresentation, PopUpsPauseForPracticeAPauseSharingOrAnAgentAtTheScreen) {
  // The expected fields paused and shared have no default, so each row names both; the inputs
  // default to a state in which nothing pauses the pop-ups.
  struct Case {
    const char* name;
    bool practice = false;
    std::optional<double> pausedFor = std::nullopt;  // seconds from now
    bool quietWhileSharing = true;
    bool watched = false;
    bool owned = true;
    bool controlling = false;
    bool paused;
    bool shared;
  };
  const Case cases[] = {
      {.name = "nothing", .paused = false, .shared = false},
      {.name = "practice", .practice = true, .paused = true, .shared = false},
      {.name = "pause ahead", .pausedFor = 60, .paused = true, .shared = false},
      {.name = "pause over", .pausedFor = -1, .paused = false, .shared = false},
      {.name = "pause ends now", .pausedFor = 0, .paused = false, .shared = false},
      {.name = "sharing", .watched = true, .paused = true, .shared = true},
      {.name = "sharing, not quiet", .quietWhileSharing = false, .watched = true, .paused = false, .shared = false},
      {.name = "sharing, demo model", .watched = true, .owned = false, .paused = false, .shared = false},
      {.name = "agent at the screen", .controlling = true, .paused = true, .shared = false},
  };
  for (const auto& c : cases) {
    ModelHost host;
    NimbarModelHooks hooks;
    hooks.screenWatched = [&] { return c.watched; };
    // The second argument is what the demo row turns off: the hook still reports a watched screen,
    // but a model made this way must not treat it as sharing.
    auto& model = host.make(hooks, c.owned);
    // A working session that took the screen a second ago, or one that
    // took it but now waits.
    AgentSession session = agentNewSession("c", "claude", "/w", c.controlling ? AgentStatus::working : AgentStatus::waiting, 0, 0);
    // Given in seconds, while the clock counts milliseconds, hence the division before one second
    // is taken off.
    session.screenControl = host.clock.nowMs() / 1000 - 1;
    model.setAgent(session);
    auto pref = *model.pref;
    pref.quietWhileSharing = c.quietWhileSharing;
    model.pref = pref;
    model.onboardingPractice = c.practice;
    // This deadline is in milliseconds, so 60 becomes 60000 ms ahead. With 0 it equals the current
    // time, which already counts as over.
    if (c.pausedFor) model.popUpsPausedUntil = host.clock.nowMs() + *c.pausedFor * 1000;
    EXPECT_EQ(model.popUpsPaused(), c.paused) << c.name;
    EXPECT_EQ(model.screenShared(), c.shared) << c.name;
    EXPECT_EQ(model.aiControlsScreen(), c.controlling) << c.name;
  }
}

TEST(AgentPresentation, ANewCleanUpQuestionReLaysOutThePanel) {
  ModelHost host;
  auto& model = host.make();
  const auto offered = [](const std::string& id) {
    return agentNewSession(id, "claude", "", AgentStatus::ended, 0, 0);
  };
  const auto first = AgentCleanupPrompt{QUuid::createUuid(), {offered("a")}};
  struct Step {
    std::optional<AgentCleanupPrompt> prompt;
    bool relayout;
  };
  // The prompt's id decides, not its sessions. The same id with a second session keeps the layout,
  // and a new id with the old session renews it. Going from a prompt to none counts as a change,
  // none to none does not.
  const Step steps[] = {
      {first, true},
      {AgentCleanupPrompt{first.id, {offered("a"), offered("b")}}, false},
      {AgentCleanupPrompt{QUuid::createUuid(), {offered("a")}}, true},
      {std::nullopt, true},
      {std::nullopt, false},
  };
  for (const auto& s : steps) {
    // Set again before each step, since a step that lays the panel out anew clears it and the next
    // one could not show a loss.
    model.contentHeightTab = 4;
    const int sizeChanges = host.sizeChanges;
    model.agentCleanupPrompt = s.prompt;
    EXPECT_EQ(host.sizeChanges - sizeChanges, s.relayout ? 1 : 0);
    EXPECT_EQ(model.contentHeightTab.has_value(), !s.relayout);
  }
}

TEST(AgentPresentation, HoverCountsSurviveOnlyOnTheOpenAgentsTab) {
  struct Case {
    bool open;
    int tab;
    bool kept;
  };
  const Case cases[] = {{true, 4, true}, {true, 8, false}, {false, 4, false}};
  for (const auto& c : cases) {
    ModelHost host;
    auto& model = host.make();
    if (c.open) model.reveal(false);
    model.tab = c.tab;
    model.agentRowHovered = std::string("s1");
    model.agentRowHoverHolds = {{"s1", 1}};
    // Forgets the calls made during set-up, so the single updateAgentJumpKey counted below belongs
    // to the end of the hover. It is expected in each row, whether the holds are kept or not.
    host.controller.calls.clear();
    model.agentRowHovered = std::nullopt;
    EXPECT_EQ(model.agentRowHoverHolds.empty(), !c.kept) << c.open << c.tab;
    EXPECT_EQ(host.controller.count("updateAgentJumpKey"), 1);
  }
}

TEST(AgentPresentation, TheEscapeKeyFollowsOnlyRealChangesOfTheUntouchedPopUp) {
  ModelHost host;
  auto& model = host.make();
  // Five writes hold two real changes, false to true and true to false. The first write repeats
  // the starting value, and the other two repeat the value just set.
  for (bool value : {false, true, true, false, false}) model.agentPopupUntouched = value;
  EXPECT_EQ(host.controller.count("updatePopupEscapeKey"), 2);
}
