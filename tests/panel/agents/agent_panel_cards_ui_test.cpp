// The agents tab keeps a shown request card through redraws: what the user
// started on it (a note, an edit) survives any model change.
#include "agents/hub/agent_session.h"
#include "agents/requests/pending_request.h"
#include "model/nimbar_model.h"
#include "panel/agents/agent_panel.h"
#include "panel/agents/approval_card.h"
#include "panel/agents/permission_card.h"
#include "temp_home.h"

#include <QAbstractButton>
#include <QApplication>

#include <gtest/gtest.h>

namespace nimbar {
namespace {

TEST(AgentPanelCards, ACardKeepsItsStateThroughRedrawsAndStartsAfreshWhenShownAgain) {
  test::TempHome home;
  ManualScheduler scheduler;
  NimbarModel model{nullptr, {}, &scheduler};
  model.installAgentListHooks();
  model.agentHooksInstalled = true;
  AgentSessionTable table;
  table["s1"] = agentNewSession("s1", "claude", "/home/me/app", AgentStatus::waiting, 1'699'999'000, 1'699'999'000);
  model.setAgents(table);
  auto request = std::make_shared<AgentPendingRequest>();
  request->id = "R1";
  request->sessionId = "s1";
  request->source = "claude";
  request->tool = "Bash";
  request->input = {{"command", "make check"}};
  request->created = std::chrono::system_clock::now();
  model.agentRequests = std::vector<std::shared_ptr<AgentPendingRequest>>{request};
  model.open = true;
  model.agentAttentionOnly = true;  // as opening the panel with a waiting request does

  auto panel = std::make_unique<AgentPanel>(model);
  panel->refresh();
  auto cards = panel->findChildren<AgentApprovalCard*>();
  ASSERT_EQ(cards.size(), 1u);
  AgentApprovalCard* shown = cards.front();
  auto* permission = qobject_cast<AgentPermissionCard*>(shown->card());
  ASSERT_NE(permission, nullptr);
  for (auto* control : panel->findChildren<QAbstractButton*>()) {
    if (control->isVisibleTo(panel.get())) {
      EXPECT_FALSE(control->accessibleName().isEmpty()) << control->metaObject()->className() << " "
                                                        << control->objectName().toStdString();
    }
  }
  permission->startNote();
  const auto mode = permission->rules().mode;

  // Any model change redraws the tab; the same card, in the same mode.
  auto changed = model.agents().at("s1");
  changed.prompt = "Run the checks";
  model.setAgent(changed);
  panel->refresh();
  cards = panel->findChildren<AgentApprovalCard*>();
  ASSERT_EQ(cards.size(), 1u);
  EXPECT_EQ(cards.front(), shown);
  EXPECT_EQ(qobject_cast<AgentPermissionCard*>(shown->card())->rules().mode, mode);

  // Gone and back: a new card.
  model.agentRequests = std::vector<std::shared_ptr<AgentPendingRequest>>{};
  panel->refresh();
  EXPECT_TRUE(panel->findChildren<AgentApprovalCard*>().empty());
  model.agentRequests = std::vector<std::shared_ptr<AgentPendingRequest>>{request};
  panel->refresh();
  cards = panel->findChildren<AgentApprovalCard*>();
  ASSERT_EQ(cards.size(), 1u);
  EXPECT_NE(qobject_cast<AgentPermissionCard*>(cards.front()->card())->rules().mode, mode);
}

}  // namespace
}  // namespace nimbar
