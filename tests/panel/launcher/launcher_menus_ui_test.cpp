// The launcher's pickers open their menus through the notch panel: while a
// menu shows the panel counts a menu as open (so it neither collapses nor
// follows hover), and the click that closed a menu opens no new one.
#include "agents/terminal/agent_launcher.h"
#include "core/defaults_store.h"
#include "core/files.h"
#include "model/nimbar_model.h"
#include "panel/controls/menu_item.h"
#include "panel/launcher/launcher_controls.h"
#include "panel/launcher/launcher_views.h"
#include "panel/nimbar_controller.h"
#include "panel/nimbar_install.h"
#include "panel/controls/marked_text.h"
#include "panel/hub_agents.h"
#include "panel/nimbar_panel_window.h"
#include "stand_in_desktop.h"
#include "temp_home.h"

#include <QApplication>
#include <QInputMethodEvent>
#include <QMenu>
#include <QPointer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace nimbar {
namespace {

TEST(LauncherMenus, PickersOpenTheirMenusThroughThePanel) {
  test::TempHome home;
  const std::string realHome = std::getenv("HOME");
  ::setenv("HOME", home.path().c_str(), 1);
  ManualScheduler clock;
  int built = 0;
  std::string chosen;
  AgentLaunchPicker picker(LauncherGlyph::folder, [&] {
    ++built;
    auto* menu = new QMenu;
    menu->addAction(new NimbarMenuItem("app", [&] { chosen = "app"; }, menu));
    return menu;
  });
  picker.show();

  // Without the panel no menu opens.
  picker.click();
  EXPECT_EQ(built, 0);

  nimbarInstall(nullptr, [&clock] {
    NimbarControllerServices s = test::standInDesktop();
    s.agents = std::make_unique<NimbarHubAgents>(userHome());
    s.scheduler = &clock;
    s.pointerLocation = [] { return QPointF(10, 10); };
    return s;
  });
  NimbarController* controller = nimbarInstalledController();
  ASSERT_TRUE(controller);
  controller->nimbarModel().reveal(true);

  // The menu is shown by the panel and chosen from while it shows; the
  // panel counts it open until the choice has run, and it deletes itself.
  picker.click();
  EXPECT_EQ(built, 1);
  QPointer<QMenu> menu = picker.lastMenu();
  ASSERT_TRUE(menu && menu->isVisible());
  EXPECT_TRUE(controller->contextMenuOpen());
  menu->close();
  menu->actions().front()->trigger();
  EXPECT_TRUE(controller->contextMenuOpen());
  EXPECT_EQ(chosen, "app");
  ASSERT_TRUE(test::waitUntil([&] { return !menu; }));
  EXPECT_FALSE(controller->contextMenuOpen());
  EXPECT_TRUE(*controller->nimbarModel().open);

  // The press that closed it opens none; a later one does.
  picker.click();
  EXPECT_EQ(built, 1);
  clock.advance(1);
  picker.click();
  EXPECT_EQ(built, 2);
  picker.lastMenu()->close();
  EXPECT_TRUE(test::waitUntil([&] { return !controller->contextMenuOpen(); }));

  nimbarDestroy();
  ::setenv("HOME", realHome.c_str(), 1);
}

// A row of the launcher's own folder and target menus is an action: the
// panel stays open after it, even when the row lies below the panel's body
// (where the pointer then rests), and counts as an untouched pop-up.
TEST(LauncherMenus, ChoosingARowBelowTheBodyKeepsThePanelOpen) {
  test::TempHome home;
  const std::string realHome = std::getenv("HOME");
  ::setenv("HOME", home.path().c_str(), 1);
  DefaultsStore::setShared(home.configHome() / "defaults.json");
  ManualScheduler clock;
  QPointF pointer(10, 10);
  nimbarInstall(nullptr, [&clock, &pointer] {
    NimbarControllerServices s = test::standInDesktop();
    s.agents = std::make_unique<NimbarHubAgents>(userHome());
    s.scheduler = &clock;
    s.pointerLocation = [&pointer] { return pointer; };
    return s;
  });
  NimbarController* controller = nimbarInstalledController();
  ASSERT_TRUE(controller);
  NimbarModel& model = controller->nimbarModel();
  // The menu offers no temporary folders: two that every system has.
  const std::string app = "/usr", lib = "/etc";
  AgentLauncher launcher(DefaultsStore::shared());
  launcher.launched = {app, lib};
  launcher.targetInstalled = [](AgentLaunchTarget t) {
    return t == AgentLaunchTarget::terminal || t == AgentLaunchTarget::tmux;
  };
  launcher.codexFound = [] { return false; };
  showAgentLauncher(model, launcher, app);
  AgentLaunchComposer composer(model, launcher);
  composer.show();

  struct Case {
    const char* name;
    AgentLaunchPicker* picker;
    int row;
    std::function<bool()> chosen;
  };
  const Case cases[] = {
      {"folder", composer.folderPicker(), 1, [&] { return launcher.cwd == lib; }},
      {"target", composer.targetPicker(), 1, [&] { return launcher.target == AgentLaunchTarget::tmux; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    clock.advance(1);
    model.reveal(false);
    ASSERT_TRUE(*model.open);
    model.agentPopupUntouched = false;
    const QRectF body = controller->bodyTarget();
    ASSERT_FALSE(body.isEmpty());
    c.picker->click();
    QPointer<QMenu> menu = c.picker->lastMenu();
    ASSERT_TRUE(menu && menu->isVisible());
    // The row chosen lies below the body, and the pointer with it. A menu
    // hides before its row fires.
    pointer = QPointF(body.center().x(), body.bottom() + 40);
    QAction* row = menu->actions().at(c.row);
    ASSERT_TRUE(row->isEnabled());
    menu->close();
    row->trigger();
    ASSERT_TRUE(test::waitUntil([&] { return !menu; }));
    EXPECT_TRUE(c.chosen());
    EXPECT_TRUE(*model.open);
    EXPECT_TRUE(*model.agentPopupUntouched);
  }

  nimbarDestroy();
  ::setenv("HOME", realHome.c_str(), 1);
}

// Composing through an input method in the panel's empty prompt field holds
// the panel open when the pointer leaves; once the composition is gone and
// the field is empty, leaving collapses it again.
TEST(LauncherMenus, AnInputMethodCompositionHoldsThePanelOpen) {
  test::TempHome home;
  const std::string realHome = std::getenv("HOME");
  ::setenv("HOME", home.path().c_str(), 1);
  ManualScheduler clock;
  QPointF pointer(10, 10);
  nimbarInstall(nullptr, [&clock, &pointer] {
    NimbarControllerServices s = test::standInDesktop();
    s.agents = std::make_unique<NimbarHubAgents>(userHome());
    s.scheduler = &clock;
    s.pointerLocation = [&pointer] { return pointer; };
    return s;
  });
  NimbarController* controller = nimbarInstalledController();
  ASSERT_TRUE(controller);
  NimbarModel& model = controller->nimbarModel();
  model.reveal(false);
  clock.advance(1);
  ASSERT_TRUE(*model.open);
  const QRectF body = controller->bodyTarget();
  auto move = [&](QPointF to) {
    pointer = to;
    controller->pointerMoved(to);
  };
  move(body.center());

  auto* field = new LauncherPromptField(&controller->panel());
  field->show();
  controller->panel().setTakesFocus(true);
  field->setFocus(Qt::OtherFocusReason);
  ASSERT_TRUE(test::waitUntil([&] { return controller->panel().isActiveWindow(); }));
  ASSERT_EQ(controller->panel().focusWidget(), field);

  QInputMethodEvent compose("zhong", {});
  QApplication::sendEvent(field, &compose);
  ASSERT_TRUE(field->text().isEmpty());
  EXPECT_TRUE(controller->deferLeaveCollapse());
  move(QPointF(body.center().x(), body.bottom() + 200));
  clock.advance(3);
  EXPECT_TRUE(*model.open);

  // Committed, the text holds it; cancelled in an empty field, nothing does.
  QInputMethodEvent commit;
  commit.setCommitString(QString::fromUtf8("中"));
  QApplication::sendEvent(field, &commit);
  EXPECT_EQ(field->text(), QString::fromUtf8("中"));
  EXPECT_TRUE(controller->deferLeaveCollapse());
  field->clear();
  QApplication::sendEvent(field, &compose);
  QInputMethodEvent cancel("", {});
  QApplication::sendEvent(field, &cancel);
  EXPECT_FALSE(controller->deferLeaveCollapse());
  move(body.center());
  move(QPointF(body.center().x(), body.bottom() + 200));
  clock.advance(3);
  EXPECT_FALSE(*model.open);

  nimbarDestroy();
  ::setenv("HOME", realHome.c_str(), 1);
}

}  // namespace
}  // namespace nimbar
