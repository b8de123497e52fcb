// The launcher's pickers open their menus through the notch panel: while a
// menu shows the panel counts a menu as open (so it neither collapses nor
// follows hover), and the click that closed a menu opens no new one.
#include "core/files.h"
#include "model/nimbar_model.h"
#include "panel/controls/menu_item.h"
#include "panel/launcher/launcher_controls.h"
#include "panel/nimbar_controller.h"
#include "panel/nimbar_install.h"
#include "panel/hub_agents.h"
#include "stand_in_desktop.h"
#include "temp_home.h"

#include <QMenu>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>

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

  // The menu is shown by the panel and chosen from while it shows.
  bool openWhileShown = false;
  QTimer::singleShot(0, [&] {
    openWhileShown = controller->contextMenuOpen();
    QMenu* menu = picker.lastMenu();
    ASSERT_TRUE(menu && menu->isVisible());
    menu->actions().front()->trigger();
    menu->close();
  });
  picker.click();
  EXPECT_EQ(built, 1);
  EXPECT_TRUE(openWhileShown);
  EXPECT_EQ(chosen, "app");
  EXPECT_FALSE(controller->contextMenuOpen());
  EXPECT_TRUE(*controller->nimbarModel().open);

  // The press that closed it opens none; a later one does.
  picker.click();
  EXPECT_EQ(built, 1);
  clock.advance(1);
  QTimer::singleShot(0, [&] { picker.lastMenu()->close(); });
  picker.click();
  EXPECT_EQ(built, 2);

  nimbarDestroy();
  ::setenv("HOME", realHome.c_str(), 1);
}

}  // namespace
}  // namespace nimbar
