// The agents tab's rules on the model: clicks, hover holds, the jump
// shortcut, attention view, archive, clean-up answers and the tab estimate.
#include "core/defaults_store.h"
#include "core/language.h"
#include "model/nimbar_model.h"
#include "model/tabs.h"
#include "temp_home.h"

#include <gtest/gtest.h>

namespace nimbar {
namespace {

// Calls the model's list rules directly, with no widgets, on three ready sessions, s0 to s2, of
// which only s2 is remote. Jumps to a terminal go through a link that records the session id in
// jumped, and time moves only when a test advances the scheduler, so delays are exact. Model
// fields that hold an optional are read through the field first, hence agentDetail->has_value().
struct Fixture {
  test::TempHome home;
  ManualScheduler scheduler;
  NimbarModel model{nullptr, {}, &scheduler};
  std::vector<std::string> jumped;

  Fixture() {
    model.agentListLinks.activateAgentTerminal = [this](const AgentSession& s) { jumped.push_back(s.id); };
    AgentSessionTable table;
    for (int i = 0; i < 3; ++i) {
      auto s = agentNewSession("s" + std::to_string(i), "claude", "/p" + std::to_string(i), AgentStatus::ready, 0, 100 - i);
      table[s.id] = s;
    }
    table["s2"].host = "remote";
    model.setAgents(table);
  }
};

TEST(AgentListModel, ClicksJumpOpenOrWait) {
  Fixture f;
  f.model.clickAgentRow("s0", 2, false);  // double click: nothing
  EXPECT_TRUE(f.jumped.empty());
  f.model.agentRowDragEnded = f.scheduler.uptime();
  f.scheduler.advance(0.2);
  f.model.clickAgentRow("s0", 1, false);  // 0.2 s after a drag: nothing
  EXPECT_TRUE(f.jumped.empty());
  // 0.2 + 0.1 = 0.3 s since the drag ended, and now the same click counts: the jump is recorded
  // and s0 is stored as last visited.
  f.scheduler.advance(0.1);
  f.model.clickAgentRow("s0", 1, false);
  EXPECT_EQ(f.jumped, std::vector<std::string>{"s0"});
  EXPECT_EQ(DefaultsStore::shared().string(nimbarAgentLastVisitedKey), "s0");
  f.model.clickAgentRow("s2", 1, false);  // remote: opens in place
  EXPECT_EQ(*f.model.agentDetail, "s2");
  EXPECT_EQ(f.model.agentComposerFocus, "s2");
  // s1 is local, so a plain click would jump; without a click count it takes over the open detail
  // from s2 instead.
  f.model.clickAgentRow("s1", std::nullopt);  // keyboard press: Alt-click
  EXPECT_EQ(*f.model.agentDetail, "s1");
  // An Alt-click on the session already open closes it and lets the frozen list go.
  f.model.clickAgentRow("s1", 1, true);
  EXPECT_FALSE(f.model.agentDetail->has_value());
  EXPECT_FALSE(f.model.agentListFrozen->has_value());
}

// Holds on a row are counted: two begins and one end leave s0 hovered (2 - 1 = 1), and the second
// end clears it. An end for s1, which is not the hovered row, changes nothing.
TEST(AgentListModel, HoverHoldsAndShortcut) {
  Fixture f;
  f.model.agentRowHoverBegan("s0");
  f.model.agentRowHoverBegan("s0");
  f.model.agentRowHoverEnded("s1");
  f.model.agentRowHoverEnded("s0");
  EXPECT_EQ(*f.model.agentRowHovered, "s0");
  EXPECT_EQ(f.model.agentJumpShortcutTarget(), std::nullopt);  // panel closed
  // The shortcut has a target only while the panel is open on the agents tab with a local row
  // hovered.
  f.model.open = true;
  f.model.tab = nimbarAgentsTab;
  EXPECT_EQ(f.model.agentJumpShortcutTarget(), "s0");
  f.model.agentRowHoverEnded("s0");
  EXPECT_FALSE(f.model.agentRowHovered->has_value());
  f.model.agentRowHoverBegan("s2");
  EXPECT_EQ(f.model.agentJumpShortcutTarget(), std::nullopt);  // remote
}

TEST(AgentListModel, ArchiveCleanupAndEstimate) {
  Fixture f;
  f.model.agentHooksInstalled = true;
  f.model.openAgentDetail("s1");
  // Archiving the opened session also closes its detail, and leaves two listed rows: 2 * 37 = 74.
  f.model.archiveAgent("s1");
  EXPECT_FALSE(f.model.agentDetail->has_value());
  EXPECT_EQ(f.model.sortedAgents().size(), 2u);
  EXPECT_EQ(f.model.agentPanelEstimatedHeight(), 2 * 37);
  // An ended session qualifies for the clean-up.
  auto ended = f.model.agents().at("s0");
  ended.status = AgentStatus::ended;
  f.model.setAgent(ended);
  AgentCleanupPrompt prompt{QUuid::createUuid(), {f.model.agents().at("s0")}};
  f.model.agentCleanupPrompt = prompt;
  // The ended s0 keeps its row until the prompt is answered, so the prompt's 140 comes on top: 140
  // + 74 = 214.
  EXPECT_EQ(f.model.agentPanelEstimatedHeight(), 140 + 2 * 37);
  f.model.resolveAgentCleanup(QUuid::createUuid(), true);  // stale answer
  EXPECT_TRUE(f.model.agentCleanupPrompt->has_value());
  EXPECT_TRUE(f.model.agents().count("s0"));
  // Only an answer with the pending prompt's id is acted on; it removes s0, the session the prompt
  // listed, and leaves s2.
  f.model.resolveAgentCleanup(prompt.id, true);
  EXPECT_FALSE(f.model.agents().count("s0"));
  EXPECT_TRUE(f.model.agents().count("s2"));
  f.model.agentHooksInstalled = false;
  // Without hooks the estimate is a fixed 110, though s2 is still in the table.
  EXPECT_EQ(f.model.agentPanelEstimatedHeight(), 110);
}

TEST(AgentListModel, MenuEntriesFollowTheSession) {
  Fixture f;
  f.model.agentListLinks.showLauncher = [](const std::optional<std::string>&) {};
  // Separators become "-", so the comparison covers the grouping and order of entries too.
  auto titles = [&](const AgentSession& s) {
    std::vector<std::string> out;
    for (const auto& e : f.model.agentSessionMenu(s)) out.push_back(e.separator ? "-" : e.title);
    return out;
  };
  setNimbarEnglish(true);
  auto local = f.model.agents().at("s0");
  // Set on a copy: the menu is built from the session passed in, and this prompt gives it the last
  // entry, "Hide prompts starting with".
  local.prompt = "fix it";
  EXPECT_EQ(titles(local),
            (std::vector<std::string>{"Expand conversation", "Go to terminal", "Reveal in task board",
                                      "New session in this folder", "Copy working directory", "-", "Archive", "-",
                                      "Hide sessions in this folder and subfolders…",
                                      "Hide prompts starting with “fix it”"}));
  // Being remote, s2 gets no terminal or new-session entry even with showLauncher set; having no
  // prompt, it gets no entry to hide prompts.
  EXPECT_EQ(titles(f.model.agents().at("s2")),
            (std::vector<std::string>{"Expand conversation", "Reveal in task board", "Copy working directory", "-",
                                      "Archive", "-", "Hide sessions in this folder and subfolders…"}));
}

}  // namespace
}  // namespace nimbar
