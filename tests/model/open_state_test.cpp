/*
 * Checks how the panel opens, closes and takes a new height. Each test drives a fresh ModelHost
 * through reveal(), revealFromCompact(), collapse() or reportContentHeight(), then reads the
 * model's fields, the calls the controller recorded and the host's count of size changes. Height
 * reports wait on the host's manual clock, so they take effect once runDue() is called.
 */
#include "model_host.h"

#include <gtest/gtest.h>

using namespace nimbar;
using nimbar::test::ModelHost;

TEST(OpenState, RevealReplacesThePin) {
  ModelHost host;
  auto& model = host.make();
  // An opened session without a waiting request: opening the panel shows
  // the waiting requests instead.
  model.agentDetail = std::string("s1");

  model.reveal(true);
  EXPECT_TRUE(*model.open);
  EXPECT_TRUE(*model.pinned);
  EXPECT_FALSE(model.agentDetail->has_value());
  EXPECT_EQ(host.controller.count("cancelInteractionWork"), 1);

  model.agentDetail = std::string("s1");
  model.reveal(false);
  EXPECT_TRUE(*model.open);
  EXPECT_FALSE(*model.pinned);
  EXPECT_EQ(*model.agentDetail, "s1") << "only a closed panel shows the waiting requests";
  // Still one: the second reveal found the panel open, so it changed the pin but neither cancelled
  // interaction work again nor touched the opened session.
  EXPECT_EQ(host.controller.count("cancelInteractionWork"), 1);
  EXPECT_EQ(host.sizeChanges, 2);
}

TEST(OpenState, RevealFromTheCompactBarChoosesTheTab) {
  struct Case {
    const char* name;
    std::string hoverFixedTab;
    bool alwaysOpenLastTab;
    bool open;
    std::optional<int> hover;
    int tab;
  };
  // Each case starts on tab 4. The rows fix an order of precedence: an open panel keeps its tab,
  // then comes a visible fixed target, then the last tab, then a visible glyph under the pointer,
  // and failing all of these the current tab. In the first row "git" is tab 8 and beats both the
  // last tab 4 and the pointer on 5; in the sixth "map" is hidden, so the pointer's 8 decides.
  const Case cases[] = {
      {"fixed target beats last tab", "git", true, false, 5, 8},
      {"last tab whatever the pointer rests on", "", true, false, 8, 4},
      {"an open panel keeps its tab", "git", false, true, 8, 4},
      {"the glyph under the pointer", "", false, false, 5, 5},
      {"a glyph that is no visible tab", "", false, false, 6, 4},
      {"a fixed target that is hidden", "map", false, false, 8, 8},
      {"nothing under the pointer", "", false, false, {}, 4},
  };
  for (const auto& c : cases) {
    ModelHost host;
    auto& model = host.make();
    auto pref = *model.pref;
    pref.hoverFixedTab = c.hoverFixedTab;
    pref.alwaysOpenLastTab = c.alwaysOpenLastTab;
    model.pref = pref;
    // This pins the panel, so the check on `pinned` below also shows that revealFromCompact(false)
    // takes the pin away from a panel that was already open.
    if (c.open) model.reveal(true);
    model.compactHoverTab = c.hover;
    model.revealFromCompact(false);
    EXPECT_EQ(*model.tab, c.tab) << c.name;
    EXPECT_TRUE(*model.open) << c.name;
    EXPECT_FALSE(*model.pinned) << c.name;
  }
}

TEST(OpenState, OpeningOnTheCurrentTabKeepsTheStepChooserAndFilter) {
  ModelHost host;
  auto& model = host.make();
  model.entry = true;
  model.filter = std::string("t1");
  // Tab 4 is already current, so this opening changes no tab and has no reason to drop the chooser
  // or the filter.
  model.compactHoverTab = 4;
  model.revealFromCompact(false);
  EXPECT_TRUE(*model.entry);
  EXPECT_EQ(*model.filter, "t1");
  model.collapse();
  // Set again after closing, so that the empty filter at the end comes from the move to tab 8 and
  // not from collapse().
  model.filter = std::string("t1");
  model.compactHoverTab = 8;
  model.revealFromCompact(false);
  EXPECT_EQ(*model.tab, 8);
  EXPECT_FALSE(model.filter->has_value());
}

TEST(OpenState, APeekStaysWhenTheCalendarIsNotATab) {
  ModelHost host;
  auto& model = host.make();
  // With no calendar tab to move to, opening has to leave both the peek and the current tab alone.
  model.eventPeek = NimbarEventPeek{"e1", "Standup", 540, "#ff0000", false};
  model.revealFromCompact(false);
  EXPECT_TRUE(model.eventPeek->has_value());
  EXPECT_EQ(*model.tab, 4);
}

TEST(OpenState, CollapseResetsTheTransientPanelState) {
  // Both settings run the same checks, because agentKeepExpanded decides whether the opened
  // session, the frozen list and the order cache survive closing.
  for (bool keepExpanded : {false, true}) {
    ModelHost host;
    auto& model = host.make();
    auto pref = *model.pref;
    pref.agentKeepExpanded = keepExpanded;
    model.pref = pref;
    // The panel must be open first, since collapse() on a closed one skips the controller calls
    // counted below. The fields meant to be reset then get values unlike their reset state, so one
    // that collapse() missed would show.
    model.reveal(true);
    model.tab = 8;
    model.hovering = true;
    model.compactHoverTab = 5;
    model.contentHeight = 240;
    model.eventPeek = NimbarEventPeek{"e1", "Standup", 540, "#ff0000", true};
    model.agentCleanupPrompt =
        AgentCleanupPrompt{QUuid::createUuid(), {agentNewSession("s1", "claude", "", AgentStatus::ended, 0, 0)}};
    model.volumeControlOpen = true;
    model.quotaDetail = std::string("claude");
    model.metersShown = true;
    model.entry = true;
    model.help = true;
    model.swap = true;
    model.agentAttentionOnly = true;
    model.agentDoneReveal = std::string("s1");
    model.agentPopupUntouched = true;
    model.agentDetail = std::string("s1");
    model.agentListFrozen = std::vector<std::string>{"s1", "s2"};
    model.agentOrderCache = std::vector<std::string>{"s1"};
    model.agentShownCache = std::vector<std::string>{"s1"};
    model.agentRowHovered = std::string("s1");
    model.catChatOpen = true;
    model.catPersonaPickerOpen = true;
    model.showsTabShortcuts = true;
    // Forget the calls and note the size count here, so the checks after collapse() are not met by
    // the setup above.
    host.controller.calls.clear();
    const int sizeChanges = host.sizeChanges;

    model.collapse();

    EXPECT_FALSE(*model.open);
    EXPECT_FALSE(*model.pinned);
    EXPECT_FALSE(model.agentCleanupPrompt->has_value());
    EXPECT_FALSE(*model.volumeControlOpen);
    EXPECT_FALSE(model.quotaDetail->has_value());
    EXPECT_FALSE(*model.metersShown);
    EXPECT_FALSE(*model.entry);
    EXPECT_FALSE(*model.help);
    EXPECT_FALSE(*model.swap);
    EXPECT_FALSE(*model.agentAttentionOnly);
    EXPECT_FALSE(model.agentDoneReveal->has_value());
    EXPECT_FALSE(*model.agentPopupUntouched);
    EXPECT_FALSE(model.agentRowHovered->has_value());
    EXPECT_FALSE(*model.catChatOpen);
    EXPECT_FALSE(*model.catPersonaPickerOpen);
    EXPECT_FALSE(*model.showsTabShortcuts);
    // These three follow the preference, while agentShownCache below is kept under either setting.
    EXPECT_EQ(model.agentDetail->has_value(), keepExpanded);
    EXPECT_EQ(model.agentListFrozen->has_value(), keepExpanded);
    EXPECT_EQ(model.agentOrderCache.has_value(), keepExpanded);
    EXPECT_TRUE(model.agentShownCache.has_value());
    // Left as they were.
    EXPECT_EQ(*model.tab, 8);
    EXPECT_TRUE(*model.hovering);
    EXPECT_EQ(*model.compactHoverTab, 5);
    EXPECT_EQ(*model.contentHeight, 240);
    EXPECT_TRUE(model.eventPeek->has_value());

    EXPECT_EQ(host.controller.count("armHoverCooldown"), 1);
    EXPECT_EQ(host.controller.count("updatePopupEscapeKey"), 1);
    EXPECT_GT(host.sizeChanges, sizeChanges);

    host.controller.calls.clear();
    model.collapse();
    EXPECT_EQ(host.controller.count("armHoverCooldown"), 0) << "a closed panel has no hover to cool down";
    EXPECT_EQ(host.controller.count("updatePopupEscapeKey"), 0);
  }
}

TEST(OpenState, ContentHeightReportsHaveADeadBand) {
  struct Step {
    double report;
    bool changeTab;
    double height;
  };
  // A report is measured against the stored height, not against the previous report. 300.6 is 0.4
  // away from 300.2 and is ignored; 300.8 is only 0.2 above that ignored report but 0.6 above the
  // stored 300.2, so it is taken. Zero and negative reports never replace the height, and the
  // final 300.5 is again too close.
  const Step steps[] = {
      {300.2, false, 300.2}, {300.6, false, 300.2}, {300.8, false, 300.8}, {0, false, 300.8},
      {-5, false, 300.8},    {300.8, true, 300.8},  {300.5, false, 300.8},
  };
  ModelHost host;
  auto& model = host.make();
  model.reveal(false);
  for (const auto& s : steps) {
    if (s.changeTab) model.tab = *model.tab == 4 ? 8 : 4;
    // Read after the tab switch, which may ask for a size itself, so the comparison covers the
    // report alone.
    const int sizeChanges = host.sizeChanges;
    model.reportContentHeight(s.report);
    EXPECT_EQ(host.sizeChanges, sizeChanges) << "applied later, from the main queue";
    host.clock.runDue();
    EXPECT_DOUBLE_EQ(*model.contentHeight, s.height) << s.report;
    // The height is stored with the tab it belongs to. After the switch an equal 300.8 must still
    // be applied, or this would keep naming the old tab.
    EXPECT_EQ(model.contentHeightTab, *model.tab);
  }

  // A report after a tab change is taken even when equal; while closed it
  // does not ask for a new size.
  model.collapse();
  // The steps switched tabs once and ended on 8, so 4 is a real change, and the equal height 300.8
  // would otherwise fall inside the dead band.
  model.tab = 4;
  const int sizeChanges = host.sizeChanges;
  model.reportContentHeight(300.8);
  host.clock.runDue();
  EXPECT_EQ(model.contentHeightTab, 4);
  EXPECT_EQ(host.sizeChanges, sizeChanges);
}

TEST(OpenState, ALateHeightReportForAGoneModelIsDropped) {
  ModelHost host;
  // The report is planned on the host's clock by a model that the next make() destroys, so it is
  // still waiting when its model is gone.
  host.make().reportContentHeight(120);
  host.make().reveal(false);
  host.dropModel();
  host.clock.runDue();  // holds the model weakly: nothing runs on a freed model
  // The one change comes from reveal() on the second model; the late report adds none.
  EXPECT_EQ(host.sizeChanges, 1);
}

TEST(OpenState, CompanionFlagChangesReLayOutOnlyWhenTheyChange) {
  ModelHost host;
  auto& model = host.make();
  int sizeChanges = host.sizeChanges;
  // This write leaves the flag at the value it already had, so no size is asked for. The switch to
  // false below asks for exactly one.
  model.fenwaInstalled = true;
  EXPECT_EQ(host.sizeChanges, sizeChanges);
  model.fenwaInstalled = false;
  EXPECT_EQ(host.sizeChanges, sizeChanges + 1);
  EXPECT_EQ(*model.tab, 4);
}
