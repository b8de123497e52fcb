// The menu-bar tab's panel on screen (hosted: the running panel never shows
// the tab), over fake status items on a private bus: its icons by name in
// their sections, pressed through the accessibility bus as a user would.
#include "atspi_session.h"
#include "private_bus.h"
#include "status_processes.h"
#include "temp_home.h"
#include "view_host.h"
#include "xvfb_server.h"
#include "required_tools.h"

#include <gtest/gtest.h>

#include <QDir>

#include <algorithm>
#include <cstdlib>

namespace nimbar {
namespace {

using test::StatusProcess;

const QSize kShot(420, 330);

struct MenuBarPanelOnScreen : ::testing::Test {
  std::unique_ptr<test::XvfbServer> xvfb;
  std::unique_ptr<test::AtspiSession> atspi;
  test::TempHome home;
  test::PrivateBus bus;
  std::vector<std::unique_ptr<StatusProcess>> processes;

  void SetUp() override {
    xvfb = std::make_unique<test::XvfbServer>();
    if (!xvfb->ok()) NIMBAR_SKIP_MISSING_TOOL("Xvfb is not available");
    if (auto missing = test::AtspiSession::unavailable(); !missing.empty()) NIMBAR_SKIP_MISSING_TOOL(missing);
    if (auto missing = test::statusProcessesUnavailable(); !missing.empty()) NIMBAR_SKIP_MISSING_TOOL(missing);
    atspi = std::make_unique<test::AtspiSession>();
    ASSERT_TRUE(atspi->ok()) << atspi->lastError();
    ASSERT_FALSE(bus.address().isEmpty());
    ::setenv("HOME", home.path().c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", home.configHome().c_str(), 1);
  }

  StatusProcess& start(bool watcher, QStringList args) {
    if (!watcher) args << "--register" << "org.kde.StatusNotifierWatcher";
    processes.push_back(std::make_unique<StatusProcess>(bus.address(), home.path(),
                                                        watcher ? "fake_status_watcher.py" : "fake_status_item.py", args));
    EXPECT_TRUE(processes.back()->ready(10000)) << processes.back()->errors();
    return *processes.back();
  }
  // A tray with three icons: two in sight, one the tray keeps out of sight.
  void desktop() {
    test::writeText(home.path() / "menu.json",
                    R"({"id": 0, "children": [{"id": 5, "label": "_Open Files"}, {"id": 6, "type": "separator"},
                        {"id": 7, "label": "Quit", "enabled": false}]})");
    start(true, {});
    start(false, {"--title", "Mail", "--pixmap", "22x22:ff4aa3ff"});
    start(false, {"--id", "chat", "--status", "Passive", "--tooltip-title", "2 unread", "--pixmap", "22x22:ffff9f0a"});
    start(false, {"--title", "Files", "--menu", "/MenuBar", "--activate-error", "--menu-json",
                  QString::fromStdString((home.path() / "menu.json").string())});
  }
  std::unique_ptr<test::ViewHost> host(QStringList args = {}) {
    auto h = std::make_unique<test::ViewHost>(*atspi, xvfb->display(), "menubar_panel_host", home.path(),
                                              QStringList{bus.address()} + args);
    EXPECT_TRUE(h->running()) << h->errors();
    return h;
  }
  // Keeps a screenshot of the window where a person can look at it.
  QImage shoot(test::ViewHost& h, const std::string& name) {
    const QImage shot = h.screenshot(name, kShot);
    const QString dir = QString(NIMBAR_BINARY_DIR) + "/screenshots/menubar";
    QDir().mkpath(dir);
    shot.save(dir + "/" + QString::fromStdString(name) + ".png");
    return shot;
  }
  std::optional<QRect> box(const test::AtspiApp& app, const std::string& name) {
    for (const auto& node : atspi->names(app))
      if (node.name == name && node.showing) return node.extents;
    return std::nullopt;
  }
};

bool inside(const std::optional<QRect>& inner, const std::optional<QRect>& outer) {
  return inner && outer && outer->contains(*inner);
}

TEST_F(MenuBarPanelOnScreen, IconsInTheirSectionsOpenTheirItems) {
  desktop();
  auto& mail = *processes[1];
  auto& files = *processes[3];
  auto& watcher = *processes[0];
  auto h = host();
  ASSERT_TRUE(h->waitForLog("items 3", 10000)) << h->errors();
  const auto app = h->app();
  for (const char* name : {"Mail", "chat — 2 unread", "Files"}) EXPECT_TRUE(atspi->waitFor(app, "push button", name)) << name;
  EXPECT_TRUE(inside(box(app, "chat — 2 unread"), box(app, "Hidden")));
  EXPECT_TRUE(inside(box(app, "Mail"), box(app, "In the menu bar")));
  EXPECT_TRUE(inside(box(app, "Files"), box(app, "In the menu bar")));
  EXPECT_FALSE(inside(box(app, "Mail"), box(app, "Hidden")));
  EXPECT_TRUE(atspi->waitFor(app, "label", "Click to open its menu"));
  shoot(*h, "panel-light");

  ASSERT_TRUE(atspi->press(app, "push button", "Mail")) << atspi->lastError();
  EXPECT_TRUE(test::waitUntil([&] {
    const auto calls = mail.calls();
    return std::any_of(calls.begin(), calls.end(), [](const auto& c) { return c.rfind("Activate ", 0) == 0; });
  })) << "the item's Activate reached the item process";
  EXPECT_TRUE(h->waitForLog("collapsed"));

  // Files refuses Activate: its own menu opens in our menu, and a choice
  // goes back to it as an event.
  ASSERT_TRUE(atspi->press(app, "push button", "Files")) << atspi->lastError();
  ASSERT_TRUE(h->waitForLog("menu")) << h->errors();
  EXPECT_TRUE(files.waitForCall("GetLayout 0 -1 []"));
  shoot(*h, "panel-item-menu");
  // A shown menu is no child of the application on the accessibility bus
  // (a pop-up): the user picks the entry by its mnemonic, "_Open Files".
  ASSERT_TRUE(test::xdotool(xvfb->display(), "key o"));
  EXPECT_TRUE(h->waitForLog("chose 5"));
  EXPECT_TRUE(test::waitUntil([&] {
    const auto calls = files.calls();
    return std::any_of(calls.begin(), calls.end(), [](const auto& c) { return c.rfind("Event 5 clicked 0 ", 0) == 0; });
  })) << "the chosen entry's event reached the item";

  // Hidden, the panel stops the scans: the watcher is asked no more.
  ASSERT_TRUE(atspi->press(app, "push button", "Hide panel"));
  ASSERT_TRUE(h->waitForLog("hidden"));
  test::waitUntil([] { return false; }, 500);
  const auto asked = watcher.calls().size();
  test::waitUntil([] { return false; }, 4500);
  EXPECT_EQ(watcher.calls().size(), asked) << "no reads after the panel went away";
}

TEST_F(MenuBarPanelOnScreen, NoStatusIconServiceSaysSo) {
  auto h = host();
  ASSERT_TRUE(h->waitForLog("items 0", 10000)) << h->errors();
  const auto app = h->app();
  EXPECT_TRUE(atspi->waitFor(app, "label", "This desktop runs no status icon service, so there are no menu bar icons to list"));
  EXPECT_FALSE(box(app, "Hidden"));
  shoot(*h, "no-service-light");
  h.reset();
  auto dark = host({"dark"});
  ASSERT_TRUE(dark->waitForLog("items 0", 10000));
  EXPECT_TRUE(atspi->waitFor(dark->app(), "push button", "Hide panel"));
  const QImage shot = shoot(*dark, "no-service-dark");
  EXPECT_EQ(shot.pixelColor(200, 200), QColor(0x1C, 0x1C, 0x1E)) << "the dark window is on screen";
}

// Each state of the panel, light and dark, as a person sees it.
TEST_F(MenuBarPanelOnScreen, EveryState) {
  desktop();
  struct State {
    const char* name;
    QStringList args;
    const char* shows;
  } states[] = {
      {"icons", {}, "Click to open its menu"},
      {"permissions", {"permissions"}, "Allow Accessibility to open an icon's menu from here"},
      {"held", {"held"}, "Release to place it here; drop it in “In the menu bar” to unhide it"},
      {"aiming", {"aiming"}, "Hiding it frees room; the nearest hidden icon may move into the menu bar"},
  };
  for (const auto& state : states)
    for (bool dark : {false, true}) {
      SCOPED_TRACE(std::string(state.name) + (dark ? " dark" : " light"));
      auto h = host(dark ? state.args + QStringList{"dark"} : state.args);
      ASSERT_TRUE(h->waitForLog("items 3", 10000)) << h->errors();
      EXPECT_TRUE(atspi->waitFor(h->app(), "label", state.shows));
      const QImage shot = shoot(*h, std::string(state.name) + (dark ? "-dark" : "-light"));
      ASSERT_FALSE(shot.isNull());
    }
  // Nothing hidden: the section says so.
  processes[2]->send("status Active");
  auto h = host();
  ASSERT_TRUE(h->waitForLog("items 3", 10000));
  EXPECT_TRUE(atspi->waitFor(h->app(), "label", "Every menu bar icon is visible"));
  shoot(*h, "nothing-hidden-light");
}

}  // namespace
}  // namespace nimbar
