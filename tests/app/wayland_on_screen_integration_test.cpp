// The real application on a Wayland desktop: weston with Xwayland, drawing
// into a private X server whose pointer and keyboard xdotool drives. The
// application is started as a Wayland session starts it, with no Qt
// platform chosen; another program's window, a native Wayland client that
// records its clicks, fills the screen under the panel.
#include "agents/hooks/agent_hooks.h"
#include "atspi_session.h"
#include "child_process.h"
#include "core/defaults_store.h"
#include "core/paths.h"
#include "core/preferences_storage.h"
#include "private_bus.h"
#include "stand_in_portal.h"
#include "spawn_process.h"
#include "temp_home.h"
#include "waiting_hook.h"
#include "wayland_environment.h"
#include "weston_desktop.h"
#include "x11_windows.h"
#include "xvfb_server.h"
#include "required_tools.h"

#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace nimbar {
namespace {

constexpr int kWidth = 1280, kHeight = 800;

bool dark(QRgb pixel) { return qGray(pixel) < 40; }

// What shows on the accessibility bus, for failure messages.
std::string shownNames(test::AtspiSession& atspi, const test::AtspiApp& app) {
  std::string out;
  for (const auto& node : atspi.names(app))
    if (!node.name.empty()) out += "[" + node.role + ": " + node.name + (node.showing ? "" : " (hidden)") + "] ";
  return out;
}

class OnWayland : public ::testing::Test {
 protected:
  void SetUp() override {
    if (auto missing = test::XvfbServer::unavailable(test::Desktop::bare); !missing.empty()) NIMBAR_SKIP_MISSING_TOOL(missing);
    if (auto missing = test::missingTools({"import", "xdotool"}); !missing.empty()) NIMBAR_SKIP_MISSING_TOOL(missing);
    if (auto missing = test::WestonDesktop::unavailable(); !missing.empty()) NIMBAR_SKIP_MISSING_TOOL(missing);
    x = std::make_unique<test::XvfbServer>(std::to_string(kWidth) + "x" + std::to_string(kHeight) + "x24");
    ASSERT_TRUE(x->ok()) << x->desktopLog();
    weston = std::make_unique<test::WestonDesktop>(x->display(), kWidth, kHeight);
    ASSERT_TRUE(weston->ok()) << weston->log();
    startOther();
  }
  void TearDown() override {
    app.reset();
    other.reset();
    weston.reset();
    x.reset();
  }

  // The environment of a program of this Wayland session; no Qt platform
  // chosen unless `platform` names one.
  std::map<std::string, std::string> session(const std::string& platform = {}) {
    return test::waylandProgramEnvironment(test::environmentWith({}), *weston, home.path(), home.configHome(), platform);
  }

  // Another program: a native Wayland window over the whole screen, which
  // the desktop shell therefore places at its top left.
  void startOther() {
    other = std::make_unique<test::ChildProcess>(
        test::binaryDir() / "nimbar_click_recorder",
        std::vector<std::string>{"Other", "0", "0", std::to_string(kWidth), std::to_string(kHeight), "#3060c0"},
        session("wayland"), home / "other.log");
    ASSERT_TRUE(other->started());
    ASSERT_TRUE(test::waitUntil([&] { return test::readText(home / "other.log").find("shown") != std::string::npos; },
                                20000))
        << test::readText(home / "other.log") << weston->log();
    // The pointer rests away from where the application's windows show, and
    // weston has drawn its last frame for the move before the application
    // starts: what weston draws of the application then owes nothing to a
    // repaint for something else.
    pointAt(200, 600);
    test::waitUntil([] { return false; }, 1000);
  }
  int otherPresses() {
    const std::string text = test::readText(home / "other.log");
    int count = 0;
    for (auto at = text.find("press "); at != std::string::npos; at = text.find("press ", at + 1)) ++count;
    return count;
  }

  // The application as the session starts it; without Xwayland when
  // `xwayland` is false (no DISPLAY).
  void startApplication(std::map<std::string, std::string> extra = {}, bool xwayland = true) {
    test::markReturningUser(home.configHome());
    auto env = session();
    if (!xwayland) env.erase("DISPLAY");
    for (auto& [key, value] : extra) env[key] = value;
    app = std::make_unique<test::ChildProcess>(test::binaryDir() / "ZarnNimbar", std::vector<std::string>{}, env,
                                               home / "app.log");
    ASSERT_TRUE(app->started());
  }
  std::string log() { return test::readText(home / "app.log") + weston->log(); }

  QImage screen() { return test::screenshot(x->display(), home / "screen.png"); }
  // The bar shows once the panel's window is on Xwayland and weston has
  // drawn it over the other program's window, the pointer still.
  bool barShows() {
    return test::waitUntil(
        [&] {
          if (!test::shownWindowPlace(weston->xwaylandDisplay(), "Zarn Nimbar")) return !app->running();
          const QImage shot = screen();
          return !app->running() || (!shot.isNull() && dark(shot.pixel(kWidth / 2, 4)) &&
                                     !dark(shot.pixel(kWidth / 2, kHeight - 10)));
        },
        30000) &&
           app->running();
  }
  // The expanded panel is 670 wide: 250 left of the centre, 60 down, is
  // dark only while it is open.
  bool expanded() {
    const QImage shot = screen();
    return !shot.isNull() && dark(shot.pixel(kWidth / 2 - 250, 60));
  }
  void xdotool(const std::string& args) { EXPECT_TRUE(test::xdotool(x->display(), args)) << args; }
  // Weston's X11 back end moves its own pointer by how far the X pointer
  // moved (clamped to its output), so the two drift apart and a click can
  // land away from where the X pointer is. Pushed into the top left corner
  // both stand at 0,0; from there they move together.
  void pointAt(int px, int py) {
    xdotool("mousemove " + std::to_string(kWidth - 1) + " " + std::to_string(kHeight - 1));
    xdotool("mousemove 0 0");
    xdotool("mousemove " + std::to_string(px) + " " + std::to_string(py));
  }
  // Quitting as the session ends it: SIGTERM, and a clean exit.
  void quit() {
    app->signal(SIGTERM);
    EXPECT_EQ(app->wait(), 0) << log();
  }
  // What weston shows now, kept with the panel's renders.
  void saveRender(const std::string& name) {
    const auto renders = test::binaryDir().parent_path() / "renders" / "panel";
    std::filesystem::create_directories(renders);
    screen().save(QString::fromStdString((renders / name).string()));
  }

  test::TempHome home;
  std::unique_ptr<test::XvfbServer> x;
  std::unique_ptr<test::WestonDesktop> weston;
  std::unique_ptr<test::ChildProcess> other;
  std::unique_ptr<test::ChildProcess> app;
};

// Started as on any Wayland session, the panel runs through Xwayland: its
// window hangs from the top centre, the bar shows there above the other
// program's window (also after that window took a click), the pointer
// opens it on hover and closes it on leaving.
TEST_F(OnWayland, PanelHangsFromTheTopCentreAboveOtherWindows) {
  startApplication();
  ASSERT_TRUE(barShows()) << log();
  const auto place = test::shownWindowPlace(weston->xwaylandDisplay(), "Zarn Nimbar");
  ASSERT_TRUE(place) << log();
  EXPECT_EQ(place->top(), 0);
  EXPECT_NEAR(place->center().x() + 0.5, kWidth / 2.0, 1.0) << place->x() << " " << place->width();
  EXPECT_NE(test::readText(home / "app.log").find("Zarn Nimbar runs through Xwayland"), std::string::npos);

  // The collapsed bar on what weston draws: centred, 246 wide at its top.
  QImage shot = screen();
  int first = kWidth / 2, last = kWidth / 2;
  while (first > 0 && dark(shot.pixel(first - 1, 0))) --first;
  while (last + 1 < shot.width() && dark(shot.pixel(last + 1, 0))) ++last;
  EXPECT_NEAR((first + last) / 2.0, kWidth / 2.0, 1.5);
  EXPECT_NEAR(last - first + 1, 246, 5);
  EXPECT_FALSE(dark(shot.pixel(kWidth / 2, 300)));  // the other program shows below it

  // A click on the other program's window reaches it, and the bar stays
  // above that window.
  pointAt(100, 500);
  xdotool("click 1");
  EXPECT_TRUE(test::waitUntil([&] { return otherPresses() == 1; }, 10000)) << test::readText(home / "other.log");
  pointAt(101, 500);
  EXPECT_TRUE(test::waitUntil([&] { return dark(screen().pixel(kWidth / 2, 4)); }, 10000));

  // Clicks beside the bar and under it, where the open panel would lie,
  // reach the other program's window.
  pointAt(kWidth / 2 - 200, 10);
  xdotool("click 1");
  EXPECT_TRUE(test::waitUntil([&] { return otherPresses() == 2; }, 10000)) << test::readText(home / "other.log");
  pointAt(kWidth / 2 - 250, 300);
  xdotool("click 1");
  EXPECT_TRUE(test::waitUntil([&] { return otherPresses() == 3; }, 10000)) << test::readText(home / "other.log");
  EXPECT_FALSE(expanded());
  pointAt(kWidth / 2, 10);

  // Hover opens the panel; leaving it closes it again.
  EXPECT_TRUE(test::waitUntil([&] { return expanded(); }, 10000)) << log();
  pointAt(640, 700);
  EXPECT_TRUE(test::waitUntil([&] { return !expanded(); }, 10000)) << log();
  EXPECT_TRUE(dark(screen().pixel(kWidth / 2, 4)));

  quit();
}

// The global hot key through the desktop's shortcuts portal: the
// application binds the recorded key (Alt+Space by default) as the
// preferred trigger, and each activation opens or closes the panel.
TEST_F(OnWayland, HotKeyGoesThroughTheShortcutsPortal) {
  if (auto missing = test::missingTools({"dbus-daemon"}); !missing.empty()) NIMBAR_SKIP_MISSING_TOOL(missing);
  test::PrivateBus bus;
  ASSERT_FALSE(bus.address().isEmpty());
  test::StandInPortal portal(bus.address());
  ASSERT_TRUE(portal.start());
  startApplication({{"DBUS_SESSION_BUS_ADDRESS", bus.address().toStdString()}});
  ASSERT_TRUE(barShows()) << log();

  ASSERT_TRUE(test::waitUntil([&] { return !portal.bindings().empty(); }, 20000)) << log();
  const auto binding = portal.bindings().front();
  ASSERT_EQ(binding.shortcuts.size(), 1u);
  EXPECT_EQ(binding.shortcuts[0].preferredTrigger, "ALT+space");
  EXPECT_EQ(binding.shortcuts[0].description, "Open or close Zarn Nimbar");

  ASSERT_TRUE(portal.activate(binding.shortcuts[0].name));
  EXPECT_TRUE(test::waitUntil([&] { return expanded(); }, 10000)) << log();
  ASSERT_TRUE(portal.activate(binding.shortcuts[0].name));
  EXPECT_TRUE(test::waitUntil([&] { return !expanded(); }, 10000)) << log();
  EXPECT_EQ(portal.bindings().size(), 1u);  // bound once

  quit();
  // Quitting ends the portal session: the desktop holds no key of ours.
  EXPECT_TRUE(test::waitUntil([&] { return portal.closedSessions() == QStringList{binding.session}; }, 10000));
}

// A key recorded in Settings → Shortcuts, typed on the keyboard weston
// hands to the settings window, is bound through the portal at once: the
// old portal session ends and a new one binds the new key.
TEST_F(OnWayland, ARecordedKeyIsBoundAgainAtOnce) {
  if (auto missing = test::AtspiSession::unavailable(); !missing.empty()) NIMBAR_SKIP_MISSING_TOOL(missing);
  test::AtspiSession atspi;
  ASSERT_TRUE(atspi.ok()) << atspi.lastError();
  auto extra = atspi.environment();
  test::StandInPortal portal(QString::fromStdString(extra.at("DBUS_SESSION_BUS_ADDRESS")));
  ASSERT_TRUE(portal.start());
  test::markReturningUser(home.configHome());
  auto env = session();
  for (auto& [key, value] : extra) env[key] = value;
  app = std::make_unique<test::ChildProcess>(test::binaryDir() / "ZarnNimbar", std::vector<std::string>{"--settings"},
                                             env, home / "app.log");
  ASSERT_TRUE(app->started());
  const auto nimbar = test::AtspiApp::process(app->pid(), "ZarnNimbar");
  ASSERT_TRUE(test::waitUntil([&] { return !portal.bindings().empty(); }, 20000)) << log();
  const QString first = portal.bindings().front().session;

  ASSERT_TRUE(atspi.press(nimbar, "push button", "Shortcuts", 30000)) << atspi.lastError() << log();
  ASSERT_TRUE(atspi.press(nimbar, "push button", "Shortcut", 10000)) << atspi.lastError();
  // The recorder takes the next key the window gets: the user presses the
  // combination until it took.
  pointAt(640, 400);
  ASSERT_TRUE(test::waitUntil(
      [&] {
        test::xdotool(x->display(), "key ctrl+shift+k");
        return portal.bindings().size() >= 2;
      },
      15000))
      << log();
  const auto second = portal.bindings().back();
  ASSERT_EQ(second.shortcuts.size(), 1u);
  EXPECT_EQ(second.shortcuts[0].preferredTrigger, "CTRL+SHIFT+k");
  EXPECT_NE(second.session, first);
  EXPECT_TRUE(test::waitUntil([&] { return portal.closedSessions().contains(first); }, 10000));
  EXPECT_EQ(portal.bindings().size(), 2u);

  quit();
}

using test::commandOutput;

// The panel takes the keyboard where a user types into it, although weston
// hands the keyboard to no window that bypasses its window manager: a click
// into the Git tab's commit message field and the typed message is the
// commit's; Ctrl+N with the pointer on a permission card denies the
// request. The other program, which had the keyboard, gets none of these
// keys; the pointer passing over the panel off the card takes nothing.
TEST_F(OnWayland, ThePanelTakesTheKeyboardWhereAUserTypesIntoIt) {
  if (auto missing = test::AtspiSession::unavailable(); !missing.empty()) NIMBAR_SKIP_MISSING_TOOL(missing);
  if (auto missing = test::missingTools({"git", "python3"}); !missing.empty()) NIMBAR_SKIP_MISSING_TOOL(missing);
  test::AtspiSession atspi;
  ASSERT_TRUE(atspi.ok()) << atspi.lastError();
  const auto git = [&](const std::filesystem::path& repo, const std::string& args) {
    return commandOutput("HOME='" + home.path().string() + "' GIT_CONFIG_NOSYSTEM=1 git -C '" + repo.string() + "' " + args +
               " 2>&1");
  };
  test::writeText(home / ".gitconfig", "[user]\n\tname = Test Person\n\temail = test@example.invalid\n"
                                        "[init]\n\tdefaultBranch = main\n[commit]\n\tgpgsign = false\n");
  const auto repo = home / "project";
  std::filesystem::create_directories(repo);
  git(repo, "init -q -b main");
  test::writeText(repo / "README.md", "hello\n");
  git(repo, "add README.md");
  git(repo, "commit -q -m First");
  test::writeText(repo / "notes.txt", "untracked\n");
  DefaultsStore store(home.configHome() / "zarn-nimbar" / "defaults.json");
  store.set("ZarnNimbar.gitOpenRepos", nlohmann::json::array({repo.string()}));
  NimbarPreferences prefs;
  prefs.agentApprovals = true;
  ASSERT_TRUE(saveNimbarPreferences(store, prefs));
  ASSERT_TRUE(store.flush()) << "on disk before the returning user's mark goes in";
  AgentHooks hooks(home.path());
  ASSERT_FALSE(hooks.install());
  auto extra = atspi.environment();
  extra["GIT_CONFIG_NOSYSTEM"] = "1";
  startApplication(extra);
  const auto nimbar = test::AtspiApp::process(app->pid(), "ZarnNimbar");
  ASSERT_TRUE(barShows()) << log();
  const auto otherKeys = [&] {
    const std::string text = test::readText(home / "other.log");
    std::string typed;
    for (auto at = text.find("key "); at != std::string::npos; at = text.find("key ", at + 1)) typed += text.substr(at + 4, 1);
    return typed;
  };
  // The other program has the keyboard: typed keys reach it.
  pointAt(200, 600);
  xdotool("click 1");
  xdotool("type --delay 30 ab");
  ASSERT_TRUE(test::waitUntil([&] { return otherKeys() == "ab"; }, 10000)) << otherKeys();

  // The bar's Git button opens the panel on the Git tab.
  std::optional<QRect> gitTab;
  ASSERT_TRUE(test::waitUntil(
      [&] {
        for (const auto& node : atspi.names(nimbar))
          if (node.showing && node.role == "push button" && node.name == "Git repositories" && node.extents &&
              node.extents->top() < 40)
            gitTab = node.extents;
        return gitTab.has_value();
      },
      20000))
      << shownNames(atspi, nimbar);
  pointAt(gitTab->center().x(), gitTab->center().y());
  test::waitUntil([] { return false; }, 300);
  xdotool("click 1");
  const auto field = atspi.extents(nimbar, "text", "Commit Message", 15000);
  ASSERT_TRUE(field) << atspi.lastError() << shownNames(atspi, nimbar);
  pointAt(field->center().x(), field->center().y());
  test::waitUntil([] { return false; }, 300);
  xdotool("click 1");
  ASSERT_TRUE(atspi.waitForFocus(nimbar, "Commit Message"))
      << "the message field never took the keyboard; the other program got: " << otherKeys();
  xdotool("type --delay 30 \"Add the notes\"");
  // Commit takes a press once the field holds a message.
  ASSERT_TRUE(test::waitUntil([&] { return atspi.press(nimbar, "push button", "Commit", "Ctrl+Return", 1000); }, 10000))
      << "the typed message never reached the field; the other program got: " << otherKeys();
  ASSERT_TRUE(atspi.press(nimbar, "push button", "Always", 10000)) << atspi.lastError();
  EXPECT_TRUE(test::waitUntil([&] { return git(repo, "log -1 --format=%s") == "Add the notes"; }, 15000))
      << "the message typed into the field: " << git(repo, "log -1") << "\nthe other program got: " << otherKeys();
  EXPECT_TRUE(test::waitUntil(
      [&] {
        const auto nodes = atspi.names(nimbar);
        return std::none_of(nodes.begin(), nodes.end(), [](const auto& node) { return node.showing && node.name == "notes.txt"; });
      },
      10000))
      << "the committed file still shows as a change" << shownNames(atspi, nimbar);
  saveRender("wayland-commit-message-typed.png");
  EXPECT_EQ(otherKeys(), "ab") << "keys meant for the field landed in the other program";
  pointAt(640, 700);
  EXPECT_TRUE(test::waitUntil([&] { return !expanded(); }, 10000)) << log();

  // A permission card, the pointer on it: Ctrl+N denies the request.
  test::WaitingHook hook(home.path(), {{"session_id", "s-wayland"},
                                       {"hook_event_name", "PermissionRequest"},
                                       {"cwd", home.path().string()},
                                       {"tool_name", "Bash"},
                                       {"tool_input", {{"command", "ls -la"}}}});
  std::optional<QRect> deny;
  ASSERT_TRUE(test::waitUntil(
      [&] {
        for (const auto& node : atspi.names(nimbar))
          if (node.showing && node.role == "push button" && node.name == "Deny" && node.extents) deny = node.extents;
        return deny.has_value();
      },
      20000))
      << log() << shownNames(atspi, nimbar);
  // The pointer merely passing over the panel, off the card, takes no
  // keyboard: typed keys still reach the other program.
  pointAt(deny->center().x(), 20);
  test::waitUntil([] { return false; }, 1500);  // time for the compositor to hand the keyboard over
  xdotool("type c");
  EXPECT_TRUE(test::waitUntil([&] { return otherKeys() == "abc"; }, 10000)) << otherKeys();
  pointAt(deny->center().x(), deny->top() - 30);
  test::waitUntil([] { return false; }, 500);
  xdotool("key ctrl+n");
  std::optional<std::string> answer;
  EXPECT_TRUE(test::waitUntil([&] { return (answer = hook.output()).has_value(); }, 15000))
      << "Ctrl+N did not answer; the other program got: " << otherKeys();
  if (answer) {
    EXPECT_NE(answer->find("\"behavior\":\"deny\""), std::string::npos) << *answer;
  }
  EXPECT_EQ(otherKeys(), "abc") << "keys meant for the panel landed in the other program";

  pointAt(640, 700);
  EXPECT_TRUE(test::waitUntil([&] { return !expanded(); }, 10000)) << log();
  quit();
}

// A new user's first run on a Wayland session: the tour's backdrop covers
// the screen, its card lies over it where the application put it, a click
// on the card's button goes on, and the demo panel hangs from the top
// centre.
TEST_F(OnWayland, TheFirstRunsWindowsLieWhereTheTourPutsThem) {
  if (auto missing = test::AtspiSession::unavailable(); !missing.empty()) NIMBAR_SKIP_MISSING_TOOL(missing);
  test::AtspiSession atspi;
  ASSERT_TRUE(atspi.ok()) << atspi.lastError();
  auto env = session();
  for (auto& [key, value] : atspi.environment()) env[key] = value;
  app = std::make_unique<test::ChildProcess>(test::binaryDir() / "ZarnNimbar", std::vector<std::string>{}, env,
                                             home / "app.log");
  ASSERT_TRUE(app->started());
  const auto nimbar = test::AtspiApp::process(app->pid(), "ZarnNimbar");
  const QRect whole(0, 0, kWidth, kHeight);
  ASSERT_TRUE(test::waitUntil(
      [&] { return !app->running() || test::shownWindowPlace(weston->xwaylandDisplay(), "Meet Zarn Nimbar") == whole; },
      30000))
      << log();
  const auto button = atspi.extents(nimbar, "push button", "Get started", 20000);
  ASSERT_TRUE(button) << atspi.lastError() << shownNames(atspi, nimbar);
  // The white button shows, the pointer still: the card is over the dark
  // backdrop.
  ASSERT_TRUE(test::waitUntil(
      [&] {
        const QImage shot = screen();
        return !shot.isNull() && qGray(shot.pixel(button->center())) > 200 && dark(shot.pixel(kWidth / 2, kHeight - 20));
      },
      15000))
      << log();
  // As a hand does, the pointer reaches the button before it presses: weston
  // gives the card the pointer on the move, not with the press itself.
  pointAt(button->center().x(), button->center().y());
  test::waitUntil([] { return false; }, 300);
  xdotool("click 1");
  EXPECT_TRUE(atspi.waitFor(nimbar, "push button", "Skip demo", 15000))
      << atspi.lastError() << shownNames(atspi, nimbar) << "\nthe other program's log:\n"
      << test::readText(home / "other.log");
  std::optional<QRect> demo;
  EXPECT_TRUE(test::waitUntil(
      [&] { return (demo = test::shownWindowPlace(weston->xwaylandDisplay(), "Zarn Nimbar demo — Zarn Nimbar")).has_value(); },
                               15000))
      << log();
  if (demo) {
    EXPECT_EQ(demo->top(), 0);
    EXPECT_NEAR(demo->center().x() + 0.5, kWidth / 2.0, 1.0);
  }
  saveRender("wayland-first-run-demo.png");

  quit();
}

// Without Xwayland Qt runs on Wayland itself, where the compositor places
// every window: the application says so in its log and on the panel rather
// than leave the panel silently somewhere else.
TEST_F(OnWayland, WithoutXwaylandThePanelSaysItCannotHangAtTheTop) {
  if (auto missing = test::AtspiSession::unavailable(); !missing.empty()) NIMBAR_SKIP_MISSING_TOOL(missing);
  test::AtspiSession atspi;
  ASSERT_TRUE(atspi.ok()) << atspi.lastError();
  auto extra = atspi.environment();
  test::StandInPortal portal(QString::fromStdString(extra.at("DBUS_SESSION_BUS_ADDRESS")));
  ASSERT_TRUE(portal.start());
  startApplication(extra, /*xwayland=*/false);
  const auto nimbar = test::AtspiApp::process(app->pid(), "ZarnNimbar");
  ASSERT_TRUE(test::waitUntil(
      [&] { return !app->running() || test::readText(home / "app.log").find("the panel cannot hang") != std::string::npos; },
      30000))
      << log();
  ASSERT_TRUE(app->running()) << log();
  EXPECT_EQ(test::shownWindowPlace(weston->xwaylandDisplay(), "Zarn Nimbar"), std::nullopt);

  // The panel opened by its hot key (the portal needs no X11) shows the
  // message line.
  ASSERT_TRUE(test::waitUntil([&] { return !portal.bindings().empty(); }, 20000)) << log();
  ASSERT_TRUE(portal.activate(portal.bindings().front().shortcuts.at(0).name));
  const std::string message = "On Wayland the panel needs Xwayland to sit at the top centre of the screen";
  EXPECT_TRUE(test::waitUntil(
      [&] {
        for (const auto& node : atspi.names(nimbar))
          if (node.showing && node.name == message) return true;
        return false;
      },
      15000))
      << atspi.lastError() << shownNames(atspi, nimbar);
  saveRender("wayland-without-xwayland.png");

  quit();
}

}  // namespace
}  // namespace nimbar
