// On a private X server: the real application on a temporary home. The
// settings window's Appearance page opens the cat settings window on the
// panel's own cat; its "Hat" menu writes the outfit, and the real open
// dialog imports a folder of pictures as a look that is worn at once. A
// video look already in the wardrobe gets its thumbnail and its crop there.
#include "atspi_session.h"
#include "child_process.h"
#include "temp_home.h"
#include "test_clips.h"
#include "x11_windows.h"
#include "xvfb_server.h"
#include "required_tools.h"

#include <QColor>
#include <QImage>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <csignal>
#include <cstdlib>
#include <fstream>

namespace nimbar {
namespace {

namespace fs = std::filesystem;

// With exceptions switched off, a missing or half-written file yields a discarded value. That
// value is neither an object nor equal to one, so the polling callers simply try again.
nlohmann::json readJson(const fs::path& file) {
  std::ifstream in(file);
  return nlohmann::json::parse(in, nullptr, false);
}

// The name must match in full but the role is free, so this serves for window titles as well as
// controls.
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
  // The folder's name is what the imported look's tile is expected to be called at the end.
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
  // With --settings the first press below finds the Appearance button without a click on the bar.
  test::ChildProcess app(test::binaryDir() / "ZarnNimbar", {"--settings"}, env, home / "app.log");
  ASSERT_TRUE(app.started());
  const auto nimbar = test::AtspiApp::process(app.pid(), "ZarnNimbar");

  // No earlier step waits for the application, so this limit has to cover its whole start-up.
  ASSERT_TRUE(atspi.press(nimbar, "push button", "Appearance", 30000))
      << atspi.lastError() << "\n" << test::readText(home / "app.log");
  ASSERT_TRUE(atspi.press(nimbar, "push button", "Open…", 10000)) << atspi.lastError();
  // A successful press only says that the button was reached; the window it opens is awaited
  // separately.
  ASSERT_TRUE(test::waitUntil([&] { return shows(atspi, nimbar, "Cat Settings"); }, 10000)) << "no Cat Settings";
  // Either role will do. The button is asked for only after the label has not turned up within its
  // 5 seconds.
  EXPECT_TRUE(atspi.waitFor(nimbar, "label", "Nimbar Cat", 5000) ||
              atspi.waitFor(nimbar, "push button", "Nimbar Cat", 1000))
      << "the panel's own cat is selected";

  // "Crown" for "Hat".
  const size_t windows = test::screenStacking(x.display()).size();
  // The windows are counted before the press, so the menu's own window is what makes the number
  // grow.
  ASSERT_TRUE(atspi.press(nimbar, "push button", "Hat", 10000)) << atspi.lastError();
  // The menu opens under the button with the keyboard: its second entry
  // (after "None") is "Crown". Keys go to it once its window shows.
  ASSERT_TRUE(test::waitForMoreWindows(x.display(), windows, 10000)) << "no menu";
  test::screenshot(x.display(), home / "menu.png")
      .save(QString::fromStdString((test::binaryDir().parent_path() / "renders/cat/on-screen-cat-settings-menu.png").string()));
  // The first Down lands on "None", the second on "Crown", and Return picks it. A new entry above
  // "Crown" would need another Down here.
  ASSERT_TRUE(test::xdotool(x.display(), "key Down Down Return"));
  // The whole object is compared, so any further key in the outfit would fail this too. A file
  // that does not exist yet only means another round.
  EXPECT_TRUE(test::waitUntil([&] { return readJson(wardrobe / "outfit.json") == nlohmann::json{{"hat", "crown"}}; },
                              10000))
      << test::readText(wardrobe / "outfit.json");

  // The real open dialog: the folder typed in, then "Import".
  ASSERT_TRUE(atspi.press(nimbar, "push button", "Import…", 10000)) << atspi.lastError();
  // Keys typed before the dialog is up would go to another window, so its "Import" button is
  // awaited first.
  ASSERT_TRUE(atspi.waitFor(nimbar, "push button", "Import", 10000)) << atspi.lastError();
  // The delay leaves 20 ms between keystrokes.
  ASSERT_TRUE(test::xdotool(x.display(), "type --delay 20 '" + picked.string() + "'"));
  ASSERT_TRUE(atspi.press(nimbar, "push button", "Import", 5000)) << atspi.lastError();
  std::string worn;
  EXPECT_TRUE(test::waitUntil(
      [&] {
        // The file already exists from the hat, so its presence proves nothing: the round succeeds
        // only once it has a "skin" entry. That entry names a folder under skins, whose skin.json
        // must be there as well, so an outfit pointing to a look not yet stored does not count.
        const auto outfit = readJson(wardrobe / "outfit.json");
        if (!outfit.is_object() || !outfit.contains("skin")) return false;
        worn = outfit["skin"].get<std::string>();
        return fs::exists(wardrobe / "skins" / worn / "skin.json");
      },
      15000))
      << test::readText(wardrobe / "outfit.json");
  EXPECT_TRUE(test::waitUntil(
      [&] {
        // The tile may be reported as any kind of button or as a check box, hence the loose match
        // on the role.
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

  // The test closes no window beforehand, so the application has to end from SIGTERM as it stands.
  app.signal(SIGTERM);
  EXPECT_EQ(app.wait(), 0);
}

// Opens the cat settings window from the settings window's Appearance page.
bool openCatSettings(test::AtspiSession& atspi, const test::AtspiApp& nimbar) {
  // Each step runs only if the one before it succeeded, so a false result may come from any of the
  // three.
  return atspi.press(nimbar, "push button", "Appearance", 30000) && atspi.press(nimbar, "push button", "Open…", 10000) &&
         test::waitUntil([&] { return shows(atspi, nimbar, "Cat Settings"); }, 10000);
}

// The share of a box's pixels close to `colour`.
double shareOf(const QImage& shot, QRect box, QColor colour) {
  // Only the part of the box on the screenshot counts, which keeps pixelColor within the image. A
  // box wholly outside gives 0 instead of a division by zero.
  box = box.intersected(shot.rect());
  if (box.isEmpty()) return 0;
  int near = 0;
  // QRect's bottom() and right() are the last row and column inside the box, so both loops include
  // them.
  for (int y = box.top(); y <= box.bottom(); ++y)
    for (int x = box.left(); x <= box.right(); ++x) {
      const QColor c = shot.pixelColor(x, y);
      // The three channel differences are summed and the comparison adds 1 or 0. For (220, 40,
      // 40), a pixel (200, 55, 50) differs by 20 + 15 + 10 = 45 and counts; (190, 60, 60) differs
      // by 70 and does not.
      near += std::abs(c.red() - colour.red()) + std::abs(c.green() - colour.green()) +
                  std::abs(c.blue() - colour.blue()) < 60;
    }
  return double(near) / (box.width() * box.height());
}

TEST(CatSettingsOnScreen, AVideoLookGetsItsThumbnailAndCrop) {
  // Xvfb is among the tools checked here, so a server that still fails to start below is a failure
  // and not a skip.
  if (auto missing = test::missingTools({"Xvfb", "import", "ffmpeg"}); !missing.empty()) NIMBAR_SKIP_MISSING_TOOL(missing);
  if (auto missing = test::videoMissing(); !missing.empty()) NIMBAR_SKIP_MISSING_TOOL(missing);
  if (auto missing = test::AtspiSession::unavailable(); !missing.empty()) NIMBAR_SKIP_MISSING_TOOL(missing);
  test::XvfbServer x("1280x800x24");
  ASSERT_TRUE(x.ok());
  test::AtspiSession atspi;
  ASSERT_TRUE(atspi.ok()) << atspi.lastError();

  // A look of one transparent clip: an opaque square in the middle quarter
  // of its frame, and no crops measured yet.
  test::TempHome home;
  const fs::path data = home.path() / ".local" / "share";
  // The look is in place before the application starts. Its folder is "fish" while its skin.json
  // says "Fish", the name the tile is looked up by.
  const fs::path look = data / "Zarn Nimbar" / "Cat Wardrobe" / "skins" / "fish";
  fs::create_directories(look);
  const QColor colour(220, 40, 40);
  // In fractions of the 64x64 frame the square starts at 16/64 = 0.25 and is 32/64 = 0.5 wide, the
  // box the crop is held against below.
  ASSERT_TRUE(test::makeAlphaTestClip(look / "calm.mov", colour, QRect(16, 16, 32, 32), 64, 64));
  // Without a "crops" entry here, one that appears later was added after this point.
  test::writeText(look / "skin.json", R"({"name":"Fish"})");

  auto env = test::onScreenEnvironment(atspi.environment(), home.path(), home.configHome(), x.display());
  env.insert_or_assign("XDG_DATA_HOME", data.string());
  env.insert_or_assign("LANG", "en_US.UTF-8");
  test::ChildProcess app(test::binaryDir() / "ZarnNimbar", {"--settings"}, env, home / "app.log");
  ASSERT_TRUE(app.started());
  const auto nimbar = test::AtspiApp::process(app.pid(), "ZarnNimbar");
  ASSERT_TRUE(openCatSettings(atspi, nimbar)) << atspi.lastError() << "\n" << test::readText(home / "app.log");

  // The crop: the square padded, in fractions of the frame.
  nlohmann::json crop;
  ASSERT_TRUE(test::waitUntil(
      [&] {
        // The application may be writing the file at this moment; an unreadable one counts as not
        // ready.
        const auto meta = readJson(look / "skin.json");
        if (!meta.is_object() || !meta.contains("crops") || !meta["crops"].contains("calm.mov")) return false;
        crop = meta["crops"]["calm.mov"];
        return true;
      },
      15000))
      << test::readText(look / "skin.json") << "\n" << test::readText(home / "app.log");
  // Fatal, because the next line reads four elements by index.
  ASSERT_TRUE(crop.is_array() && crop.size() == 4) << crop.dump();
  const QRectF box(crop[0].get<double>(), crop[1].get<double>(), crop[2].get<double>(), crop[3].get<double>());
  // The crop must hold the whole square yet be clearly smaller than the frame. A padding of 0.05
  // on each side gives 0.2, 0.2, 0.6, 0.6 and passes both checks; the full frame 0, 0, 1, 1 passes
  // this one but fails on its width.
  EXPECT_TRUE(box.contains(QRectF(0.25, 0.25, 0.5, 0.5))) << crop.dump();
  EXPECT_LT(box.width(), 0.75) << crop.dump();

  // The thumbnail: the look's tile shows the clip's square.
  std::optional<QRect> tile;
  // Fatal, since the box is dereferenced from here on. The loop does not stop at a match, so the
  // last one in the list is kept.
  ASSERT_TRUE(test::waitUntil(
      [&] {
        for (const auto& n : atspi.names(nimbar))
          if (n.name == "Fish" && n.showing && n.extents &&
              (n.role.find("button") != std::string::npos || n.role == "check box"))
            tile = n.extents;
        return tile.has_value();
      },
      10000))
      << "the look's tile";
  QImage shot;
  // The tile can show before its thumbnail is drawn, so a new screenshot is taken each round while
  // the box stays as found. In a tile of 100x100 pixels, more than 1500 must have the clip's
  // colour.
  EXPECT_TRUE(test::waitUntil(
      [&] {
        shot = test::screenshot(x.display(), home / "screen.png");
        return shareOf(shot, *tile, colour) > 0.15;
      },
      10000))
      << "share of the clip's colour in the tile: " << shareOf(shot, *tile, colour);
  const auto renders = test::binaryDir().parent_path() / "renders" / "cat";
  fs::create_directories(renders);
  // This is the last screenshot polled, saved also when the colour was not found.
  shot.save(QString::fromStdString((renders / "on-screen-cat-settings-video-look.png").string()));

  app.signal(SIGTERM);
  EXPECT_EQ(app.wait(), 0);
}

}  // namespace
}  // namespace nimbar
