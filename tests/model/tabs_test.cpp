/*
 * Checks tab handling at two levels: free functions that decide which tabs show, on which side and
 * for which keys, and a whole model that is switched, clicked and written to. Tabs are plain ints
 * from 0 to 8, and the expected results contain only 4, 5 and 8 as visible ones. Asking for a
 * hidden tab therefore lands on a visible one, while side effects of the requested tab may still
 * run. Clicks also feed a small tip state kept in DefaultsStore, and several tests read it back
 * from there.
 */
#include "model_host.h"

#include "core/defaults_store.h"
#include "core/language.h"
#include "model/model_keepawake.h"
#include "platform/power_assertions_fake.h"

#include <gtest/gtest.h>

using namespace nimbar;
using nimbar::test::ModelHost;
using Tabs = std::vector<int>;

namespace {

// Builds preferences that show exactly the given tabs. The position in `flags` is the tab number,
// so 4 is showAgents, 5 showCoffee and 8 showGit. Reordering the array would renumber the tabs,
// and a number outside 0 to 8 would index past its end.
NimbarPreferences showing(std::initializer_list<int> tabs) {
  NimbarPreferences pref;
  bool* flags[] = {&pref.showMap,   &pref.showFocus,   &pref.showJournal,  &pref.showCat, &pref.showAgents,
                   &pref.showCoffee, &pref.showMenuBar, &pref.showCalendar, &pref.showGit};
  // Cleared first, because a default-constructed NimbarPreferences may already have some of these
  // on.
  for (bool* flag : flags) *flag = false;
  for (int tab : tabs) *flags[tab] = true;
  return pref;
}

}  // namespace

TEST(Tabs, OnlyAgentsKeepAwakeAndGitCanBeVisible) {
  struct Case {
    std::initializer_list<int> shown;
    bool fenwa;
    Tabs visible;
  };
  // Tab 5 doubles as the fallback: it appears when nothing else can show, as for {} or {0, 1, 7},
  // but is not added next to 8. The result is in tab order whatever the input order, and `fenwa`
  // makes no difference to the full set.
  const Case cases[] = {
      {{0, 1, 2, 3, 4, 5, 6, 7, 8}, true, {4, 5, 8}},
      {{0, 1, 2, 3, 4, 5, 6, 7, 8}, false, {4, 5, 8}},
      {{}, true, {5}},
      {{8}, true, {8}},
      {{0, 1, 7}, true, {5}},
      {{8, 4}, false, {4, 8}},
  };
  for (const auto& c : cases) EXPECT_EQ(nimbarVisibleTabs(showing(c.shown), c.fenwa), c.visible);
}

TEST(Tabs, TabBarSidesFollowTheLayoutAndSkipHiddenTabs) {
  struct Case {
    Tabs tabs, left, right, wantLeft, wantRight;
  };
  // Tab 4 leads the left side whenever it is visible, without being named in the layout. A visible
  // tab the layout leaves out goes right, as 8 does in the first row, and a named tab that is
  // hidden is dropped, as 5 is in the third. In the last row 0, 1 and 7 are dropped, so the left
  // holds only 4 and the right holds 5 and then 8.
  const Case cases[] = {
      {{4, 5, 8}, {5}, {}, {4, 5}, {8}},
      {{4, 5, 8}, {8}, {5}, {4, 8}, {5}},
      {{4, 8}, {5, 8}, {}, {4, 8}, {}},
      {{5, 8}, {}, {}, {}, {5, 8}},
      {{4, 5, 8}, {0, 1}, {7, 5}, {4}, {5, 8}},
  };
  for (const auto& c : cases) {
    auto [left, right] = nimbarTabBarSides(c.tabs, c.left, c.right);
    EXPECT_EQ(left, c.wantLeft);
    EXPECT_EQ(right, c.wantRight);
  }
}

TEST(Tabs, CyclingWrapsBothWays) {
  EXPECT_EQ(nimbarCycledTab({4, 5, 8}, 8, 1), 4);
  EXPECT_EQ(nimbarCycledTab({4, 5, 8}, 4, -1), 8);
  EXPECT_EQ(nimbarCycledTab({4, 5, 8}, 5, 1), 8);
  // 6 is not in the list, so a step forward starts at the first tab.
  EXPECT_EQ(nimbarCycledTab({4, 5, 8}, 6, 1), 4);
  // Five back from index 0 in a list of two lands on index 1. A plain C++ remainder would give -1
  // here, so the index has to be brought back into range.
  EXPECT_EQ(nimbarCycledTab({4, 8}, 4, -5), 8);
  // An empty list has no tab to land on and no length to wrap by.
  EXPECT_EQ(nimbarCycledTab({}, 4, 1), std::nullopt);
}

TEST(Tabs, KeyboardPredicates) {
  // `caps` and `numpad` are extra flag bits that these predicates must ignore, whereas a further
  // real modifier changes the answer.
  const std::uint64_t cmd = nimbarCommandFlag, shift = nimbarShiftFlag, ctrl = nimbarControlFlag,
                      opt = nimbarOptionFlag, caps = 0x10000, numpad = 0x200000;
  EXPECT_TRUE(nimbarShortcutHintModifiers(cmd));
  EXPECT_TRUE(nimbarShortcutHintModifiers(cmd | caps | numpad));
  EXPECT_FALSE(nimbarShortcutHintModifiers(cmd | shift));
  EXPECT_FALSE(nimbarShortcutHintModifiers(0));

  // Key codes 36 and 76 both count as Return, and 48 does not.
  EXPECT_TRUE(nimbarShiftReturn(36, shift));
  EXPECT_TRUE(nimbarShiftReturn(76, shift | caps));
  EXPECT_FALSE(nimbarShiftReturn(36, shift | cmd));
  EXPECT_FALSE(nimbarShiftReturn(48, shift));

  // Ctrl (the Command flag) cycles, as does Super (the Control flag).
  EXPECT_EQ(nimbarTabCycleStep(48, cmd), 1);
  // Shift reverses the direction and the caps bit has no effect.
  EXPECT_EQ(nimbarTabCycleStep(48, cmd | shift | caps), -1);
  EXPECT_EQ(nimbarTabCycleStep(48, ctrl), 1);
  EXPECT_EQ(nimbarTabCycleStep(48, ctrl | shift), -1);
  EXPECT_EQ(nimbarTabCycleStep(48, ctrl | opt), std::nullopt);
  // Either modifier cycles alone, but both together do not, and neither does Shift by itself or no
  // modifier.
  EXPECT_EQ(nimbarTabCycleStep(48, cmd | ctrl), std::nullopt);
  EXPECT_EQ(nimbarTabCycleStep(48, shift), std::nullopt);
  EXPECT_EQ(nimbarTabCycleStep(48, 0), std::nullopt);
  EXPECT_EQ(nimbarTabCycleStep(36, ctrl), std::nullopt);

  struct Case {
    std::uint16_t key;
    std::uint64_t flags;
    bool composing;
    std::string mode;
    bool submits;
  };
  // In "cmdEnter" mode Return needs the Command flag, while in "enter" mode it submits with or
  // without it. Shift or Option keeps it from submitting, and so does an unfinished composition,
  // whichever mode is set. The last row shows that a key other than Return does nothing.
  const Case cases[] = {
      {36, cmd, false, "cmdEnter", true},  {36, cmd | shift, false, "cmdEnter", false},
      {36, 0, false, "cmdEnter", false},   {36, 0, false, "enter", true},
      {76, cmd, false, "enter", true},     {36, shift, false, "enter", false},
      {36, opt, false, "enter", false},    {36, 0, true, "enter", false},
      {36, cmd, true, "cmdEnter", false},  {48, 0, false, "enter", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(nimbarJournalSubmits(c.key, c.flags, c.composing, c.mode), c.submits) << c.key << " " << c.mode;
}

TEST(Tabs, TipStateNeedsAllThreeKeys) {
  NimbarTabTipState state{1, 2, true};
  EXPECT_EQ(NimbarTabTipState::fromJson(state.toJson()), state);
  EXPECT_EQ(NimbarTabTipState::fromJson(nlohmann::json::parse(R"({"clicks":1,"shown":2})")), std::nullopt);
  // Types are strict as well: a 1 is not accepted for a boolean, nor 1.5 for a count, and one bad
  // member rejects the whole state.
  EXPECT_EQ(NimbarTabTipState::fromJson(nlohmann::json::parse(R"({"clicks":1,"shown":2,"learned":1})")), std::nullopt);
  EXPECT_EQ(NimbarTabTipState::fromJson(nlohmann::json::parse(R"({"clicks":1.5,"shown":2,"learned":true})")),
            std::nullopt);
}

TEST(TabNavigation, HeaderKeysAndNavigationFollowTheBar) {
  ModelHost host;
  auto& model = host.make();
  model.pref = showing({4, 5, 8});
  EXPECT_EQ(model.tabBarOrder(), (Tabs{4, 5, 8}));  // default layout puts keep awake and git on the right
  EXPECT_EQ(model.headerTabs(), (Tabs{4, 5, 8}));
  // The number is the place in the bar counted from 1, not the tab's own number. Tab 8 is third in
  // {4, 5, 8}, and a hidden tab gets no key.
  EXPECT_EQ(model.tabKey(8), "Ctrl+3");
  EXPECT_EQ(model.tabKey(0), "");
  // Tab 5 is left out of navigation until coffeeAdvanced is set, since without it a click there
  // toggles keep awake and shows no page.
  EXPECT_EQ(model.navigationTabs(), (Tabs{4, 8}));
  model.coffeeAdvanced = true;
  EXPECT_EQ(model.navigationTabs(), (Tabs{4, 5, 8}));

  auto pref = showing({4, 5, 8});
  pref.layoutCompactLeft = "git";
  pref.layoutCompactRight = "coffee";
  model.pref = pref;
  // Git on the left follows 4 and coffee on the right comes last, so 5 is now the third tab and
  // takes over Ctrl+3.
  EXPECT_EQ(model.tabBarOrder(), (Tabs{4, 8, 5}));
  EXPECT_EQ(model.tabKey(5), "Ctrl+3");

  model.pref = showing({8});
  // A single visible tab leaves nothing to switch between, so the header lists none.
  EXPECT_TRUE(model.headerTabs().empty());
}

// Covers direct writes to `tab`. A hidden number becomes 5, the first visible tab, and a real
// change clears the message unless a request is pending.
TEST(TabNavigation, WritingAHiddenTabFallsBackToTheFirstVisible) {
  struct Case {
    int write;
    bool pending;
    int tab;
    bool messageCleared;
  };
  // From tab 8 with tabs [5, 8] visible.
  const Case cases[] = {
      {0, false, 5, true}, {3, false, 5, true}, {7, true, 5, false}, {8, false, 8, false}, {5, false, 5, true},
      {5, true, 5, false},
  };
  // Each row gets a new host, so a row starts from tab 8 with its own message and pending state.
  for (const auto& c : cases) {
    ModelHost host;
    auto& model = host.make();
    model.pref = showing({5, 8});
    model.tab = 8;
    model.agentCleanupPrompt = AgentCleanupPrompt{QUuid::createUuid(), {}};
    model.agentRowHovered = std::string("s1");
    if (c.pending) model.pending = std::string("REQ");
    model.message = "status";
    // Calls made during the setup are dropped, so the count below belongs to the write alone.
    host.controller.calls.clear();
    model.tab = c.write;
    EXPECT_EQ(*model.tab, c.tab) << c.write;
    EXPECT_EQ(*model.message, c.messageCleared ? "" : "status") << c.write;
    // The cleanup prompt and the hovered row are cleared in every row, including the one that
    // writes the current tab 8 again and keeps its message.
    EXPECT_FALSE(model.agentCleanupPrompt->has_value());
    EXPECT_FALSE(model.agentRowHovered->has_value());
    EXPECT_GE(host.controller.count("updateAgentJumpKey"), 1);
  }
}

TEST(TabNavigation, CreationFallsBackWhenAgentsAreHidden) {
  ModelHost host;
  auto stored = encodeNimbarPreferences(showing({nimbarCoffeeTab}));
  // Stored before make(), because the model takes its preferences from the store when it is
  // created.
  DefaultsStore::shared().set(nimbarPreferencesKey, stored.dump());
  auto& model = host.make();
  EXPECT_EQ(*model.tab, 5);
}

TEST(TabNavigation, KeepAwakeTabTogglesKeepAwakeUnlessAdvanced) {
  ModelHost host;
  auto& model = host.make();
  installKeepAwake(model, std::make_unique<FakePowerAssertions>());
  // Replacing both readers keeps the machine's real power state and running apps from deciding the
  // result.
  model.keepAwake->readPower = [] { return NimbarPowerState{}; };
  model.keepAwake->readApps = [] { return std::vector<NimbarRunningApp>{}; };
  // A reference, so the later checks see the current session and not a copy from before the
  // clicks.
  const auto& coffee = model.keepAwake->services.coffee;
  model.switchTab(5);
  EXPECT_TRUE(coffee.has_value()) << "a session without end starts";
  // Opened first, so that the closing by the toggle can be observed.
  model.reveal(true);
  model.clickTab(5);
  EXPECT_FALSE(coffee.has_value()) << "and ends again";
  EXPECT_EQ(*model.tab, 4);
  EXPECT_FALSE(*model.open) << "the panel closes behind the toggle";

  model.coffeeAdvanced = true;
  // With coffeeAdvanced set, the same click selects tab 5 and opens the panel, and starts no
  // session.
  model.clickTab(5);
  EXPECT_FALSE(coffee.has_value());
  EXPECT_EQ(*model.tab, 5);
  EXPECT_TRUE(*model.open);
}

TEST(TabNavigation, RequestedIndexStepsRunEvenWhenTheTabFallsBack) {
  ModelHost host;
  auto& model = host.make();
  // Zoom and pan start away from their resting values, so the reset to 1.0 and (0, 0) is visible.
  // Tab 0 is hidden, yet its steps run before the selection ends on 4.
  model.zoom = 2.8;
  model.pan = QSizeF(10, 10);
  model.switchTab(0);
  // The map's task was brought into view; no companion line was picked.
  EXPECT_EQ(*model.zoom, 1.0);
  EXPECT_EQ(*model.pan, QSizeF(0, 0));
  EXPECT_EQ(*model.quote, "");
  EXPECT_EQ(host.controller.count("focusHoveredMap"), 1);
  EXPECT_EQ(*model.tab, 4);

  model.catChatOpen = true;
  // Tab 3 is hidden too, but asking for it picks a line and leaves the chat open. Asking for 8
  // closes the chat.
  model.switchTab(3);
  EXPECT_NE(*model.quote, "") << "the cat tab picks a companion line";
  EXPECT_TRUE(*model.catChatOpen);
  model.switchTab(8);
  EXPECT_FALSE(*model.catChatOpen);
  EXPECT_EQ(*model.tab, 8);
}

TEST(TabNavigation, SwitchingOpensThePanelAndKeepsItsPin) {
  ModelHost host;
  auto& model = host.make();
  model.entry = true;
  model.filter = std::string("t1");
  model.quotaDetail = std::string("claude");
  model.switchTab(8);
  EXPECT_TRUE(*model.open);
  // Opening by a switch does not pin the panel. A pin set by reveal(true) below survives the next
  // switch.
  EXPECT_FALSE(*model.pinned);
  EXPECT_FALSE(*model.entry);
  EXPECT_FALSE(model.filter->has_value());
  EXPECT_FALSE(model.quotaDetail->has_value());
  model.reveal(true);
  model.switchTab(4);
  EXPECT_TRUE(*model.pinned);
}

TEST(TabNavigation, TheTipShowsOnEverySecondMouseChangeAtMostThreeTimes) {
  ModelHost host;
  auto& model = host.make();
  std::vector<int> shownAt;
  for (int change = 1; change <= 9; ++change) {
    // Odd changes go to 8 and even ones to 4, starting from 4, so each click is a real change of
    // tab.
    model.clickTab(change % 2 ? 8 : 4);
    if (model.tabTip->has_value()) shownAt.push_back(change);
    // Three seconds are enough for a tip to disappear, so it cannot be counted again at the next
    // change.
    host.clock.advance(3.0);
    EXPECT_FALSE(model.tabTip->has_value());
  }
  EXPECT_EQ(shownAt, (std::vector<int>{2, 4, 6}));
  auto stored = NimbarTabTipState::fromJson(*DefaultsStore::shared().value(nimbarTabShortcutTipKey));
  // The click count returns to 0 with each tip and stays there once three have been shown, so
  // changes 7 to 9 leave no trace.
  EXPECT_EQ(stored, (NimbarTabTipState{0, 3, false}));
}

TEST(TabNavigation, AKeyboardShortcutEndsTheTipForGood) {
  ModelHost host;
  auto& model = host.make();
  model.clickTab(8);
  model.clickTab(4);
  ASSERT_EQ(*model.tabTip, 4);
  model.usedTabShortcut();
  EXPECT_FALSE(model.tabTip->has_value());
  // Starts with 8 because the current tab is 4. Four real changes would otherwise bring two more
  // tips.
  for (int change = 0; change < 4; ++change) model.clickTab(change % 2 ? 4 : 8);
  EXPECT_FALSE(model.tabTip->has_value());
  EXPECT_TRUE(NimbarTabTipState::fromJson(*DefaultsStore::shared().value(nimbarTabShortcutTipKey))->learned);

  // The learned state is read back by the next model.
  ModelHost next;
  // Written once the second host exists and before its make(), which reads the state.
  DefaultsStore::shared().set(nimbarTabShortcutTipKey, nlohmann::json::parse(R"({"clicks":1,"shown":1,"learned":true})"));
  EXPECT_TRUE(next.make().tabTipState->learned);
}

TEST(TabNavigation, AClickOnTheCurrentTabIsNotCountedButTogglesTheMeters) {
  ModelHost host;
  auto& model = host.make();
  model.agentUsage = AgentUsageState{AgentQuota{"claude", {AgentQuotaWindow{"five_hour", 40, std::nullopt}}, 0}, {}};
  auto onDemand = *model.pref;
  // With this setting the meters are shown on demand, so a click on tab 4 while it is current
  // turns them on or off.
  onDemand.agentUsageMeters = "cat";
  model.pref = onDemand;
  model.clickTab(4);
  EXPECT_TRUE(*model.metersShown);
  model.clickTab(4);
  EXPECT_EQ(model.tabTipState->clicks, 0);
  EXPECT_FALSE(*model.metersShown);
  model.clickTab(8);
  model.quotaDetail = std::string("codex");
  // Coming back from 8 shows the meters as well. The next click hides them and leaves no quota
  // detail open.
  model.clickTab(4);
  EXPECT_TRUE(*model.metersShown);
  model.clickTab(4);
  EXPECT_FALSE(*model.metersShown);
  EXPECT_FALSE(model.quotaDetail->has_value());

  model.pref = NimbarPreferences();  // meters always shown: a click leaves them alone
  model.clickTab(4);
  EXPECT_FALSE(*model.metersShown);
}

TEST(TabNavigation, PreviewModelsShowTheTipButWriteNothing) {
  ModelHost host;
  auto& model = host.make({}, false);
  model.preview = true;
  model.clickTab(8);
  model.clickTab(4);
  // Two changes bring the tip as in a normal model, but the key never reaches the store.
  EXPECT_EQ(*model.tabTip, 4);
  EXPECT_FALSE(DefaultsStore::shared().contains(nimbarTabShortcutTipKey));
}
