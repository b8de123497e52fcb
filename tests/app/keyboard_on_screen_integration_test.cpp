// The keyboard on a desktop people have (openbox with the picom compositor):
// the panel gives it back to the window that had it, takes it for its text
// fields also from the application's own settings window, keeps its folder
// chooser above itself, and a second launch reaches the running instance.
#include "agents/hooks/agent_hooks.h"
#include "atspi_session.h"
#include "child_process.h"
#include "core/paths.h"
#include "core/defaults_store.h"
#include "core/hotkey.h"
#include "core/preferences_storage.h"
#include "spawn_process.h"
#include "temp_home.h"
#include "waiting_hook.h"
#include "x11_windows.h"
#include "xvfb_server.h"
#include "required_tools.h"

#include <QImage>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <set>
#include <cstdio>
#include <cstdlib>

namespace nimbar {
namespace {

using test::Desktop;

// The window system adds the application's name to the settings window's title.
const char* kSettingsTitle = "Zarn Nimbar Settings — Zarn Nimbar";
// What xdotool searches for (its patterns do not take the dash).
const char* kSettingsSearch = "Zarn Nimbar Settings";
const char* kChooserTitle = "Choose folders containing existing Git repositories";

// The expanded panel is 670 wide: 250 left of the centre, 60 down, is dark
// only while it is open.
bool expanded(const QImage& shot) { return !shot.isNull() && qGray(shot.pixel(640 - 250, 60)) < 40; }

using test::commandOutput;

std::string git(const std::filesystem::path& home, const std::filesystem::path& repo, const std::string& args) {
  return commandOutput("HOME='" + home.string() + "' GIT_CONFIG_NOSYSTEM=1 git -C '" + repo.string() + "' " + args + " 2>&1");
}

// Where the first window whose title begins with `prefix` is in `stacking`.
int stackedAtPrefix(const std::vector<std::string>& stacking, const std::string& prefix) {
  for (size_t i = 0; i < stacking.size(); ++i)
    if (stacking[i].rfind(prefix, 0) == 0) return static_cast<int>(i);
  return -1;
}

// Another program's frameless window that records the keys typed into it.
struct Typist {
  Typist(const std::string& display, const test::TempHome& home)
      : log(home / "typist.log"),
        process(test::binaryDir() / "nimbar_click_recorder", {"typist", "100", "300", "500", "300", "#2e7d32"},
                test::environmentWith({{"DISPLAY", display}, {"QT_QPA_PLATFORM", "xcb"}}), log) {}
  bool shown() const { return test::readText(log).find("shown") != std::string::npos; }
  std::string keys() const {
    std::string typed;
    const std::string text = test::readText(log);
    for (size_t at = text.find("key "); at != std::string::npos; at = text.find("key ", at + 1))
      typed += text.substr(at + 4, 1);
    return typed;
  }

  std::filesystem::path log;
  test::ChildProcess process;
};

class KeyboardOnScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    if (auto missing = test::XvfbServer::unavailable(Desktop::compositing); !missing.empty()) NIMBAR_SKIP_MISSING_TOOL(missing);
    if (auto missing = test::missingTools({"import", "xdotool", "git"}); !missing.empty()) NIMBAR_SKIP_MISSING_TOOL(missing);
    if (auto missing = test::AtspiSession::unavailable(); !missing.empty()) NIMBAR_SKIP_MISSING_TOOL(missing);
    x = std::make_unique<test::XvfbServer>("1280x800x24", Desktop::compositing);
    ASSERT_TRUE(x->ok()) << "the desktop did not come up\n" << x->desktopLog();
    atspi = std::make_unique<test::AtspiSession>();
    ASSERT_TRUE(atspi->ok()) << atspi->lastError();
    env = test::onScreenEnvironment(atspi->environment(), home.path(), home.configHome(), x->display());
    env["GIT_CONFIG_NOSYSTEM"] = "1";
  }

  void TearDown() override {
    if (!app) return;
    app->signal(SIGTERM);
    EXPECT_EQ(app->wait(), 0) << log();
  }

  void startApp(const std::vector<std::string>& args = {}) {
    app = std::make_unique<test::ChildProcess>(test::binaryDir() / "ZarnNimbar", args, env, home / "app.log");
    ASSERT_TRUE(app->started());
    nimbar = std::make_unique<test::AtspiApp>(test::AtspiApp::process(app->pid(), "ZarnNimbar"));
  }

  std::string log() const { return test::readText(home / "app.log"); }
  QImage shot() { return test::screenshot(x->display(), home / "screen.png"); }
  bool waitShot(const std::function<bool(const QImage&)>& done, int ms = 15000) {
    return test::waitUntil([&] { return done(shot()); }, ms);
  }
  // The name of the window that has the X input focus.
  std::string focusName() const {
    return commandOutput("DISPLAY=" + x->display() + " xdotool getwindowfocus getwindowname 2>/dev/null");
  }
  bool windowShows(const std::string& title) const {
    return test::xdotool(x->display(), "search --onlyvisible --name '" + title + "'");
  }
  bool xdo(const std::string& args) const { return test::xdotool(x->display(), args); }
  // The centre of the panel's Git tab button (the bar's or the header's).
  std::optional<QPoint> panelGitTab() {
    for (const auto& node : atspi->names(*nimbar))
      if (node.showing && node.role == "push button" && node.name == "Git repositories" && node.extents &&
          node.extents->top() < 60)
        return node.extents->center();
    return std::nullopt;
  }


  // The other program's window, given the keyboard by a click as a user
  // gives it; the pointer then rests away from the panel.
  void typistTakesTheKeyboard(Typist& typist) {
    ASSERT_TRUE(test::waitUntil([&] { return typist.shown(); }, 15000));
    // A click the window manager takes before it manages the new window
    // activates nothing: the user clicks again.
    ASSERT_TRUE(test::waitUntil(
        [&] {
          xdo("mousemove 350 450 click 1");
          return test::waitUntil([&] { return test::activeWindowTitle(x->display()) == "typist"; }, 2000);
        },
        15000));
    ASSERT_TRUE(xdo("mousemove 1000 750"));
  }
  // The recorded hot key Ctrl+Alt+Space (openbox keeps Alt+Space for its
  // window menu), with approvals in the panel when asked.
  void recordHotKey(bool approvals) {
    NimbarPreferences prefs;
    prefs.globalKeyCode = 49;
    prefs.globalKeyModifiers = hotKeyCommand | hotKeyOption;
    prefs.agentApprovals = approvals;
    DefaultsStore store(home.configHome() / "zarn-nimbar" / "defaults.json");
    ASSERT_TRUE(saveNimbarPreferences(store, prefs));
  }
  // The control that has the keyboard, as a screen reader hears of it.
  std::optional<test::AtspiNode> focusedControl() {
    for (const auto& node : atspi->names(*nimbar))
      if (node.focused && node.role != "application" && node.role != "window" && node.role != "frame") return node;
    return std::nullopt;
  }

  test::TempHome home;
  std::unique_ptr<test::XvfbServer> x;
  std::unique_ptr<test::AtspiSession> atspi;
  std::map<std::string, std::string> env;
  std::unique_ptr<test::ChildProcess> app;
  std::unique_ptr<test::AtspiApp> nimbar;
};

// The panel takes the keyboard while the pointer is on it; once it closes,
// the window that had the keyboard has it again and typed keys reach it.
TEST_F(KeyboardOnScreen, TheWindowThatHadTheKeyboardGetsItBackWhenThePanelCloses) {
  startApp();
  ASSERT_TRUE(atspi->waitFor(*nimbar, "push button", "Git repositories", 30000)) << atspi->lastError() << log();
  Typist typist(x->display(), home);
  ASSERT_NO_FATAL_FAILURE(typistTakesTheKeyboard(typist));

  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(xdo("mousemove 640 10"));
    ASSERT_TRUE(waitShot(expanded)) << log();
    ASSERT_TRUE(xdo("mousemove 640 120"));
    ASSERT_TRUE(test::waitUntil([&] { return focusName() == "Zarn Nimbar"; }, 10000))
        << "the open panel did not take the keyboard: " << focusName();
    ASSERT_TRUE(xdo("mousemove 350 750"));
    ASSERT_TRUE(waitShot([](const QImage& s) { return !expanded(s); })) << log();
    EXPECT_TRUE(test::waitUntil([&] { return focusName() == "typist"; }, 10000))
        << "the keyboard stayed with " << focusName();
    const std::string word = round == 0 ? "abc" : "xyz";
    ASSERT_TRUE(xdo("type --delay 30 " + word));
    EXPECT_TRUE(test::waitUntil([&] { return typist.keys().size() == 3 * (round + 1u); }, 10000)) << typist.keys();
  }
  EXPECT_EQ(typist.keys(), "abcxyz");
}

// With the settings window active, a click into the panel's commit message
// field gives the field the keyboard: the typed message is the commit's.
// "Add Git Project" then opens its chooser above the panel.
TEST_F(KeyboardOnScreen, TheCommitMessageTakesKeysFromTheSettingsWindowAndTheChooserLiesAbove) {
  test::writeText(home / ".gitconfig", "[user]\n\tname = Test Person\n\temail = test@example.invalid\n"
                                        "[init]\n\tdefaultBranch = main\n[commit]\n\tgpgsign = false\n");
  const auto repo = home / "project";
  std::filesystem::create_directories(repo);
  git(home.path(), repo, "init -q -b main");
  test::writeText(repo / "README.md", "hello\n");
  git(home.path(), repo, "add README.md");
  git(home.path(), repo, "commit -q -m First");
  test::writeText(repo / "notes.txt", "untracked\n");
  DefaultsStore(home.configHome() / "zarn-nimbar" / "defaults.json")
      .set("ZarnNimbar.gitOpenRepos", nlohmann::json::array({repo.string()}));

  startApp({"--settings"});
  ASSERT_TRUE(test::waitUntil([&] { return test::activeWindowTitle(x->display()) == kSettingsTitle; }, 30000))
      << log();
  // The settings window has a row of the same name: the panel's Git tab is
  // the one at the top of the screen.
  ASSERT_TRUE(test::waitUntil([&] {
    for (const auto& node : atspi->names(*nimbar))
      if (node.showing && node.name == "Commit Message") return true;
    if (auto tab = panelGitTab()) xdo("mousemove " + std::to_string(tab->x()) + " " + std::to_string(tab->y()) + " click 1");
    return false;
  }, 20000)) << log();
  auto field = atspi->extents(*nimbar, "text", "Commit Message", 15000);
  ASSERT_TRUE(field) << atspi->lastError();
  const QPoint at = field->center();
  ASSERT_TRUE(xdo("mousemove " + std::to_string(at.x()) + " " + std::to_string(at.y())));
  // The settings window has the keyboard (again, should the panel have
  // taken it on the way) while the pointer rests on the field.
  ASSERT_TRUE(xdo(std::string("search --onlyvisible --name '") + kSettingsSearch + "' windowactivate"));
  ASSERT_TRUE(test::waitUntil([&] { return focusName() == kSettingsTitle; }, 10000)) << focusName();
  ASSERT_TRUE(xdo("click 1"));
  ASSERT_TRUE(atspi->waitForFocus(*nimbar, "Commit Message"))
      << "the message field never took the keyboard; it is with " << focusName();
  ASSERT_TRUE(xdo("type --delay 30 \"Add the notes\""));
  ASSERT_TRUE(atspi->press(*nimbar, "push button", "Commit", "Ctrl+Return", 10000)) << atspi->lastError();
  ASSERT_TRUE(atspi->press(*nimbar, "push button", "Always", 10000)) << atspi->lastError();
  EXPECT_TRUE(test::waitUntil([&] { return git(home.path(), repo, "log -1 --format=%s") == "Add the notes"; }, 15000))
      << git(home.path(), repo, "log -1") << log();

  ASSERT_TRUE(atspi->press(*nimbar, "push button", "Add Git Project", 10000)) << atspi->lastError();
  ASSERT_TRUE(test::waitUntil([&] { return windowShows(kChooserTitle); }, 15000)) << log();
  EXPECT_TRUE(test::waitUntil([&] {
    const auto stacking = test::screenStacking(x->display());
    return stackedAtPrefix(stacking, kChooserTitle) > test::stackedAt(stacking, "Zarn Nimbar");
  }, 5000)) << "the chooser lies under the panel";
  QThread::msleep(300);  // a restack of the panel's would come within a turn of its loop
  const auto stacking = test::screenStacking(x->display());
  EXPECT_GT(stackedAtPrefix(stacking, kChooserTitle), test::stackedAt(stacking, "Zarn Nimbar"));
  shot().save(QString::fromStdString((home / "chooser.png").string()));
  EXPECT_TRUE(test::waitUntil([&] {
    xdo(std::string("search --onlyvisible --name '") + kChooserTitle + "' windowfocus --sync key Escape");
    return test::waitUntil([&] { return !windowShows(kChooserTitle); }, 2000);
  }, 15000));
}

// A permission request answered from the keyboard alone: the recorded hot
// key opens the panel with the keyboard, Tab reaches every button of the
// card (each named, each drawn with a focus ring), Ctrl+N denies, and the
// hot key closes the panel and gives the keyboard back to the window that
// had it.
TEST_F(KeyboardOnScreen, TheHotKeyOpensThePanelWithTheKeyboardAndTabReachesEveryCardButton) {
  AgentHooks hooks(home.path());
  ASSERT_FALSE(hooks.install());
  recordHotKey(/*approvals=*/true);
  startApp();
  ASSERT_TRUE(test::waitUntil([&] { return !app->running() || std::filesystem::exists(agentSocketPath(home.path())); },
                              30000));
  ASSERT_TRUE(app->running()) << log();
  Typist typist(x->display(), home);
  typistTakesTheKeyboard(typist);

  // The hot key opens the panel and gives it the keyboard.
  ASSERT_TRUE(xdo("key ctrl+alt+space"));
  ASSERT_TRUE(waitShot(expanded)) << log();
  ASSERT_TRUE(test::waitUntil([&] { return focusName() == "Zarn Nimbar"; }, 10000))
      << "the panel opened by its hot key left the keyboard with " << focusName();
  test::WaitingHook hook(home.path(), {{"session_id", "s-keys"},
                                       {"hook_event_name", "PermissionRequest"},
                                       {"cwd", home.path().string()},
                                       {"tool_name", "Bash"},
                                       {"tool_input", {{"command", "ls -la"}}}});
  ASSERT_TRUE(atspi->waitFor(*nimbar, "push button", "Deny", 20000)) << atspi->lastError() << log();

  const std::set<std::string> cardButtons = {"Deny", "Allow", "Bypass", "Edit command", "Deny with a note"};
  std::set<std::string> reached;
  std::string walk;
  for (int step = 0; step < 24 && reached.size() < cardButtons.size(); ++step) {
    ASSERT_TRUE(xdo("key Tab"));
    std::optional<test::AtspiNode> focused;
    test::waitUntil([&] { return (focused = focusedControl()).has_value() && walk.find("'" + focused->name + "'") == std::string::npos; }, 2000);
    ASSERT_TRUE(focused) << "Tab left nothing focused after " << walk;
    walk += focused->role + " '" + focused->name + "'; ";
    EXPECT_FALSE(focused->name.empty()) << "an unnamed " << focused->role << " takes the focus: " << walk;
    if (!cardButtons.count(focused->name) || !focused->extents) continue;
    reached.insert(focused->name);
    QImage ring;
    EXPECT_TRUE(test::waitUntil([&] { return test::focusRingPixels(ring = shot(), *focused->extents) >= 20; }, 5000))
        << "no focus ring drawn around " << focused->name;
    if (focused->name == "Allow") {
      const auto renders = test::binaryDir().parent_path() / "renders" / "agents";
      std::filesystem::create_directories(renders);
      ring.save(QString::fromStdString((renders / "on-screen-request-focus-ring.png").string()));
    }
  }
  EXPECT_EQ(reached, cardButtons) << walk;

  // Ctrl+N answers the request from the keyboard.
  ASSERT_TRUE(xdo("key ctrl+n"));
  std::optional<std::string> answer;
  ASSERT_TRUE(test::waitUntil([&] { return (answer = hook.output()).has_value(); }, 15000)) << log();
  EXPECT_NE(answer->find("\"behavior\":\"deny\""), std::string::npos) << *answer;

  // The hot key closes the panel; the typist has the keyboard again and
  // never got a key meant for the panel.
  ASSERT_TRUE(xdo("key ctrl+alt+space"));
  ASSERT_TRUE(waitShot([](const QImage& s) { return !expanded(s); })) << log();
  EXPECT_TRUE(test::waitUntil([&] { return focusName() == "typist"; }, 10000)) << "the keyboard stayed with " << focusName();
  ASSERT_TRUE(xdo("type --delay 30 abc"));
  EXPECT_TRUE(test::waitUntil([&] { return typist.keys() == "abc"; }, 10000)) << typist.keys();
}

// A screen reader opens the collapsed bar with its Press, and presses the
// bar's Git button, which opens the panel on the Git tab as a click there
// does.
TEST_F(KeyboardOnScreen, AScreenReaderOpensTheBarAndPressesItsButtons) {
  recordHotKey(/*approvals=*/false);
  startApp();
  ASSERT_TRUE(atspi->waitFor(*nimbar, "push button", "Zarn Nimbar", 30000)) << atspi->lastError() << log();
  ASSERT_TRUE(xdo("mousemove 1000 750"));
  ASSERT_TRUE(atspi->press(*nimbar, "push button", "Zarn Nimbar")) << atspi->lastError();
  EXPECT_TRUE(waitShot(expanded)) << log();
  ASSERT_TRUE(xdo("key ctrl+alt+space"));
  ASSERT_TRUE(waitShot([](const QImage& s) { return !expanded(s); })) << log();

  ASSERT_TRUE(atspi->press(*nimbar, "push button", "Git repositories", 10000)) << atspi->lastError();
  EXPECT_TRUE(waitShot(expanded)) << log();
  EXPECT_TRUE(atspi->waitFor(*nimbar, "push button", "Add Git Project", 10000)) << atspi->lastError();
}

// A second launch ends at once with status 0 and the running instance
// opens what it asked for: "--settings" the settings window, a plain launch
// (the first-run tour done) the settings window again.
TEST_F(KeyboardOnScreen, ASecondLaunchOpensTheRunningInstancesWindows) {
  startApp();
  ASSERT_TRUE(test::waitUntil([&] { return std::filesystem::exists(home / ".zarn-nimbar" / "app.sock"); }, 30000))
      << log();
  ASSERT_FALSE(windowShows(kSettingsSearch));

  test::ChildProcess second(test::binaryDir() / "ZarnNimbar", {"--settings"}, env, home / "second.log");
  EXPECT_EQ(second.wait(), 0) << test::readText(home / "second.log");
  EXPECT_TRUE(test::waitUntil([&] { return windowShows(kSettingsSearch); }, 15000))
      << log() << test::readText(home / "second.log");

  // Closed with Ctrl+W typed on the keyboard, as a user closes it: keys sent
  // to the window itself would have their release sent to a window the close
  // has already destroyed.
  ASSERT_TRUE(test::waitUntil([&] {
    xdo(std::string("search --onlyvisible --name '") + kSettingsSearch + "' windowfocus --sync") && xdo("key ctrl+w");
    return test::waitUntil([&] { return !windowShows(kSettingsSearch); }, 2000);
  }, 15000));
  test::ChildProcess third(test::binaryDir() / "ZarnNimbar", {}, env, home / "third.log");
  EXPECT_EQ(third.wait(), 0) << test::readText(home / "third.log");
  EXPECT_TRUE(test::waitUntil([&] { return windowShows(kSettingsSearch); }, 15000)) << log();
  EXPECT_TRUE(app->running());
}

}  // namespace
}  // namespace nimbar
