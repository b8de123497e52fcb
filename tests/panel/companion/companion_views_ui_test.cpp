// Offscreen renders of the companion's panel surfaces; the PNGs go to
// <build>/renders/companion/.
#include "companion/fenwa/nimbar_fenwa.h"
#include "companion/plugins/plugin_surfaces.h"
#include "core/language.h"
#include "model/nimbar_model.h"
#include "panel/companion/fenwa_required_panel.h"
#include "panel/companion/plugin_contributions_view.h"
#include "panel/controls/panel_button.h"
#include "temp_home.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QTest>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace nimbar;

namespace {

// Draws the widget at a fixed width of 360 and its preferred height, then writes the picture for a
// person to look at. The only check is that an image exists; no pixels are compared.
void render(QWidget& widget, const std::string& name) {
  widget.resize(360, widget.sizeHint().height());
  // Layout and polish work is queued as events, and handling some of it can queue more, hence
  // several rounds before drawing.
  for (int i = 0; i < 3; ++i) QApplication::processEvents();
  const QString folder = QString(NIMBAR_BINARY_DIR) + "/renders/companion";
  QDir().mkpath(folder);
  // Over the panel's black body, as the views sit in the app.
  QImage image(widget.size(), QImage::Format_ARGB32);
  // A new QImage has undefined pixels. DrawChildren leaves out the widget's own window background,
  // so this black shows through.
  image.fill(Qt::black);
  widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
  EXPECT_FALSE(image.isNull());
  image.save(folder + "/" + QString::fromStdString(name) + ".png");
}

// Members are destroyed in reverse order, so the model goes before the scheduler it points to, and
// the temporary home goes last.
struct Panel {
  test::TempHome home;
  ManualScheduler scheduler{1'797'200'000'000.0};
  NimbarModel model{nullptr, {}, &scheduler};
  std::unique_ptr<NimbarFenwa> fenwa;

  Panel() {
    // The tests compare English texts, so the language is set before any view is built.
    setNimbarEnglish(true);
    // Both variables point into the temporary home before NimbarFenwa is created, so desktop
    // entries installed on the real machine do not count as an installed Fenwa.
    setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
    setenv("XDG_DATA_DIRS", (home / "sys").c_str(), 1);
    Companion c;
    c.bundle = "test.fenwa";
    c.name = "Fenwa";
    c.home = home.path();
    c.carried = home / "carried/Fenwa";
    c.systemRoot = home / "opt";
    fenwa = std::make_unique<NimbarFenwa>(c);
  }
};

TEST(FenwaRequiredPanel, OffersDownloadWhenNothingIsInstalled) {
  Panel p;
  std::string opened;
  // Catches the address instead of opening a browser. Only its ending is checked below, including
  // the English language part.
  p.fenwa->setOpenURL([&](const std::string& url) { opened = url; });
  FenwaRequiredPanel panel(p.model, *p.fenwa);
  EXPECT_EQ(panel.objectName(), "nimbar-fenwa-required");
  EXPECT_EQ(panel.titleText(), "This plugin needs Fenwa");
  EXPECT_EQ(panel.actionButton()->accessibleName(), "Download Fenwa");
  EXPECT_TRUE(panel.errorText().isEmpty());
  render(panel, "fenwa-required-download");
  QTest::mouseClick(panel.actionButton(), Qt::LeftButton);
  EXPECT_TRUE(opened.ends_with("/en/download")) << opened;
}

TEST(FenwaRequiredPanel, InstalledShowsConnectingAndAFailedUpdateInRed) {
  Panel p;
  // Installed 1.0 and a newer carried copy that is not signed: the update fails.
  const auto folder = p.home / "opt/Fenwa";
  std::filesystem::create_directories(folder);
  test::writeText(folder / "Fenwa", "#!/bin/sh\n");
  // Gives the script its execute bit, as an installed program would have.
  std::filesystem::permissions(folder / "Fenwa", std::filesystem::perms::owner_all);
  test::writeText(folder / "version", "1.0");
  test::writeText(p.home / ".local/share/applications/test.fenwa.desktop", "[Desktop Entry]\nExec=" + (folder / "Fenwa").string() + "\n");
  test::writeText(p.home / "carried/Fenwa/version", "2.0");
  // The constructor ran before these files existed, so the installed state has to be read again
  // before the panel is built.
  p.fenwa->refresh();
  // Replaces the launcher with one that does nothing, so no program is started through it.
  p.fenwa->setLauncher([](const std::vector<std::string>&, bool) {});
  FenwaRequiredPanel panel(p.model, *p.fenwa);
  EXPECT_EQ(panel.titleText(), "Connecting to Fenwa…");
  EXPECT_EQ(panel.actionButton()->accessibleName(), "Update Fenwa");
  QTest::mouseClick(panel.actionButton(), Qt::LeftButton);
  // Checked straight after the click, before waiting, because the busy label and the disabled
  // button last only while the update runs.
  EXPECT_EQ(panel.actionButton()->accessibleName(), "Installing…");
  EXPECT_FALSE(panel.actionButton()->isEnabled());
  // The error text is set by the time the work ends, so the checks below mean nothing until then.
  ASSERT_TRUE(test::waitUntil([&] { return !p.fenwa->busy(); }));
  EXPECT_EQ(panel.errorText(), "The bundled app's signature is invalid");
  EXPECT_TRUE(panel.actionButton()->isEnabled());
  render(panel, "fenwa-required-error");
}

// press captures nothing, so what it receives is kept at namespace level. It copies the text and
// does not rely on the caller's buffer afterwards.
std::vector<std::string> pressed;
void press(const char* json) { pressed.emplace_back(json); }

TEST(PluginContributionsView, ShowsItsSurfaceWithCountdownsAndSendsPresses) {
  const double now = 1'700'000'000'000.0;
  const std::string cards = R"([
    {"id":"a","instance":"i","workspaceEpoch":2,"revision":7,"projection":{"surface":"nimbar","title":"Focus",
      "text":"Write the report","deadline":)" + std::to_string(now + 90500) + R"(,"actions":[{"command":"done","label":"Done"}]}},
    {"id":"b","instance":"i","workspaceEpoch":2,"revision":1,"projection":{"surface":"other","title":"Hidden",
      "text":"","actions":[]}},
    {"id":"c","instance":"i","workspaceEpoch":2,"revision":1,"projection":{"surface":"nimbar","title":"Past",
      "text":"t","deadline":1,"actions":[]}},
    {"id":"d","instance":"i","workspaceEpoch":2,"revision":1,"projection":{"surface":"nimbar","title":"None",
      "text":"t","actions":[]}}])";
  // The surfaces are shared by the whole process, so the cards are in place before the view is
  // created and are cleared again at the end.
  pluginSurfacesUpdate(cards.c_str());
  pluginSurfacesInstall(press);
  PluginContributionsView view("nimbar");
  view.setClock([&] { return now; });
  // The 90.5 seconds left round up to 91, shown as 01:31, and a deadline already past stops at
  // 00:00. Card b belongs to another surface and card d has no deadline, so neither adds a
  // countdown.
  EXPECT_EQ(view.countdowns(), (std::vector<QString>{"01:31", "00:00"}));
  EXPECT_TRUE(view.findChild<QWidget*>("plugin-surface-a-nimbar"));
  EXPECT_FALSE(view.findChild<QWidget*>("plugin-surface-b-other"));
  render(view, "plugin-cards");
  auto buttons = view.findChildren<NimbarButton*>();
  ASSERT_EQ(buttons.size(), 1);
  EXPECT_EQ(buttons[0]->accessibleName(), "Done");
  QTest::mouseClick(buttons[0], Qt::LeftButton);
  ASSERT_EQ(pressed.size(), 1u);
  // The press returns the card's instance, epoch and revision along with the command. Comparing
  // parsed JSON makes key order irrelevant.
  EXPECT_EQ(nlohmann::json::parse(pressed[0]), nlohmann::json::parse(
      R"({"id":"a","instance":"i","workspaceEpoch":2,"revision":7,"surface":"nimbar","command":"done"})"));
  // The existing view has to follow the update by itself; it is not rebuilt here.
  pluginSurfacesUpdate("[]");
  EXPECT_TRUE(view.countdowns().empty());
  EXPECT_TRUE(view.findChildren<NimbarButton*>().isEmpty());
  // Removes the process-wide handler so that later tests do not report presses here.
  pluginSurfacesInstall(nullptr);
}

}  // namespace
