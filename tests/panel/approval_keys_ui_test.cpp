// Keys on the real panel window answer a held request from end to end: the
// installed hook script asks the controller's own agent hub, the key goes
// through the application's event filter, and the waiting hook prints the
// line its agent expects.
#include "agents/hooks/agent_hooks.h"
#include "agents/hooks/hook_events.h"
#include "core/language.h"
#include "model/nimbar_model.h"
#include "model/tabs.h"
#include "panel/hub_agents.h"
#include "panel/nimbar_controller.h"
#include "panel/nimbar_panel_window.h"
#include "stand_in_desktop.h"
#include "temp_home.h"
#include "waiting_hook.h"

#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <csignal>
#include <unistd.h>

namespace nimbar {
namespace {

using json = nlohmann::json;

using Hook = test::WaitingHook;

// A controller over fake desktop services with the real agent hub of a
// temporary home, the hooks installed and approvals in the panel on.
struct ApprovalPanel {
  test::TempHome home;
  std::unique_ptr<NimbarController> controller;

  ApprovalPanel() {
    setNimbarEnglish(true);
    EXPECT_FALSE(AgentHooks(home.path()).install("claude"));
    NimbarControllerServices s = test::standInDesktop();
    s.agents = std::make_unique<NimbarHubAgents>(home.path());
    s.screens = [] { return std::vector<NimbarScreenInfo>{{QRectF(0, 0, 1280, 800), QRectF(0, 0, 1280, 800), 0, {}, {}}}; };
    s.pointerLocation = [] { return QPointF(10, 700); };
    s.commandHeld = [] { return false; };
    controller = std::make_unique<NimbarController>([](const char*) {}, std::move(s));
    NimbarPreferences p = *model().pref;
    p.agentApprovals = true;
    model().pref = p;
  }
  ~ApprovalPanel() { controller->stop(); }

  NimbarModel& model() { return controller->nimbarModel(); }
};

TEST(ApprovalKeys, KeysOnThePanelWindowAnswerTheWaitingHook) {
  const json question = {{"questions", json::array({{{"question", "Q?"}}})}};
  const struct {
    const char* name;
    std::string tool;
    json input;
    Qt::Key key;
    std::string line;
  } cases[] = {
      {"Ctrl+Y approves the plan", "ExitPlanMode", {{"plan", "Ship it"}}, Qt::Key_Y,
       R"({"hookSpecificOutput":{"decision":{"behavior":"allow","updatedInput":{"plan":"Ship it"}},)"
       R"("hookEventName":"PermissionRequest"}})"},
      {"Ctrl+N skips the question", "AskUserQuestion", question, Qt::Key_N,
       R"({"hookSpecificOutput":{"decision":{"behavior":"deny","message":"The user skipped this question."},)"
       R"("hookEventName":"PermissionRequest"}})"},
  };
  ApprovalPanel panel;
  auto& model = panel.model();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Hook hook(panel.home.path(), {{"session_id", c.tool}, {"hook_event_name", "PermissionRequest"},
                                  {"cwd", "/work/app"}, {"tool_name", c.tool}, {"tool_input", c.input}});
    ASSERT_TRUE(test::waitUntil([&] { return model.agentRequests->size() == 1; }, 10000));
    model.reveal(true);
    ASSERT_EQ(*model.tab, nimbarAgentsTab);
    ASSERT_EQ(model.agentVisibleRequests().size(), 1u);

    QTest::keyClick(&panel.controller->panel(), c.key, Qt::ControlModifier);
    EXPECT_EQ(hook.output(), c.line + "\n");
    EXPECT_TRUE(model.agentRequests->empty());
  }
}

}  // namespace
}  // namespace nimbar
