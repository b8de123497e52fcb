// The agents tab keeps a shown request card through redraws: what the user
// started on it (a note, an edit) survives any model change, and the kept
// card is still on screen in every view that holds it.
#include "agents/record/agent_session.h"
#include "agents/requests/pending_request.h"
#include "model/nimbar_model.h"
#include "panel/agents/agent_panel.h"
#include "panel/agents/approval_card.h"
#include "panel/agents/permission_card.h"
#include "temp_home.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLayout>

#include <gtest/gtest.h>

namespace nimbar {
namespace {

TEST(AgentPanelCards, ACardKeepsItsStateThroughRedrawsAndStartsAfreshWhenShownAgain) {
  test::TempHome home;
  ManualScheduler scheduler;
  NimbarModel model{nullptr, {}, &scheduler};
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

// Where a request's card goes: under its row in the attention view, on top
// of the tab when it is not shown inline, under the opened session.
struct CardView {
  const char* name;
  bool inlined;
  bool opened;
};

TEST(AgentPanelCards, EveryViewShowsItsCardAndKeepsShowingItThroughRedraws) {
  for (const auto& view : {CardView{"attention", true, false}, CardView{"top", false, false},
                           CardView{"opened", true, true}}) {
    SCOPED_TRACE(view.name);
    test::TempHome home;
    ManualScheduler scheduler;
    NimbarModel model{nullptr, {}, &scheduler};
    model.agentHooksInstalled = true;
    AgentSessionTable table;
    table["s1"] = agentNewSession("s1", "claude", "/home/me/app", AgentStatus::waiting, 1'699'999'000, 1'699'999'000);
    model.setAgents(table);
    // An archived session has no row: its request is a card at the top.
    if (!view.inlined) model.agentArchived = std::map<std::string, double>{{"s1", 1'699'999'000'000}};
    auto request = std::make_shared<AgentPendingRequest>();
    request->id = "R1";
    request->sessionId = "s1";
    request->source = "claude";
    request->tool = "Bash";
    request->input = {{"command", "rm -rf build"}};
    request->created = std::chrono::system_clock::now();
    model.agentRequests = std::vector<std::shared_ptr<AgentPendingRequest>>{request};
    model.open = true;
    model.agentAttentionOnly = view.inlined && !view.opened;
    if (view.opened) model.agentDetail = std::string("s1");

    AgentPanel panel(model);
    panel.resize(670, 600);
    panel.show();
    AgentApprovalCard* first = nullptr;
    // The first pass makes the card; the next ones move the kept card.
    for (int pass = 0; pass < 3; ++pass) {
      panel.refresh();
      panel.layout()->activate();
      QApplication::processEvents();
      // What the redraw let go of is deleted before the next one.
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      const auto cards = panel.findChildren<AgentApprovalCard*>();
      ASSERT_EQ(cards.size(), 1u) << "pass " << pass;
      if (!first) first = cards.front();
      EXPECT_EQ(cards.front(), first) << "pass " << pass;
      EXPECT_TRUE(first->isVisible()) << "pass " << pass;
      int buttons = 0;
      for (auto* button : first->findChildren<QAbstractButton*>()) {
        if (button->accessibleName() != "Allow" && button->accessibleName() != "Deny") continue;
        ++buttons;
        EXPECT_TRUE(button->isVisible()) << button->accessibleName().toStdString() << " pass " << pass;
        EXPECT_FALSE(button->rect().isEmpty()) << button->accessibleName().toStdString() << " pass " << pass;
      }
      EXPECT_EQ(buttons, 2) << "pass " << pass;
    }
  }
}

}  // namespace
}  // namespace nimbar
