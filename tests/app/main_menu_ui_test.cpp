/*
 * Exercises NimbarMainMenu on real Qt widgets: what the key window allows, how that window's state
 * is read, what a built bar contains, and how installed bars follow windows and language changes.
 * Items are found by object name, so those checks hold in either language. Tests that switch the
 * language change state shared with the other tests and rely on LanguageGuard to put it back.
 */
#include "app/main_menu.h"
#include "auxiliary_window_stub.h"
#include "core/language.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

namespace nimbar {
namespace {

using A = NimbarMenuAction;

// The bar as text: one line a menu, items joined by "|", a shortcut after a
// tab, "-" for a separator.
std::vector<std::string> outline(QMenuBar* bar) {
  std::vector<std::string> out;
  for (QAction* top : bar->actions()) {
    std::string line = top->text().toStdString() + ":";
    // The last item is followed by "|" too, so a menu ends in "Ctrl+Q|" and a separator reads
    // "-|". Each top-level action has to carry a menu.
    for (QAction* a : top->menu()->actions()) {
      line += a->isSeparator() ? "-" : a->text().toStdString();
      if (!a->shortcut().isEmpty()) line += "\t" + a->shortcut().toString().toStdString();
      line += "|";
    }
    out.push_back(line);
  }
  return out;
}

// An id such as "quit" looks up "nimbar-menu-quit" anywhere below the holder. findChild gives null
// when no action has that name and callers use the result directly, so the ids must match the
// names build() gives.
QAction* item(QWidget* holder, const char* id) {
  return holder->findChild<QAction*>(QStringLiteral("nimbar-menu-%1").arg(id));
}

// The default check is an empty lambda, not an empty std::function, so the update target counts as
// present even when a test does not care about it.
NimbarMainMenuTargets wiredTargets(std::function<void(const std::string&)> settings,
                                   std::function<void()> check = [] {}) {
  NimbarMainMenuTargets targets;
  targets.showSettings = std::move(settings);
  targets.checkForUpdates = std::move(check);
  return targets;
}

// Declare it before the first setNimbarEnglish call, since it saves the language on construction.
// The destructor also runs when a failed ASSERT leaves the test early.
struct LanguageGuard {
  bool saved = nimbarEnglish();
  ~LanguageGuard() { setNimbarEnglish(saved); }
};

TEST(MainMenu, EnablingFollowsTheKeyWindow) {
  const NimbarKeyWindow settings{true, true, true, true, false};
  // Differs from the settings window in one field, so only miniaturized can explain why minimize
  // is off here.
  NimbarKeyWindow minimised = settings;
  minimised.miniaturized = true;
  const NimbarKeyWindow panel{};  // borderless
  struct Case {
    const char* name;
    std::optional<NimbarKeyWindow> key;
    std::vector<A> enabled, disabled;
  };
  // No key window is not the same as a borderless one: hide and quit stay on with none, but go off
  // while a panel is key.
  const Case cases[] = {
      {"settings key", settings, {A::closeWindow, A::minimize, A::zoom, A::hide, A::quit}, {}},
      {"settings minimised", minimised, {A::closeWindow, A::zoom}, {A::minimize}},
      {"panel key", panel, {A::about, A::checkForUpdates, A::settings, A::none},
       {A::hide, A::quit, A::closeWindow, A::minimize, A::zoom}},
      {"no key window", std::nullopt, {A::hide, A::quit, A::about}, {A::closeWindow, A::minimize, A::zoom}},
  };
  for (const auto& c : cases) {
    for (A a : c.enabled) EXPECT_TRUE(nimbarMainMenuEnabled(a, c.key)) << c.name << " " << int(a);
    for (A a : c.disabled) EXPECT_FALSE(nimbarMainMenuEnabled(a, c.key)) << c.name << " " << int(a);
  }
}

TEST(MainMenu, KeyWindowIsReadFromTheWidget) {
  QWidget plain;
  QWidget frameless(nullptr, Qt::FramelessWindowHint);
  QWidget fixed;
  // A fixed size makes the minimum and maximum equal, which must read as not resizable while the
  // close button stays.
  fixed.setFixedSize(300, 200);
  // CustomizeWindowHint turns off the default title bar hints, so only the title asked for here
  // remains and the window has no close button.
  QWidget noClose(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  QWidget minimised;
  minimised.showMinimized();

  // Dereferences the optional, so the null widget is checked separately through has_value().
  auto k = [](const QWidget& w) { return *nimbarKeyWindowOf(&w); };
  EXPECT_FALSE(nimbarKeyWindowOf(nullptr).has_value());
  auto p = k(plain);
  EXPECT_TRUE(p.titled && p.closable && p.miniaturizable && p.resizable && !p.miniaturized);
  auto f = k(frameless);
  EXPECT_FALSE(f.titled || f.closable || f.miniaturizable || f.resizable);
  EXPECT_FALSE(k(fixed).resizable);
  EXPECT_TRUE(k(fixed).closable);
  EXPECT_TRUE(k(noClose).titled);
  EXPECT_FALSE(k(noClose).closable);
  EXPECT_TRUE(k(minimised).miniaturized);
}

TEST(MainMenu, BuildsTheBarInTheLanguageOfTheMoment) {
  LanguageGuard guard;
  NimbarMainMenu menu(wiredTargets([](const std::string&) {}));
  // Set after the menu object exists: the language is read in build(), which lets the same object
  // produce an English and then a Chinese bar.
  setNimbarEnglish(true);
  std::unique_ptr<QMenuBar> english(menu.build());
  const std::vector<std::string> expected = {
      "Zarn Nimbar:About Zarn Nimbar|Check for Updates…|-|Settings…\tCtrl+,|-|Hide Zarn Nimbar\tCtrl+H|-|"
      "Quit Zarn Nimbar\tCtrl+Q|",
      "Edit:Undo\tCtrl+Z|Redo\tCtrl+Shift+Z|-|Cut\tCtrl+X|Copy\tCtrl+C|Paste\tCtrl+V|Select All\tCtrl+A|",
      "Window:Minimize\tCtrl+M|Zoom|Close\tCtrl+W|-|Bring All to Front|",
  };
  EXPECT_EQ(outline(english.get()), expected);

  setNimbarEnglish(false);
  std::unique_ptr<QMenuBar> chinese(menu.build());
  const auto lines = outline(chinese.get());
  // An ASSERT, because the checks below index three lines.
  ASSERT_EQ(lines.size(), 3u);
  // rfind with position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(lines[0].rfind("Zarn Nimbar:关于 Zarn Nimbar|", 0), 0u) << lines[0];
  EXPECT_NE(lines[0].find("|退出 Zarn Nimbar\tCtrl+Q|"), std::string::npos) << lines[0];
  EXPECT_EQ(lines[1].rfind("编辑:撤销", 0), 0u) << lines[1];
  EXPECT_EQ(lines[2].rfind("窗口:最小化", 0), 0u) << lines[2];
}

TEST(MainMenu, ItemsWithoutTheirTargetStayDisabled) {
  NimbarMainMenu menu;
  std::unique_ptr<QMenuBar> bar(menu.build());
  for (const char* id : {"about", "settings", "check-for-updates"}) EXPECT_FALSE(item(bar.get(), id)->isEnabled()) << id;
  for (const char* id : {"quit", "hide", "close", "copy"}) EXPECT_TRUE(item(bar.get(), id)->isEnabled()) << id;

  std::vector<std::string> shown;
  NimbarMainMenu wired(wiredTargets([&](const std::string& s) { shown.push_back("settings " + s); },
                                    [&] { shown.push_back("check"); }));
  std::unique_ptr<QMenuBar> wiredBar(wired.build());
  // trigger() does nothing on a disabled action, so the recorded calls also prove that the wired
  // items are enabled.
  for (const char* id : {"about", "settings", "check-for-updates"}) item(wiredBar.get(), id)->trigger();
  // Three triggers leave four records: "settings" passes an empty string, and "check-for-updates"
  // opens the about page before it runs the check.
  EXPECT_EQ(shown, (std::vector<std::string>{"settings about", "settings ", "settings about", "check"}));
}

TEST(MainMenu, EveryAuxiliaryWindowGetsABarThatFollowsTheLanguage) {
  LanguageGuard guard;
  setNimbarEnglish(true);
  bool english = true;
  NimbarMainMenuTargets targets;
  targets.followLanguage = [&] { setNimbarEnglish(english); };
  NimbarMainMenu menu(targets);
  test::BarTakingWindow before;
  before.show();
  NimbarAuxiliaryWindow withoutPlace;  // cannot take a bar yet
  withoutPlace.show();
  // Windows already on screen get their bar here; those shown later get it when they appear.
  menu.install();
  ASSERT_TRUE(before.bar());
  EXPECT_EQ(withoutPlace.findChildren<QMenuBar*>().size(), 0);

  test::BarTakingWindow after;
  after.show();
  ASSERT_TRUE(after.bar());
  after.hide();
  after.show();
  EXPECT_EQ(after.barsTaken, 1) << "a window keeps its bar while the language stays";

  english = false;
  QEvent change(QEvent::LanguageChange);
  QCoreApplication::sendEvent(qApp, &change);
  // No event loop runs here to carry out deferred deletes, so a bar released with deleteLater()
  // would still be counted beside its replacement.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  for (auto* w : {&before, &after}) {
    ASSERT_TRUE(w->bar());
    EXPECT_EQ(w->bar()->actions().at(1)->text(), "编辑");
    EXPECT_EQ(w->findChildren<QMenuBar*>().size(), 1) << "the old bar is gone";
  }
}

TEST(MainMenu, AnOpenMenuShowsWhatTheKeyWindowAllows) {
  NimbarMainMenu menu(wiredTargets([](const std::string&) {}));
  std::unique_ptr<QMenuBar> bar(menu.build());
  QMenu* app = bar->actions().at(0)->menu();
  QWidget panel(nullptr, Qt::FramelessWindowHint);
  panel.show();
  panel.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&panel));

  // Items are refreshed on this signal, so emitting it by hand is enough and no popup has to open.
  emit app->aboutToShow();
  for (const char* id : {"hide", "quit"}) EXPECT_FALSE(item(bar.get(), id)->isEnabled()) << id;
  for (const char* id : {"about", "settings"}) EXPECT_TRUE(item(bar.get(), id)->isEnabled()) << id;
  emit app->aboutToHide();
  EXPECT_TRUE(item(bar.get(), "quit")->isEnabled()) << "closed menus leave the shortcuts to check when they fire";
}

TEST(MainMenu, CtrlWClosesTheKeyWindowAndHideMinimisesOurWindows) {
  NimbarMainMenu menu;
  menu.install();
  test::BarTakingWindow settings;
  settings.resize(400, 300);
  settings.show();
  settings.activateWindow();
  // Qt matches shortcuts against the active window, so the key press must wait for activation.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&settings));
  QTest::keyClick(&settings, Qt::Key_W, Qt::ControlModifier);
  EXPECT_FALSE(settings.isVisible());

  test::BarTakingWindow preview;
  QWidget plain;
  QWidget panel(nullptr, Qt::FramelessWindowHint);
  // The cast gives the list a single element type; without it the mixed pointer types would not
  // deduce.
  for (QWidget* w : {static_cast<QWidget*>(&preview), &plain, &panel}) w->show();
  item(preview.bar(), "hide")->trigger();
  EXPECT_TRUE(preview.isMinimized());
  EXPECT_TRUE(plain.isMinimized());
  EXPECT_FALSE(panel.isMinimized());
}

}  // namespace
}  // namespace nimbar
