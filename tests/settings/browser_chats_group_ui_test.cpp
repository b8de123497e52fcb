// The browser chats card against a fake home, the real host program beside
// the test binaries and a live host publishing its info file.
#include "agents/sources/browser_manifests.h"
#include "core/language.h"
#include "core/browser_bridge_paths.h"
#include "settings/browser_chats_group.h"
#include "temp_home.h"

#include <nlohmann/json.hpp>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>

#include <unistd.h>

using namespace nimbar;
using nimbar::test::TempHome;

namespace {

// Checks the browser chats card by pointing HOME at a temporary folder, creating browser data
// folders and host info files there, calling refresh() and reading the card's labels and buttons.
// The card is a member and so is built before SetUp changes HOME; it has to look up its paths
// after that. Buttons are looked up by object name for each use, because a refresh may replace
// them, and a null result means the button is not on the card.
class BrowserChatsGroupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    oldHome_ = std::getenv("HOME");
    setenv("HOME", home.path().c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
    setNimbarEnglish(true);
  }
  void TearDown() override { setenv("HOME", oldHome_.c_str(), 1); }

  QAbstractButton* button(const char* id) { return group.findChild<QAbstractButton*>(id); }
  bool shows(const QString& text) {
    for (auto* label : group.findChildren<QLabel*>())
      if (label->text() == text) return true;
    return false;
  }

  TempHome home;
  std::string oldHome_;
  NimbarBrowserChatsGroup group;
};

}  // namespace

TEST_F(BrowserChatsGroupTest, InstallReinstallRemoveAndConnections) {
  ASSERT_TRUE(BrowserBridgeInstaller().helperAvailable()) << BrowserBridgeInstaller().helper();
  // The card was constructed while HOME was still the old one, so this refresh makes it read the
  // temporary home, which has no browser folder yet.
  group.refresh();
  EXPECT_TRUE(shows("No Chromium browser found."));
  EXPECT_FALSE(button("nimbar-settings-browser-bridge")->isEnabled());

  std::filesystem::create_directories(home / ".config/chromium");
  std::filesystem::create_directories(home / ".config/vivaldi");
  group.refresh();
  EXPECT_TRUE(shows("Not installed. Installing adds one small file to each browser's data folder."));
  ASSERT_TRUE(button("nimbar-settings-browser-bridge")->isEnabled());
  EXPECT_EQ(button("nimbar-settings-browser-bridge")->text(), "Install");
  EXPECT_FALSE(button("nimbar-settings-browser-bridge-remove"));

  button("nimbar-settings-browser-bridge")->click();
  EXPECT_EQ(button("nimbar-settings-browser-bridge")->text(), "Reinstall");
  EXPECT_TRUE(shows("Installed for: Chromium, Vivaldi"));
  ASSERT_TRUE(button("nimbar-settings-browser-bridge-remove"));

  // Two hosts of one browser show it once; one without a bundle is "Browser".
  const auto folder = browserBridgeDirectory(home.path());
  // The pids belong to processes that exist while the test runs: process 1, the test itself and
  // its parent. No host has to be started for the three info files.
  nimbar::test::writeText(folder / "1.json", nlohmann::json{{"pid", 1}, {"bundle", "no-such-browser"}}.dump());
  nimbar::test::writeText(folder / (std::to_string(getpid()) + ".json"),
                          nlohmann::json{{"pid", getpid()}, {"bundle", "no-such-browser"}}.dump());
  nimbar::test::writeText(folder / "2.json", nlohmann::json{{"pid", getppid()}}.dump());
  group.refresh();
  EXPECT_TRUE(shows("Connected: no-such-browser, Browser"));

  // Only the language changes here, nothing on disk, so this refresh must not be skipped as one
  // that finds nothing new.
  setNimbarEnglish(false);
  group.refresh();
  EXPECT_TRUE(shows(QString::fromStdString("已装进：Chromium、Vivaldi")));
  // The check after the removal compares with the English "Install", so English has to be back
  // before the click redraws the card.
  setNimbarEnglish(true);

  button("nimbar-settings-browser-bridge-remove")->click();
  EXPECT_FALSE(button("nimbar-settings-browser-bridge-remove"));
  EXPECT_EQ(button("nimbar-settings-browser-bridge")->text(), "Install");
  EXPECT_FALSE(BrowserBridgeInstaller().anyManifest());
}

// The card shown in a window re-reads every tick: a tick that finds nothing
// new leaves the button under the keyboard where it is; a new browser
// connection still shows. A card made anew hands the keyboard on to the
// same button.
TEST_F(BrowserChatsGroupTest, ARefreshThatFindsNothingNewKeepsTheKeyboard) {
  std::filesystem::create_directories(home / ".config/chromium");
  group.show();
  group.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&group));
  // A QPointer turns null when its button is deleted, so the checks after the refresh can tell the
  // kept button from a replacement without touching freed memory.
  QPointer<QAbstractButton> install = button("nimbar-settings-browser-bridge");
  ASSERT_TRUE(install && install->isEnabled());
  install->setFocus();
  ASSERT_TRUE(install->hasFocus());

  group.refresh();
  ASSERT_TRUE(install);
  EXPECT_EQ(button("nimbar-settings-browser-bridge"), install.data());
  EXPECT_TRUE(install->hasFocus());

  nimbar::test::writeText(browserBridgeDirectory(home.path()) / (std::to_string(getpid()) + ".json"),
                          nlohmann::json{{"pid", getpid()}, {"bundle", "no-such-browser"}}.dump());
  group.refresh();
  EXPECT_TRUE(shows("Connected: no-such-browser"));
  EXPECT_TRUE(button("nimbar-settings-browser-bridge")->hasFocus());

  // Space presses the button that has the focus. The install changes the card's content, and the
  // focus must end up on the button now reading "Reinstall".
  QTest::keyClick(button("nimbar-settings-browser-bridge"), Qt::Key_Space);
  EXPECT_TRUE(shows("Installed for: Chromium"));
  EXPECT_EQ(button("nimbar-settings-browser-bridge")->text(), "Reinstall");
  EXPECT_TRUE(button("nimbar-settings-browser-bridge")->hasFocus());
}
