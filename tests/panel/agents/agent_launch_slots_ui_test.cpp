// The launcher placed in the agents tab through the panel's slots: the
// header gets the "+" and clean-up buttons, and the tab shows the composer
// while the launcher is open, keeping it while the prompt is typed.
#include "agents/terminal/agent_launcher.h"
#include "model/nimbar_model.h"
#include "panel/agents/agent_panel.h"
#include "panel/launcher/launcher_views.h"
#include "panel/nimbar_install.h"
#include "panel/view_slots.h"
#include "panel/views/panel_geometry.h"
#include "temp_home.h"

#include <QAbstractButton>
#include <QApplication>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace nimbar {
namespace {

TEST(AgentLaunchSlots, HeaderButtonsOpenTheComposerInTheTab) {
  test::TempHome home;
  ManualScheduler scheduler;
  NimbarModel model{nullptr, {}, &scheduler};
  model.agentHooksInstalled = true;
  model.tab = 4;
  model.agentIntake.services.home = [&home] { return home.path().string(); };
  // The link the application's composition gives the agents tab.
  model.agentListLinks.launcherOpen = [] { return agentLauncher().open; };
  model.setAgents({{"s1", agentNewSession("s1", "claude", home.path().string(), AgentStatus::idle, 0, 5)}});

  NimbarViewSlots views;
  nimbarUseAgentViews(views);
  ASSERT_TRUE(views.launchButtons);
  EXPECT_TRUE(nimbarPanelGeometry(model, views).header.launchControls);

  QWidget header;
  QWidget* buttons = views.launchButtons(model, &header);
  auto* plus = buttons->findChild<QAbstractButton*>("nimbar-agent-launch");
  ASSERT_TRUE(plus);
  EXPECT_TRUE(buttons->findChild<QAbstractButton*>("nimbar-agent-cleanup"));

  std::unique_ptr<QWidget> panel(views.tabs.at(4)(model, nullptr));
  panel->resize(400, 600);
  panel->show();
  EXPECT_FALSE(panel->findChild<AgentLaunchComposer*>());

  plus->click();
  ASSERT_TRUE(agentLauncher().open);
  ASSERT_TRUE(test::waitUntil([&] { return panel->findChild<AgentLaunchComposer*>() != nullptr; }));
  QPointer<AgentLaunchComposer> composer = panel->findChild<AgentLaunchComposer*>();
  EXPECT_EQ(composer->parentWidget(), panel.get());

  // Typing changes the launcher but keeps the same composer.
  QTest::keyClicks(composer->promptField(), "fix the tests");
  QApplication::processEvents();
  EXPECT_EQ(agentLauncher().prompt, "fix the tests");
  EXPECT_EQ(panel->findChild<AgentLaunchComposer*>(), composer.data());

  // A redraw of the tab (a session came) keeps the composer's field with
  // its cursor and its undo.
  LauncherPromptField* field = composer->promptField();
  field->setCursorPosition(3);
  model.setAgent(agentNewSession("s2", "claude", home.path().string(), AgentStatus::working, 0, 6));
  auto* agents = qobject_cast<AgentPanel*>(panel.get());
  ASSERT_TRUE(agents);
  agents->refresh();
  QApplication::processEvents();
  ASSERT_FALSE(composer.isNull());
  EXPECT_EQ(panel->findChild<AgentLaunchComposer*>(), composer.data());
  EXPECT_TRUE(composer->isVisible());
  EXPECT_EQ(composer->promptField(), field);
  EXPECT_EQ(field->cursorPosition(), 3);
  ASSERT_TRUE(field->isUndoAvailable());
  field->undo();
  EXPECT_NE(field->text().toStdString(), "fix the tests");

  plus->click();
  EXPECT_FALSE(agentLauncher().open);
  EXPECT_TRUE(test::waitUntil([&] { return composer.isNull() || !composer->isVisible(); }));
}

}  // namespace
}  // namespace nimbar
