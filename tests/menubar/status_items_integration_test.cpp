// The desktop's status items over a real private bus: a fake tray watcher
// and fake items, each a python3 process with one connection that records
// every call it gets; the Linux layer and the manager ask them.
#include "core/language.h"
#include "menubar/nimbar_menubar.h"
#include "private_bus.h"
#include "status_processes.h"
#include "temp_home.h"
#include "required_tools.h"

#include <QDBusConnection>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

namespace nimbar {
namespace {

using test::StatusProcess;

// Runs the manager and the status-item layer against separate processes on a private bus, so the
// tests meet real messages, delays and disconnects. A test starts the watcher, then items that
// register with it, calls `scan()` and compares the published items with the calls the processes
// recorded. Nothing scans by itself here, so a change made in a process shows only after another
// scan, and whatever a process does has to be waited for. The menu layout test asks the layer
// directly.
struct StatusItemsOnABus : ::testing::Test {
  test::PrivateBus bus;
  test::TempHome home;
  std::unique_ptr<QDBusConnection> connection;
  // Points to the object the manager owns, so it is valid only while `bar` lives.
  StatusItems* layer = nullptr;
  std::unique_ptr<NimbarMenuBar> bar;
  std::vector<std::unique_ptr<StatusProcess>> processes;

  void SetUp() override {
    setNimbarEnglish(true);
    if (auto missing = test::statusProcessesUnavailable(); !missing.empty()) NIMBAR_SKIP_MISSING_TOOL(missing);
    ASSERT_FALSE(bus.address().isEmpty());
    connection = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(bus.address(), "menubar-test"));
    ASSERT_TRUE(connection->isConnected());
    NimbarMenuBarOptions options;
    auto items = makeStatusItems(*connection);
    layer = items.get();
    options.items = std::move(items);
    // Ignores the function it is given and returns a stop function that does nothing, so scans
    // happen only when a test asks.
    options.repeat = [](double, std::function<void()>) { return std::function<void()>([] {}); };
    bar = std::make_unique<NimbarMenuBar>(std::move(options));
  }
  void TearDown() override {
    // The manager goes before the connection its items were made from. This also runs after a
    // failed ASSERT in SetUp, with some pointers still null, which reset() accepts.
    bar.reset();
    processes.clear();
    connection.reset();
    // Destroying the object does not close a named connection; Qt keeps it until this call, and
    // the next test uses the same name.
    QDBusConnection::disconnectFromBus("menubar-test");
  }

  StatusProcess& start(bool watcher, const QStringList& args) {
    // Held by pointer, so a reference returned earlier stays valid when the vector grows.
    processes.push_back(std::make_unique<StatusProcess>(bus.address(), home.path(),
                                                        watcher ? "fake_status_watcher.py" : "fake_status_item.py", args));
    auto& p = *processes.back();
    // EXPECT, because a failing ASSERT returns without a value and this method has to return one.
    EXPECT_TRUE(p.ready(10000)) << p.errors();
    return p;
  }
  // The item registers under the watcher's name, so the watcher has to be started first.
  StatusProcess& item(QStringList args) { return start(false, args << "--register" << "org.kde.StatusNotifierWatcher"); }

  // One scan, waited for.
  void scan() {
    bar->scan();
    // The limit leaves room for an item that never answers. A failure here ends only this helper,
    // not the test that called it.
    ASSERT_TRUE(test::waitUntil([&] { return !bar->scanning(); }, 8000));
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& i : bar->items()) out.push_back(i.name() + (i.visible ? "" : " (hidden)"));
    return out;
  }
  // The name must be listed, because the search result is used unchecked. The reference points
  // into the manager's list, so fetch it again after a scan.
  const NimbarMenuBarItem& named(const std::string& name) const {
    const auto& items = bar->items();
    return *std::find_if(items.begin(), items.end(), [&](const auto& i) { return i.name() == name; });
  }
};

TEST_F(StatusItemsOnABus, NoWatcherThenOneStarting) {
  bar->scan();
  ASSERT_TRUE(test::waitUntil([&] { return bar->loaded(); }));
  EXPECT_FALSE(bar->serviceAvailable());
  EXPECT_TRUE(bar->items().empty());
  // The watcher appears only after the first scan, so the same manager has to notice it at the
  // next one.
  auto& watcher = start(true, {});
  item({"--title", "Mail", "--pixmap", "22x22:ffffffff"});
  scan();
  EXPECT_TRUE(bar->serviceAvailable());
  EXPECT_EQ(names(), (std::vector<std::string>{"Mail"}));
  EXPECT_TRUE(watcher.waitForCall("Get RegisteredStatusNotifierItems"));
  // We never register as a host nor take the watcher's name.
  for (const auto& call : watcher.calls()) EXPECT_EQ(call.find("RegisterStatusNotifierHost"), std::string::npos);
}

TEST_F(StatusItemsOnABus, ItemsInTheWatchersOrderWithNamesSectionsAndPictures) {
  start(true, {});
  auto& mail = item({"--title", "Mail", "--pixmap", "16x16:ff000000,22x22:ffffffff", "--name", "org.kde.StatusNotifierItem-1-1"});
  item({"--id", "chat-id", "--status", "Passive", "--tooltip-title", "2 unread"});
  item({"--interface", "org.freedesktop.StatusNotifierItem", "--title", "Free", "--pixmap", "30x20:ff808080"});
  item({"--title", "Broken", "--pixmap", "24x24:ffffffff", "--short-pixmap"});
  item({"--title", "Marked", "--tooltip-text", "<b>Disk</b> &amp; more\nsecond line"});
  scan();
  EXPECT_EQ(names(), (std::vector<std::string>{"Mail", "chat-id — 2 unread (hidden)", "Free", "Broken",
                                               "Marked — Disk & more"}));
  const auto& m = named("Mail");
  ASSERT_TRUE(m.image);
  EXPECT_EQ(m.image->size(), QSize(22, 22)) << "the largest picture";
  EXPECT_EQ(m.frame.size(), QSizeF(22, 22));
  EXPECT_EQ(m.pid, mail.pid());
  EXPECT_EQ(m.id, 1u);
  ASSERT_TRUE(named("Free").image);
  EXPECT_EQ(named("Free").image->size(), QSize(30, 20));
  EXPECT_EQ(named("Broken").image, nullptr) << "bytes that do not match the size";
  // Only Mail and Free were given usable pictures, so there is one vote on each side.
  EXPECT_TRUE(bar->lightGlyphs()) << "one light and one grey (dark) picture: a tie is light";
}

TEST_F(StatusItemsOnABus, ChangesSilenceAndLeaving) {
  start(true, {});
  auto& chat = item({"--title", "Chat", "--pixmap", "22x22:ffffffff"});
  auto& mail = item({"--title", "Mail"});
  scan();
  const auto first = bar->items();
  ASSERT_EQ(first.size(), 2u);
  // One property stands for a whole read: an item that is read again records another Get Title.
  auto gets = [](StatusProcess& p) {
    const auto calls = p.calls();
    return std::count(calls.begin(), calls.end(), "Get Title");
  };
  const auto chatReads = gets(chat), mailReads = gets(mail);
  scan();
  EXPECT_EQ(gets(chat), chatReads) << "a steady scan reads no item";
  EXPECT_EQ(bar->items()[0].image, first[0].image) << "nor decodes a picture again";

  chat.send("status Passive");
  const std::vector<std::string> changed{"Chat (hidden)", "Mail"};
  // The change signal may arrive after a scan has begun, so scanning is repeated until the new
  // state shows.
  EXPECT_TRUE(test::waitUntil([&] {
    scan();
    return names() == changed;
  }));
  EXPECT_EQ(gets(mail), mailReads) << "only the item that changed";

  // One that never answers: unnamed, visible, no picture; the scan ends.
  item({"--title", "Quiet", "--silent"});
  const auto began = std::chrono::steady_clock::now();
  scan();
  // A silent item costs one bounded wait, well below the helper's limit of 8 s.
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(6));
  ASSERT_EQ(bar->items().size(), 3u);
  EXPECT_EQ(bar->items()[2].name(), "");
  EXPECT_TRUE(bar->items()[2].visible);
  EXPECT_EQ(bar->items()[2].image, nullptr);

  // An item that exits leaves the watcher's list and the panel.
  mail.kill();
  ASSERT_TRUE(test::waitUntil([&] {
    scan();
    return bar->items().size() == 2;
  }, 8000));
  EXPECT_EQ(names(), (std::vector<std::string>{"Chat (hidden)", ""}));
}

TEST_F(StatusItemsOnABus, OpeningAnItem) {
  start(true, {});
  test::writeText(home.path() / "menu.json", R"({"id": 0, "children": [{"id": 5, "label": "_Open"}]})");
  auto& plain = item({"--title", "Plain"});
  auto& withMenu = item({"--title", "Menu", "--menu", "/MenuBar", "--activate-error", "--menu-json",
                         QString::fromStdString((home.path() / "menu.json").string())});
  auto& bare = item({"--title", "Bare", "--activate-error"});
  auto& isMenu = item({"--title", "IsMenu", "--menu", "/MenuBar", "--item-is-menu", "--menu-json",
                       QString::fromStdString((home.path() / "menu.json").string())});
  scan();
  std::vector<int> shown;
  bar->showMenu = [&](const StatusMenuEntry& menu, QPoint, std::function<void(int)> chosen) {
    shown.push_back(menu.children.at(0).id);
    chosen(menu.children.at(0).id);
  };
  ASSERT_TRUE(bar->press(named("Plain"), QPoint(10, 40)));
  EXPECT_TRUE(plain.waitForCall("Activate 10 40"));

  ASSERT_TRUE(bar->press(named("Menu"), QPoint(11, 41)));
  EXPECT_TRUE(withMenu.waitForCall("AboutToShow 0"));
  // In dbusmenu 0 is the root, -1 asks for all levels and the empty list for all properties.
  EXPECT_TRUE(withMenu.waitForCall("GetLayout 0 -1 []"));
  ASSERT_TRUE(test::waitUntil([&] {
    // Only the start is compared, because the event ends with a timestamp.
    for (const auto& c : withMenu.calls())
      if (c.rfind("Event 5 clicked 0 ", 0) == 0) return true;
    return false;
  })) << "a chosen entry sends its event";

  ASSERT_TRUE(bar->press(named("Bare"), QPoint(12, 42)));
  EXPECT_TRUE(bare.waitForCall("ContextMenu 12 42")) << "no menu: the item's own";

  ASSERT_TRUE(bar->press(named("IsMenu"), QPoint(13, 43)));
  EXPECT_TRUE(isMenu.waitForCall("GetLayout 0 -1 []"));
  // Checked once the layout request has arrived: an item that is a menu goes there without being
  // activated.
  for (const auto& c : isMenu.calls()) EXPECT_EQ(c.rfind("Activate", 0), std::string::npos);
  // These are Menu and IsMenu. Plain was activated and Bare was asked for its own menu, so neither
  // reaches showMenu.
  EXPECT_TRUE(test::waitUntil([&] { return shown.size() == 2; })) << "both menus were shown";
}

// The dbusmenu layouts as the layer reads them.
TEST_F(StatusItemsOnABus, MenuLayouts) {
  start(true, {});
  test::writeText(home.path() / "menu.json", R"({"id": 0, "children": [
    {"id": 1, "label": "_Open & go"},
    {"id": 2, "type": "separator"},
    {"id": 3, "label": "Hidden", "visible": false},
    {"id": 4, "label": "Off", "enabled": false},
    {"id": 5, "label": "Check", "toggle-type": "checkmark", "toggle-state": 1},
    {"id": 6, "label": "Radio", "toggle-type": "radio", "toggle-state": 0},
    {"id": 7, "label": "More", "children": [{"id": 8, "label": "Inner"}]}]})");
  auto& shaped = item({"--title", "Shaped", "--menu", "/M", "--menu-json",
                       QString::fromStdString((home.path() / "menu.json").string())});
  auto& many = item({"--title", "Many", "--menu", "/M", "--menu-many", "1200"});
  auto& deep = item({"--title", "Deep", "--menu", "/M", "--menu-deep", "20"});
  // Goes past the manager, so no scan is needed. If no answer comes, `got` stays empty and the
  // caller's ASSERT_TRUE fails.
  auto read = [&](StatusProcess& p) {
    std::optional<StatusMenuEntry> got;
    bool done = false;
    layer->menu(p.name(), "/M", [&](std::optional<StatusMenuEntry> m) {
      got = std::move(m);
      done = true;
    });
    test::waitUntil([&] { return done; });
    return got;
  };
  const auto s = read(shaped);
  ASSERT_TRUE(s);
  // Separators and hidden or disabled entries are kept and only flagged, so all seven arrive.
  ASSERT_EQ(s->children.size(), 7u);
  EXPECT_EQ(s->children[0].label, "_Open & go");
  EXPECT_TRUE(s->children[1].separator);
  EXPECT_FALSE(s->children[2].visible);
  EXPECT_FALSE(s->children[3].enabled);
  EXPECT_EQ(s->children[4].toggleType, "checkmark");
  EXPECT_EQ(s->children[4].toggleState, 1);
  EXPECT_EQ(s->children[5].toggleType, "radio");
  EXPECT_EQ(s->children[5].toggleState, 0);
  ASSERT_EQ(s->children[6].children.size(), 1u);
  EXPECT_EQ(s->children[6].children[0].label, "Inner");

  // The item offers 1,200 entries; the surplus is cut off and the menu is still delivered.
  const auto m = read(many);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->children.size(), 1000u) << "at most 1,000 entries";
  const auto d = read(deep);
  ASSERT_TRUE(d);
  int levels = 0;
  // Follows the first child down to an entry without children. The root is not counted, so of the
  // 20 levels asked for 16 remain below it.
  for (const StatusMenuEntry* e = &*d; !e->children.empty(); e = &e->children[0]) ++levels;
  EXPECT_EQ(levels, 16) << "at most 16 levels";
}

}  // namespace
}  // namespace nimbar
