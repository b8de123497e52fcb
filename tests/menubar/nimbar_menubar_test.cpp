// The menu-bar icon manager over fake status items and a simulated desk, on
// a hand-moved clock: scanning, publishing, opening, notices and moves.
#include "busy_pool.h"
#include "core/language.h"
#include "menubar/menubar_panel_rules.h"
#include "menubar/menubar_status.h"
#include "menubar_fakes.h"
#include "hostile_inputs.h"
#include "temp_home.h"

#include <QtEndian>

#include <gtest/gtest.h>

#include <memory>

namespace nimbar {
namespace {

using test::MenuBarRig;

// Drives the manager step by step: a test scripts what the fake watcher and items answer, calls
// `start()`, and moves the rig's timers forward to reach the next scan, 2 s later. It then
// compares the published items with the reads, calls and changes the rig has counted. Answers have
// to be in place before `start()`, because the first scan runs inside it. The picture tests near
// the top need no manager and turn one item's properties straight into a picture.
StatusItemPixmap pixmap(int w, int h, QRgb color) {
  StatusItemPixmap p{w, h, QByteArray(w * h * 4, 0)};
  // Written big-endian whatever the host's own byte order, because that is how items send their
  // pixels.
  for (int i = 0; i < w * h; ++i) qToBigEndian<quint32>(color, p.argb.data() + 4 * i);
  return p;
}

StatusItemProperties props(std::string title, std::string status = "Active", QRgb color = 0xFFFFFFFF) {
  StatusItemProperties p;
  // The id is built first, because the next line moves `title` away.
  p.id = title + "-id";
  p.title = std::move(title);
  p.status = std::move(status);
  p.pixmaps = {pixmap(22, 22, color)};
  p.menu = "/MenuBar";
  return p;
}

std::vector<std::string> names(const NimbarMenuBar& bar) {
  std::vector<std::string> out;
  for (const auto& item : bar.items()) out.push_back(item.name() + (item.visible ? "" : " (hidden)"));
  return out;
}

struct MenuBarManager : ::testing::Test {
  // Notices and captions are compared with fixed English texts, so the language is set before each
  // test.
  void SetUp() override { setNimbarEnglish(true); }
};

TEST_F(MenuBarManager, ItemsFromStatusItemProperties) {
  struct Case {
    const char* what;
    // Alters one healthy item. Tool tips are cut to their first line that has text: markup is
    // removed, entities are decoded and a br tag ends a line, which leaves "Inbox & more" without
    // "second".
    std::function<void(StatusItemProperties&)> change;
    std::string app, title;
    bool visible;
    QSize picture;
  } cases[] = {
      {"title", [](auto&) {}, "Mail", "", true, {22, 22}},
      {"id without a title", [](auto& p) { p.title.clear(); }, "Mail-id", "", true, {22, 22}},
      {"tool tip title", [](auto& p) { p.toolTipTitle = "\n  3 new  \nmore"; }, "Mail", "3 new", true, {22, 22}},
      {"tool tip text without markup", [](auto& p) { p.toolTipText = "<b>Inbox</b> &amp; more<br/>second"; },
       "Mail", "Inbox & more", true, {22, 22}},
      {"passive", [](auto& p) { p.status = "Passive"; }, "Mail", "", false, {22, 22}},
      {"largest sound pixmap", [](auto& p) { p.pixmaps = {pixmap(16, 16, 1), pixmap(32, 32, 1), pixmap(24, 24, 1)}; },
       "Mail", "", true, {32, 32}},
      {"bytes not matching the size",
       [](auto& p) {
         p.pixmaps = {pixmap(16, 16, 1), pixmap(32, 32, 1)};
         // One pixel short, so the 32 x 32 picture is passed over and the smaller, complete one is
         // used.
         p.pixmaps[1].argb.chop(4);
       },
       "Mail", "", true, {16, 16}},
      {"over 512", [](auto& p) { p.pixmaps = {pixmap(513, 1, 1)}; }, "Mail", "", true, {}},
      {"attention icon while it needs attention",
       [](auto& p) {
         p.status = "NeedsAttention";
         p.attentionPixmaps = {pixmap(40, 20, 1)};
       },
       "Mail", "", true, {40, 20}},
      {"attention icon otherwise unused", [](auto& p) { p.attentionPixmaps = {pixmap(40, 20, 1)}; }, "Mail", "", true, {22, 22}},
      {"no picture", [](auto& p) { p.pixmaps.clear(); }, "Mail", "", true, {}},
  };
  for (const auto& c : cases) {
    StatusItemProperties p = props("Mail");
    c.change(p);
    const QImage image = statusItemPicture(statusItemPictureSource(p));
    const auto item = statusMenuBarItem(7, p, image.isNull() ? nullptr : std::make_shared<const QImage>(image));
    EXPECT_EQ(item.app, c.app) << c.what;
    EXPECT_EQ(item.title, c.title) << c.what;
    EXPECT_EQ(item.visible, c.visible) << c.what;
    // A null QImage reports 0 x 0 while a default QSize is -1 x -1, so both sides map to QSize()
    // before they are compared.
    EXPECT_EQ(image.isNull() ? QSize() : image.size(), c.picture.isEmpty() ? QSize() : c.picture) << c.what;
    EXPECT_EQ(item.frame.size(), image.isNull() ? QSizeF(0, 0) : QSizeF(image.size())) << c.what;
  }
  // The pixmap's bytes are ARGB in network order.
  const QImage red = statusItemPicture(statusItemPictureSource(props("x", "Active", 0x80FF0000)));
  EXPECT_EQ(red.pixel(3, 3), 0x80FF0000u);
  // Never answered: unnamed, visible, no picture.
  const auto silent = statusMenuBarItem(3, std::nullopt, nullptr);
  EXPECT_EQ(silent.name(), "");
  EXPECT_TRUE(silent.visible);
  EXPECT_EQ(silent.image, nullptr);
  EXPECT_EQ(nimbarMenuBarIconName(silent), "Menu bar icon");
}

// An icon an item names by path, or in the folder it names, is another
// application's file: a FIFO, a device or a file above 16 MiB there is no
// picture, and the look returns; a picture there is read and fitted into
// 64 x 64.
TEST_F(MenuBarManager, IconFilesOfTheItemAreReadOnlyAsPictures) {
  test::TempHome home;
  QImage red(128, 64, QImage::Format_ARGB32);
  red.fill(Qt::red);
  std::filesystem::create_directories(home / "theme");
  for (const auto& file : {home / "mail.png", home / "theme/mail.png"})
    ASSERT_TRUE(red.save(QString::fromStdString(file.string()), "PNG"));
  const auto pictureOf = [](std::string name, std::string themePath) {
    StatusItemProperties p = props("Mail");
    // Without pixmaps the icon name is the only source left for a picture.
    p.pixmaps.clear();
    p.iconName = std::move(name);
    p.iconThemePath = std::move(themePath);
    const QImage image = statusItemPicture(statusItemPictureSource(p));
    return image.isNull() ? QSize() : image.size();
  };
  // 128 x 64 is halved to fit 64 x 64 with its proportions kept.
  EXPECT_EQ(pictureOf((home / "mail.png").string(), ""), QSize(64, 32));
  EXPECT_EQ(pictureOf("mail", (home / "theme").string()), QSize(64, 32));
  std::filesystem::resize_file(home / "mail.png", (16 << 20) + 1);  // the picture, then zeros past the limit
  EXPECT_EQ(pictureOf((home / "mail.png").string(), ""), QSize());
  for (auto kind : {test::NotAFile::fifo, test::NotAFile::deviceLink, test::NotAFile::folder}) {
    SCOPED_TRACE(test::notAFileName(kind));
    test::placeNotAFile(home / "odd.png", kind);
    test::placeNotAFile(home / "theme/odd.png", kind);
    // Starts as 1 x 1, which is neither the size of the picture nor the empty answer, so the
    // checks below also show that both looks finished. The lambda holds shared or copied state and
    // no reference to this scope.
    auto sizes = std::make_shared<std::pair<QSize, QSize>>(QSize(1, 1), QSize(1, 1));
    ASSERT_TRUE(test::returnsAtAll([sizes, pictureOf, root = home.path()] {
      *sizes = {pictureOf((root / "odd.png").string(), ""), pictureOf("odd", (root / "theme").string())};
    }));
    EXPECT_EQ(sizes->first, QSize());
    EXPECT_EQ(sizes->second, QSize());
  }
}

// The icon file an item names is read off the main thread: while its read
// waits (every pool thread busy) the scan lists the item without a picture;
// the picture comes with the next look after it arrives, and is read once.
TEST_F(MenuBarManager, AnIconFileSlowToReadHoldsNoScan) {
  test::TempHome home;
  QImage red(128, 64, QImage::Format_ARGB32);
  red.fill(Qt::red);
  ASSERT_TRUE(red.save(QString::fromStdString((home / "slow.png").string()), "PNG"));
  MenuBarRig rig;
  auto& bar = *rig.bar;
  rig.items->watcher = std::vector<std::string>{"a"};
  StatusItemProperties p = props("Mail");
  p.pixmaps.clear();
  p.iconName = (home / "slow.png").string();
  rig.items->answers = {{"a", p}};
  // The pool has to be busy before `start()`, whose scan asks for the file; otherwise the read
  // could finish before the checks.
  auto busy = std::make_unique<test::BusyPool>();
  bar.start();
  EXPECT_EQ(names(bar), (std::vector<std::string>{"Mail"}));
  EXPECT_EQ(bar.items()[0].image, nullptr);
  const int changes = rig.changes;

  busy.reset();
  ASSERT_TRUE(test::waitUntil([&] { return bar.items()[0].image != nullptr; }));
  EXPECT_EQ(bar.items()[0].image->size(), QSize(64, 32));
  // The arriving picture causes exactly one more publish.
  EXPECT_EQ(rig.changes, changes + 1);
  // With the file gone a second read would find no picture, so one that is still shown must have
  // been kept.
  std::filesystem::remove(home / "slow.png");
  rig.items->change("a");
  rig.timers.advance(2);
  ASSERT_NE(bar.items()[0].image, nullptr) << "not read again";
  EXPECT_EQ(bar.items()[0].image->size(), QSize(64, 32));
}

TEST_F(MenuBarManager, NoWatcherThenOneStarting) {
  MenuBarRig rig;
  auto& bar = *rig.bar;
  // `watcher` is unset here, which stands for no tray service at all; an empty list would be a
  // service without items.
  bar.start();
  EXPECT_TRUE(bar.loaded());
  EXPECT_FALSE(bar.serviceAvailable());
  EXPECT_TRUE(bar.items().empty());
  rig.items->watcher = std::vector<std::string>{":1.5", "org.kde.StatusNotifierItem-9-1"};
  rig.items->answers[":1.5"] = props("Mail");
  rig.items->answers["org.kde.StatusNotifierItem-9-1"] = props("Chat", "Passive");
  rig.timers.advance(2);
  EXPECT_TRUE(bar.serviceAvailable());
  EXPECT_EQ(names(bar), (std::vector<std::string>{"Mail", "Chat (hidden)"}));
  EXPECT_EQ(bar.items()[0].id, 1u);
  EXPECT_EQ(bar.items()[1].id, 2u);
  // Losing the watcher also empties the list at the next scan.
  rig.items->watcher.reset();
  rig.timers.advance(2);
  EXPECT_FALSE(bar.serviceAvailable());
  EXPECT_TRUE(bar.items().empty());
}

TEST_F(MenuBarManager, SteadyScansReadOnlyWhatChangedAndPublishNothing) {
  MenuBarRig rig;
  auto& bar = *rig.bar;
  auto& items = *rig.items;
  items.watcher = std::vector<std::string>{"a", "b"};
  items.answers = {{"a", props("A")}, {"b", props("B", "Active", 0xFF000000)}};
  bar.start();
  // takeReads() gives the property reads since its last call, so each number below belongs to one
  // step.
  EXPECT_EQ(items.takeReads(), 2);
  const int changes = rig.changes;
  // A copy, so the picture pointers can be compared after later scans.
  const auto first = bar.items();
  rig.timers.advance(2);
  EXPECT_EQ(items.takeReads(), 0) << "nothing new, nothing said it changed";
  EXPECT_EQ(rig.changes, changes) << "a steady scan publishes nothing";
  EXPECT_EQ(bar.items()[0].image, first[0].image) << "the same picture object";

  // NewStatus from b: only b is read again.
  items.answers["b"].status = "Passive";
  items.change("b");
  rig.timers.advance(2);
  EXPECT_EQ(items.takeReads(), 1);
  EXPECT_EQ(names(bar), (std::vector<std::string>{"A", "B (hidden)"}));
  EXPECT_EQ(rig.changes, changes + 1);

  // A new entry is read; the 30 s sweep reads every entry.
  items.watcher->push_back("c");
  items.answers["c"] = props("C");
  rig.timers.advance(2);
  EXPECT_EQ(items.takeReads(), 1);
  EXPECT_EQ(bar.items().back().id, 3u);
  // Three steps of 2 s have passed, so 24 more reach 30 s, where all three items are read; the
  // scans in between read none.
  rig.timers.advance(24);
  EXPECT_EQ(items.takeReads(), 3) << "the sweep 30 s after the first";
  rig.timers.advance(2);
  EXPECT_EQ(items.takeReads(), 0);
}

TEST_F(MenuBarManager, SilentAndVanishedItems) {
  MenuBarRig rig;
  auto& bar = *rig.bar;
  auto& items = *rig.items;
  items.watcher = std::vector<std::string>{"a", "quiet"};
  items.answers = {{"a", props("A")}};
  // The read of a silent item stays open until timeOut() ends it.
  items.silent = {"quiet"};
  bar.start();
  EXPECT_EQ(bar.items().size(), 0u) << "the scan waits for the silent item's limit";
  EXPECT_EQ(items.takeReads(), 2);
  rig.timers.advance(2);
  EXPECT_EQ(items.takeReads(), 0) << "no second scan while one waits";
  items.timeOut();
  ASSERT_EQ(bar.items().size(), 2u);
  EXPECT_EQ(bar.items()[1].name(), "");
  EXPECT_TRUE(bar.items()[1].visible);
  // An item that answered and goes quiet keeps its last answer.
  items.silent = {"a", "quiet"};
  items.change("a");
  rig.timers.advance(2);
  items.timeOut();
  EXPECT_EQ(bar.items()[0].name(), "A");
  items.silent.clear();
  // An item that leaves is dropped; coming back it gets a new id.
  items.watcher = std::vector<std::string>{"quiet"};
  rig.timers.advance(2);
  EXPECT_EQ(bar.items().size(), 1u);
  items.watcher = std::vector<std::string>{"a", "quiet"};
  items.answers["a"] = props("A");
  rig.timers.advance(2);
  // Ids 1 and 2 went to a and quiet, so the returning a gets 3, yet it stands first because the
  // order follows the watcher's list.
  EXPECT_EQ(bar.items()[0].id, 3u) << "ids are never reused";
}

TEST_F(MenuBarManager, StartAndStopCountUsers) {
  MenuBarRig rig;
  auto& bar = *rig.bar;
  rig.items->watcher = std::vector<std::string>{};
  // A stop without a start leaves the count at 0, so the next start still counts as the first.
  bar.stop();
  EXPECT_EQ(bar.users(), 0);
  bar.start();
  bar.start();
  EXPECT_EQ(rig.timers.planned(), 1);
  bar.stop();
  EXPECT_EQ(rig.timers.planned(), 1) << "two starts need two stops";
  bar.stop();
  EXPECT_EQ(rig.timers.planned(), 0);
  // Forgets the calls made while scanning ran, so the check below sees only later ones.
  rig.items->calls.clear();
  rig.timers.advance(10);
  EXPECT_TRUE(rig.items->calls.empty()) << "no scans once stopped";
}

TEST_F(MenuBarManager, PressActivatesOrOpensTheMenu) {
  StatusMenuEntry root;
  // The single entry has id 5, the number expected in the event calls.
  root.children.push_back({5, "_Open", false, true, true, "", -1, {}});
  struct Case {
    const char* what;
    std::function<void(StatusItemProperties&)> change;
    // Only an error reply leads on to a menu; a missing answer does not. With a usable menu path
    // the dbusmenu is opened, while with /NO_DBUSMENU or / the item is asked for its own menu at
    // the same point. An item that is a menu skips activation unless it names no menu.
    StatusCallResult result;
    std::vector<std::string> calls;
  } cases[] = {
      {"activate", [](auto&) {}, StatusCallResult::done, {"activate a 10 40"}},
      {"error opens the dbusmenu", [](auto&) {}, StatusCallResult::error,
       {"activate a 10 40", "menu a /MenuBar", "event a /MenuBar 5"}},
      {"time-out opens nothing", [](auto&) {}, StatusCallResult::noAnswer, {"activate a 10 40"}},
      {"error without a menu", [](auto& p) { p.menu = "/NO_DBUSMENU"; }, StatusCallResult::error,
       {"activate a 10 40", "contextMenu a 10 40"}},
      {"menu path /", [](auto& p) { p.menu = "/"; }, StatusCallResult::error, {"activate a 10 40", "contextMenu a 10 40"}},
      {"item is a menu", [](auto& p) { p.itemIsMenu = true; }, StatusCallResult::done,
       {"menu a /MenuBar", "event a /MenuBar 5"}},
      {"item is a menu without one", [](auto& p) { p.itemIsMenu = true, p.menu.clear(); }, StatusCallResult::done,
       {"activate a 10 40"}},
  };
  for (const auto& c : cases) {
    MenuBarRig rig;
    auto& bar = *rig.bar;
    rig.items->watcher = std::vector<std::string>{"a"};
    rig.items->answers["a"] = props("A");
    c.change(rig.items->answers["a"]);
    rig.items->activateResult = c.result;
    rig.items->menuLayout = root;
    // Chooses the first entry at once, so showing the menu and sending its event both happen
    // within press().
    bar.showMenu = [](const StatusMenuEntry& menu, QPoint, std::function<void(int)> chosen) { chosen(menu.children[0].id); };
    bar.start();
    // Drops the calls of the first scan, so that only those of the press are compared.
    rig.items->calls.clear();
    // True means the item was known, not that activation worked: the error cases return it too.
    EXPECT_TRUE(bar.press(bar.items()[0], QPoint(10, 40))) << c.what;
    EXPECT_EQ(rig.items->calls, c.calls) << c.what;
  }
  MenuBarRig none;
  NimbarMenuBarItem unknown;
  unknown.id = 9;
  EXPECT_FALSE(none.bar->press(unknown, {}));
}

TEST_F(MenuBarManager, MovingIsNotAvailableHere) {
  MenuBarRig rig;
  auto& bar = *rig.bar;
  EXPECT_FALSE(bar.movesItems());
  // The rig lists no items, so the notice depends on the desktop's lack of support and not on the
  // ids.
  bar.move(1, {2, NimbarMenuBarSide::left});
  EXPECT_FALSE(bar.moving());
  EXPECT_EQ(bar.notice(), "This desktop does not let other programs move its menu bar icons");
  // A standing notice takes the caption's place; once it is gone the usual hint returns.
  EXPECT_EQ(nimbarMenuBarCaption(bar, std::nullopt), *bar.notice());
  // A newer notice replaces the older one and gets its own 6 s.
  rig.timers.advance(4);
  bar.move(1, {2, NimbarMenuBarSide::left});
  // Now 9 s after the first notice and 5 s after the second: the first one's 6 s must not clear
  // the second. One more second ends it.
  rig.timers.advance(5);
  EXPECT_TRUE(bar.notice());
  rig.timers.advance(1);
  EXPECT_FALSE(bar.notice());
  EXPECT_EQ(nimbarMenuBarCaption(bar, std::nullopt), "Click to open its menu");
}

}  // namespace
}  // namespace nimbar
