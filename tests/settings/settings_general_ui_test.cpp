// The General page inside the real settings view with a real model.
#include "core/language.h"
#include "model/nimbar_model.h"
#include "panel/login_item.h"
#include "panel/nimbar_panel_window.h"
#include "settings/settings_general_page.h"
#include "settings/settings_state.h"
#include "settings/settings_window.h"
#include "login_item_teardown.h"
#include "temp_home.h"
#include "x11_test_app.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

using namespace nimbar;

namespace {

void ignoreHostMessage(const char*) {}

// The settings window lives as long as the process, on the model it was
// made with: one model for every test of this file.
NimbarModel& windowModel() {
  static NimbarModel* model = new NimbarModel(&ignoreHostMessage);
  return *model;
}

TEST(HoverTabRow, SelectionAndPatchTable) {
  NimbarPreferences pref;
  const std::vector<int> withGit = {4, 5, 8};
  const std::vector<int> withoutGit = {4, 5};
  pref.hoverFixedTab = "git";
  pref.alwaysOpenLastTab = false;
  EXPECT_EQ(nimbarHoverTabSelection(pref, withGit), "git");
  EXPECT_EQ(nimbarHoverTabSelection(pref, withoutGit), "follow");
  pref.alwaysOpenLastTab = true;
  EXPECT_EQ(nimbarHoverTabSelection(pref, withoutGit), "last");
  pref.hoverFixedTab = "agents";
  EXPECT_EQ(nimbarHoverTabSelection(pref, withGit), "agents");
  pref.hoverFixedTab = "";
  EXPECT_EQ(nimbarHoverTabSelection(pref, withGit), "last");

  EXPECT_EQ(nimbarHoverTabPatch("last"), (nlohmann::json{{"alwaysOpenLastTab", true}, {"hoverFixedTab", ""}}));
  EXPECT_EQ(nimbarHoverTabPatch("follow"), (nlohmann::json{{"alwaysOpenLastTab", false}, {"hoverFixedTab", ""}}));
  EXPECT_EQ(nimbarHoverTabPatch("git"), (nlohmann::json{{"alwaysOpenLastTab", false}, {"hoverFixedTab", "git"}}));
}

TEST(GeneralPage, EditsReachThePreferencesAndThePageFollows) {
  test::TempHome home;
  setNimbarEnglish(true);
  NimbarModel& model = windowModel();
  NimbarSettingsWindow::show(&model, NimbarSettingsSection::general);
  test::settle(20);
  auto* window = NimbarSettingsWindow::window();
  auto find = [&](const char* name) { return window->findChild<QWidget*>(name); };

  auto* hide = qobject_cast<QAbstractButton*>(find("nimbar-setting-hideInFullscreen"));
  ASSERT_NE(hide, nullptr);
  EXPECT_EQ(hide->accessibleName(), "Hide in full screen");
  const bool before = model.pref->hideInFullscreen;
  QTest::mouseClick(hide, Qt::LeftButton);
  EXPECT_EQ(model.pref->hideInFullscreen, !before);

  auto* hoverOpen = qobject_cast<QComboBox*>(find("nimbar-setting-hoverOpen"));
  ASSERT_NE(hoverOpen, nullptr);
  emit hoverOpen->activated(hoverOpen->findData("last"));
  EXPECT_TRUE(model.pref->alwaysOpenLastTab);
  EXPECT_EQ(model.pref->hoverFixedTab, "");

  auto* cleanup = qobject_cast<QComboBox*>(find("nimbar-setting-agentIdleCleanup"));
  ASSERT_NE(cleanup, nullptr);
  EXPECT_EQ(cleanup->currentText(), "2 hours (default)");
  emit cleanup->activated(cleanup->count() - 1);
  EXPECT_EQ(model.pref->agentIdleCleanup, 0);

  EXPECT_EQ(find("nimbar-setting-haptic"), nullptr) << "no trackpad haptics on this system, and no switch for them";

  // The page is rebuilt from the model on a later turn.
  test::settle(20);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  auto* rebuilt = qobject_cast<QComboBox*>(find("nimbar-setting-agentIdleCleanup"));
  ASSERT_NE(rebuilt, nullptr);
  EXPECT_EQ(rebuilt->currentText(), "Never");
  NimbarSettingsWindow::close();
}

// The autostart folder is a file here, so the registration fails however
// privileged the test runs.
TEST(GeneralPage, ARefusedLoginRegistrationShowsItsNoteAtOnce) {
  test::TempHome home;
  setNimbarEnglish(true);
  ::setenv("XDG_CONFIG_HOME", home.configHome().c_str(), 1);
  test::writeText(home.configHome() / "autostart", "not a folder");
  delete &NimbarLoginItem::shared();  // made afresh over this home
  NimbarModel& model = windowModel();
  NimbarSettingsWindow::show(&model, NimbarSettingsSection::general);
  auto* window = NimbarSettingsWindow::window();
  // Each activation of the window rebuilds its pages: the switch is taken
  // from the page once the first activation has been handled and the old
  // page is gone.
  ASSERT_TRUE(QTest::qWaitForWindowActive(window));
  test::settle(20);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  auto* login = window->findChild<QAbstractButton*>("nimbar-setting-login");
  ASSERT_NE(login, nullptr);
  ASSERT_FALSE(login->isChecked());
  auto* row = login->parentWidget();
  auto note = [row] {
    for (auto* label : row->findChildren<QLabel*>())
      if (label->isVisible() && label->text().contains("zarn-nimbar.desktop")) return label->text();
    return QString();
  };
  EXPECT_TRUE(note().isEmpty());

  QTest::mouseClick(login, Qt::LeftButton);
  ASSERT_TRUE(test::waitUntil([&] { return !NimbarLoginItem::shared().error().empty(); }));
  EXPECT_FALSE(login->isChecked()) << "the switch shows what the system holds";
  EXPECT_FALSE(note().isEmpty()) << "the refusal shows on the same page, without a rebuild";
  EXPECT_EQ(window->findChild<QAbstractButton*>("nimbar-setting-login"), login);

  std::filesystem::remove(home.configHome() / "autostart");
  QTest::mouseClick(login, Qt::LeftButton);
  ASSERT_TRUE(test::waitUntil([&] { return NimbarLoginItem::shared().error().empty(); }));
  EXPECT_TRUE(login->isChecked());
  EXPECT_TRUE(note().isEmpty()) << "a later success clears the note";
  QTest::mouseClick(login, Qt::LeftButton);
  EXPECT_TRUE(test::waitUntil([&] { return !NimbarLoginItem::shared().enabled(); }));
  NimbarSettingsWindow::close();
}

}  // namespace

int main(int argc, char** argv) {
  nimbar::test::dropLoginItemBeforeExit();
  return nimbar::test::runOnPrivateX11(argc, argv, true);
}
