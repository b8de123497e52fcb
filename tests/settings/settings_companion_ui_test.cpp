// The companion installed while the application runs: opening Settings
// reads its status again, unlocks the pages it serves and shows its own
// icon as its section's badge.
#include "companion/fenwa/fenwa_identity.h"
#include "core/language.h"
#include "model/nimbar_model.h"
#include "panel/nimbar_install.h"
#include "panel/nimbar_panel_window.h"
#include "settings/settings_palette.h"
#include "settings/settings_pane.h"
#include "settings/settings_sidebar.h"
#include "settings/settings_state.h"
#include "settings/settings_view.h"
#include "settings/settings_window.h"
#include "login_item_teardown.h"
#include "stand_in_desktop.h"
#include "temp_home.h"
#include "x11_test_app.h"

#include <QAbstractButton>
#include <QImage>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

using namespace nimbar;
using S = NimbarSettingsSection;

namespace {

namespace fs = std::filesystem;

// How much of the picture is the companion's own pure red.
double redShare(const QImage& image) {
  const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
  int red = 0;
  for (int y = 0; y < rgb.height(); ++y)
    for (int x = 0; x < rgb.width(); ++x) {
      const QColor c = rgb.pixelColor(x, y);
      red += c.red() > 230 && c.green() < 30 && c.blue() < 30;
    }
  return double(red) / (rgb.width() * rgb.height());
}

// The companion's program, its red icon and its desktop entry under `home`.
void installCompanion(const test::TempHome& home) {
  const fs::path program = home / "opt/Fenwa/Fenwa";
  test::writeText(program, "#!/bin/sh\n");
  fs::permissions(program, fs::perms::owner_all);
  QImage icon(64, 64, QImage::Format_RGB32);
  icon.fill(Qt::red);
  ASSERT_TRUE(icon.save(QString::fromStdString((home / "fenwa.png").string())));
  test::writeText(home / "data/applications" / (fenwaBundle() + ".desktop"),
                  "[Desktop Entry]\nType=Application\nName=Fenwa\nExec=" + program.string() +
                      " %U\nIcon=" + (home / "fenwa.png").string() + "\n");
}

TEST(SettingsCompanion, InstalledWhileRunningShowsAtTheNextOpening) {
  test::TempHome home;
  ::setenv("HOME", home.path().c_str(), 1);
  ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
  ::setenv("XDG_DATA_DIRS", (home / "none").c_str(), 1);
  setNimbarEnglish(true);
  nimbarInstall(nullptr, [] { return test::standInDesktop(); });
  ASSERT_NE(nimbarInstalledController(), nullptr);
  NimbarModel& model = nimbarInstalledController()->nimbarModel();

  auto calendar = [] {
    for (auto* b : NimbarSettingsWindow::window()->findChildren<QAbstractButton*>("nimbar-setting-agentCalendar"))
      if (b->isVisibleTo(NimbarSettingsWindow::window())) return b;
    return static_cast<QAbstractButton*>(nullptr);
  };
  // Opening and activating the window rebuild its sidebar and pages (a
  // rebuilt page shows a turn later): each look at them waits until the old
  // ones are gone and the new page shows.
  const auto open = [&] {
    NimbarSettingsWindow::show(S::fenwa);
    EXPECT_TRUE(QTest::qWaitForWindowActive(NimbarSettingsWindow::window()));
    test::settle(30);
    EXPECT_TRUE(test::waitUntil([&] {
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      return calendar() != nullptr;
    }));
  };
  const auto navRow = [] { return NimbarSettingsWindow::view()->findChild<QWidget*>("nimbar-settings-nav-fenwa"); };
  open();
  ASSERT_NE(NimbarSettingsWindow::view(), nullptr);
  EXPECT_FALSE(*model.fenwaInstalled);
  EXPECT_FALSE(nimbarFenwaAppIcon().has_value());
  ASSERT_NE(calendar(), nullptr);
  EXPECT_FALSE(calendar()->isEnabled()) << "locked without the companion";
  ASSERT_NE(navRow(), nullptr);
  EXPECT_LT(redShare(navRow()->grab().toImage()), 0.01) << "the gradient badge";

  installCompanion(home);
  NimbarSettingsWindow::close();
  open();
  EXPECT_TRUE(*model.fenwaInstalled) << "read again on opening";
  ASSERT_NE(calendar(), nullptr);
  EXPECT_TRUE(calendar()->isEnabled()) << "the page it unlocks opens";
  ASSERT_TRUE(nimbarFenwaAppIcon().has_value());
  EXPECT_EQ(nimbarFenwaAppIcon()->size(), QSize(64, 64));
  ASSERT_NE(navRow(), nullptr);
  EXPECT_GT(redShare(navRow()->grab().toImage()), 0.05) << "its own icon in the sidebar";
  auto* hero = NimbarSettingsWindow::view()->findChild<NimbarSettingsHero*>();
  ASSERT_NE(hero, nullptr);
  EXPECT_GT(redShare(hero->grab().toImage()), 0.02) << "and in the hero";

  NimbarSettingsWindow::close();
  nimbarDestroy();
}

}  // namespace

int main(int argc, char** argv) {
  nimbar::test::dropLoginItemBeforeExit();
  return nimbar::test::runOnPrivateX11(argc, argv, true);
}
