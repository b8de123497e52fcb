// On a private X server: the real application on a temporary home. The
// settings window's Appearance page opens the cat settings window on the
// panel's own cat; its "Hat" menu writes the outfit, and the real open
// dialog imports a folder of pictures as a look that is worn at once.
#include "atspi_session.h"
#include "child_process.h"
#include "temp_home.h"
#include "xvfb_server.h"
#include "required_tools.h"

#include <QColor>
#include <QImage>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <csignal>
#include <chrono>
#include <fstream>
#include <thread>

namespace nimbar {
namespace {

namespace fs = std::filesystem;

nlohmann::json readJson(const fs::path& file) {
  std::ifstream in(file);
  return nlohmann::json::parse(in, nullptr, false);
}

bool shows(test::AtspiSession& atspi, const test::AtspiApp& app, const std::string& name) {
  for (const auto& node : atspi.names(app))
    if (node.name == name && node.showing) return true;
  return false;
}

TEST(CatSettingsOnScreen, OpensFromAppearanceDressesTheCatAndImportsAFolder) {
  test::XvfbServer x("1280x800x24");
  if (!x.ok()) NIMBAR_SKIP_MISSING_TOOL("Xvfb not available");
  if (auto missing = test::AtspiSession::unavailable(); !missing.empty()) NIMBAR_SKIP_MISSING_TOOL(missing);
  test::AtspiSession atspi;
  ASSERT_TRUE(atspi.ok()) << atspi.lastError();

  test::TempHome home;
  const fs::path data = home.path() / ".local" / "share";
  const fs::path wardrobe = data / "Zarn Nimbar" / "Cat Wardrobe";
  const fs::path picked = home.path() / "Pictures" / "Fish";
  fs::create_directories(picked);
  for (const auto& [name, color] : std::vector<std::pair<std::string, QColor>>{{"calm.png", Qt::darkYellow},
                                                                              {"working.png", Qt::darkCyan}}) {
    QImage image(24, 24, QImage::Format_ARGB32);
    image.fill(color);
    ASSERT_TRUE(image.save(QString::fromStdString((picked / name).string())));
  }
  auto env = test::onScreenEnvironment(atspi.environment(), home.path(), home.configHome(), x.display());
  env.insert_or_assign("XDG_DATA_HOME", data.string());
  env.insert_or_assign("LANG", "en_US.UTF-8");
  test::ChildProcess app(test::binaryDir() / "ZarnNimbar", {"--settings"}, env, home / "app.log");
  ASSERT_TRUE(app.started());
  const auto nimbar = test::AtspiApp::process(app.pid(), "ZarnNimbar");

  ASSERT_TRUE(atspi.press(nimbar, "push button", "Appearance", 30000))
      << atspi.lastError() << "\n" << test::readText(home / "app.log");
  ASSERT_TRUE(atspi.press(nimbar, "push button", "Open…", 10000)) << atspi.lastError();
  ASSERT_TRUE(test::waitUntil([&] { return shows(atspi, nimbar, "Cat Settings"); }, 10000)) << "no Cat Settings";
  EXPECT_TRUE(atspi.waitFor(nimbar, "label", "Nimbar Cat", 5000) ||
              atspi.waitFor(nimbar, "push button", "Nimbar Cat", 1000))
      << "the panel's own cat is selected";

  // "Crown" for "Hat".
  ASSERT_TRUE(atspi.press(nimbar, "push button", "Hat", 10000)) << atspi.lastError();
  // The menu opens under the button with the keyboard: its second entry
  // (after "None") is "Crown".
  ASSERT_TRUE(atspi.waitFor(nimbar, "menu item", "Crown", 10000)) << atspi.lastError();
  test::screenshot(x.display(), home / "menu.png")
      .save(QString::fromStdString((test::binaryDir().parent_path() / "renders/cat/on-screen-cat-settings-menu.png").string()));
  ASSERT_TRUE(test::xdotool(x.display(), "key Down Down Return"));
  EXPECT_TRUE(test::waitUntil([&] { return readJson(wardrobe / "outfit.json") == nlohmann::json{{"hat", "crown"}}; },
                              10000))
      << test::readText(wardrobe / "outfit.json");

  // The real open dialog: the folder typed in, then "Import".
  ASSERT_TRUE(atspi.press(nimbar, "push button", "Import…", 10000)) << atspi.lastError();
  ASSERT_TRUE(atspi.waitFor(nimbar, "push button", "Import", 10000)) << atspi.lastError();
  ASSERT_TRUE(test::xdotool(x.display(), "type --delay 20 '" + picked.string() + "'"));
  ASSERT_TRUE(atspi.press(nimbar, "push button", "Import", 5000)) << atspi.lastError();
  std::string worn;
  EXPECT_TRUE(test::waitUntil(
      [&] {
        const auto outfit = readJson(wardrobe / "outfit.json");
        if (!outfit.is_object() || !outfit.contains("skin")) return false;
        worn = outfit["skin"].get<std::string>();
        return fs::exists(wardrobe / "skins" / worn / "skin.json");
      },
      15000))
      << test::readText(wardrobe / "outfit.json");
  EXPECT_TRUE(test::waitUntil(
      [&] {
        for (const auto& n : atspi.names(nimbar))
          if (n.name == "Fish" && n.showing && (n.role.find("button") != std::string::npos || n.role == "check box")) return true;
        return false;
      },
      5000))
      << "the new look's tile";
  const auto renders = test::binaryDir().parent_path() / "renders" / "cat";
  fs::create_directories(renders);
  test::screenshot(x.display(), home / "screen.png")
      .save(QString::fromStdString((renders / "on-screen-cat-settings.png").string()));

  app.signal(SIGTERM);
  EXPECT_EQ(app.wait(), 0);
}

}  // namespace
}  // namespace nimbar
