// A new user on a private X server and session bus: the real application
// opens its first-run tour by itself, keys go through xdotool, the connect
// step installs the real hooks, and the installed Claude Code hook turns
// the first-session card into the session's row.
#include "agents/hub/agent_store.h"
#include "atspi_session.h"
#include "child_process.h"
#include "core/defaults_store.h"
#include "core/paths.h"
#include "temp_home.h"
#include "x11_windows.h"
#include "xvfb_server.h"
#include "required_tools.h"

#include <QImage>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sys/stat.h>

namespace nimbar {
namespace {

using json = nlohmann::json;

const char* kFinished = "ZarnNimbar.onboarding.v1.finished";
const char* kProgress = "ZarnNimbar.onboarding.v2.step";
const char* kTitle = "Meet Zarn Nimbar";
const char* kPrompt = "Write the release notes";
// The window system adds the application's name to a title; the backdrop
// has no title of its own, so it shows the name alone (as the real panel).
const char* kDemoTitle = "Zarn Nimbar demo — Zarn Nimbar";
const char* kBackdropTitle = "Zarn Nimbar";

bool xdotool(const std::string& display, const std::string& args) {
  return std::system(("DISPLAY=" + display + " xdotool " + args + " >/dev/null 2>&1").c_str()) == 0;
}

bool tourShows(const std::string& display) { return xdotool(display, std::string("search --name '") + kTitle + "'"); }

// A home with three agent tools, Claude Code with a hook of the user's own.
json userHooks() {
  return {{"hooks",
           {{"Stop", json::array({{{"matcher", ""}, {"hooks", json::array({{{"type", "command"}, {"command", "echo mine"}}})}}})}}},
          {"theme", "dark"}};
}

void writeTools(const std::filesystem::path& home) {
  std::filesystem::create_directories(home / ".claude");
  std::filesystem::create_directories(home / ".codex");
  std::filesystem::create_directories(home / ".gemini");
  std::ofstream(home / ".claude" / "settings.json") << userHooks().dump(2);
}

std::optional<json> stored(const std::filesystem::path& configHome, const char* key) {
  DefaultsStore store(configHome / "zarn-nimbar" / "defaults.json");
  return store.value(key);
}

bool atStep(const std::filesystem::path& configHome, int step) {
  auto v = stored(configHome, kProgress);
  return v && v->is_number_integer() && v->get<int>() == step;
}

// The command the installer put into Claude Code's settings for an event.
std::string hookCommand(const std::filesystem::path& home, const std::string& event) {
  const json settings = json::parse(test::readText(home / ".claude" / "settings.json"), nullptr, false);
  if (!settings.contains("hooks") || !settings["hooks"].contains(event)) return {};
  for (const auto& group : settings["hooks"][event])
    for (const auto& hook : group.value("hooks", json::array()))
      if (hook.value("command", "").find("zarn-nimbar-hook") != std::string::npos) return hook["command"];
  return {};
}

int runHook(const std::filesystem::path& home, const std::string& command, const json& payload) {
  const auto input = home / "payload.json";
  const auto script = home / "hook.sh";
  std::ofstream(input) << payload.dump();
  std::ofstream(script) << command << "\n";
  const std::string line = "cd '" + home.string() + "' && HOME='" + home.string() + "' /bin/sh '" + script.string() +
                           "' < '" + input.string() + "' >/dev/null 2>&1";
  return std::system(line.c_str());
}

class FirstRun : public ::testing::Test {
 protected:
  // What runs on the display besides the X server.
  virtual test::Desktop desktop() const { return test::Desktop::bare; }

  void SetUp() override {
    if (auto missing = test::XvfbServer::unavailable(desktop()); !missing.empty()) NIMBAR_SKIP_MISSING_TOOL(missing);
    x = std::make_unique<test::XvfbServer>("1280x800x24", desktop());
    if (!x->ok()) NIMBAR_SKIP_MISSING_TOOL("Xvfb not available");
    if (auto missing = test::missingTools({"xdotool"}); !missing.empty()) NIMBAR_SKIP_MISSING_TOOL(missing);
    if (auto missing = test::AtspiSession::unavailable(); !missing.empty()) NIMBAR_SKIP_MISSING_TOOL(missing);
    atspi = std::make_unique<test::AtspiSession>();
    ASSERT_TRUE(atspi->ok()) << atspi->lastError();
    writeTools(home.path());
  }

  void start() {
    auto env = test::environmentWith(atspi->environment());
    for (const auto& [key, value] : std::map<std::string, std::string>{{"HOME", home.path().string()},
                                                                       {"XDG_CONFIG_HOME", home.configHome().string()},
                                                                       {"DISPLAY", x->display()},
                                                                       {"QT_QPA_PLATFORM", "xcb"},
                                                                       {"LANGUAGE", "en"},
                                                                       {"LANG", "en_US.UTF-8"}})
      env.insert_or_assign(key, value);
    app = std::make_unique<test::ChildProcess>(test::binaryDir() / "ZarnNimbar", std::vector<std::string>{}, env,
                                               home / "app.log");
    ASSERT_TRUE(app->started());
    nimbar = std::make_unique<test::AtspiApp>(test::AtspiApp::process(app->pid(), "ZarnNimbar"));
  }

  void stop() {
    app->signal(SIGTERM);
    EXPECT_EQ(app->wait(), 0) << log();
  }

  // A start on a busy machine takes its time twice over: for the tour's
  // window, and then for its first control on the accessibility bus (the
  // application joins the bus, the driver starts and walks the whole tree;
  // measured at 7 s beside busy loops on every core, against half a second
  // on a quiet machine). Each gets as long as a start.
  static constexpr int kStartMs = 30000;
  bool tourOpens() { return test::waitUntil([&] { return tourShows(x->display()) || !app->running(); }, kStartMs); }
  bool firstControl(const std::string& role, const std::string& name) {
    return atspi->waitFor(*nimbar, role, name, kStartMs);
  }

  bool key(const std::string& name) { return xdotool(x->display(), "key " + name); }
  // Where the keys go and where the tour stands, for a failure message.
  std::string whereKeysGo() {
    const auto step = stored(home.configHome(), kProgress);
    return "focus: '" + test::activeWindowTitle(x->display()) + "', step " + (step ? step->dump() : "none") +
           ", Connect 3 " + (atspi->waitFor(*nimbar, "push button", "Connect 3", 1) ? "showing" : "gone") + "\n" + log();
  }
  std::string log() { return test::readText(home / "app.log") + (x ? x->desktopLog() : std::string()); }

  test::TempHome home;
  std::unique_ptr<test::XvfbServer> x;
  std::unique_ptr<test::AtspiSession> atspi;
  std::unique_ptr<test::ChildProcess> app;
  std::unique_ptr<test::AtspiApp> nimbar;
};

TEST_F(FirstRun, ConnectsTheToolsAndMeetsTheFirstSession) {
  start();
  ASSERT_TRUE(tourOpens()) << log();
  ASSERT_TRUE(app->running()) << log();
  ASSERT_TRUE(firstControl("push button", "Get started")) << atspi->lastError();

  // Return starts the tour; Escape skips the demo.
  ASSERT_TRUE(key("Return"));
  ASSERT_TRUE(test::waitUntil([&] { return atStep(home.configHome(), 1); }, 10000));
  ASSERT_TRUE(key("Escape"));
  ASSERT_TRUE(test::waitUntil([&] { return atStep(home.configHome(), 2); }, 10000));
  for (const char* name : {"Claude Code", "Codex", "Gemini CLI", "Connect 3"})
    EXPECT_TRUE(atspi->waitFor(*nimbar, std::string(name).starts_with("Connect") ? "push button" : "check box", name))
        << name << ": " << atspi->lastError();

  // Return installs the hooks of the three tools.
  ASSERT_TRUE(key("Return"));
  std::string sessionStart;
  ASSERT_TRUE(test::waitUntil([&] { return !(sessionStart = hookCommand(home.path(), "SessionStart")).empty(); }, 60000))
      << whereKeysGo();
  const json settings = json::parse(test::readText(home / ".claude" / "settings.json"));
  EXPECT_EQ(settings["theme"], "dark");
  EXPECT_NE(settings.dump().find("echo mine"), std::string::npos) << "the user's own hook is kept";
  struct stat script {};
  ASSERT_EQ(::stat((home / ".zarn-nimbar" / "bin" / "zarn-nimbar-hook").c_str(), &script), 0);
  EXPECT_TRUE(script.st_mode & S_IXUSR);
  EXPECT_TRUE(test::waitUntil([&] { return std::filesystem::exists(agentSocketPath(home.path())); }, 10000));

  // Return moves on; X11 grants access already, so the first-session card follows.
  ASSERT_TRUE(atspi->waitFor(*nimbar, "push button", "Continue", 20000)) << atspi->lastError();
  ASSERT_TRUE(key("Return"));
  ASSERT_TRUE(test::waitUntil([&] { return atStep(home.configHome(), 4); }, 10000)) << log();

  // The installed hook reports a session; the card turns into its row and
  // the panel opens on the agents tab.
  const std::string submit = hookCommand(home.path(), "UserPromptSubmit");
  ASSERT_FALSE(submit.empty());
  const json base = {{"session_id", "s-first"}, {"cwd", home.path().string()}};
  json opened = base;
  opened["hook_event_name"] = "SessionStart";
  opened["source"] = "startup";
  EXPECT_EQ(runHook(home.path(), sessionStart, opened), 0);
  json prompt = base;
  prompt["hook_event_name"] = "UserPromptSubmit";
  prompt["prompt"] = kPrompt;
  EXPECT_EQ(runHook(home.path(), submit, prompt), 0);
  EXPECT_TRUE(test::waitUntil(
      [&] {
        for (const auto& node : atspi->names(*nimbar))
          if (node.showing && node.name.find(kPrompt) != std::string::npos) return true;
        return false;
      },
      20000))
      << log();

  // Return finishes: the windows go, the flag is stored, the progress key goes.
  ASSERT_TRUE(key("Return"));
  ASSERT_TRUE(test::waitUntil([&] { return !tourShows(x->display()); }, 10000));
  EXPECT_TRUE(test::waitUntil([&] { return stored(home.configHome(), kFinished) == json(true); }, 5000));
  EXPECT_TRUE(test::waitUntil(
      [&] {
        for (const auto& node : atspi->names(*nimbar))
          if (node.showing && node.name.find(kPrompt) != std::string::npos) return false;
        return true;
      },
      10000))
      << "the panel collapses after the tour";
  EXPECT_FALSE(stored(home.configHome(), kProgress).has_value());
  stop();

  // A second start shows no tour.
  start();
  ASSERT_TRUE(test::waitUntil([&] { return std::filesystem::exists(agentSocketPath(home.path())) || !app->running(); },
                              kStartMs));
  ASSERT_TRUE(app->running()) << log();
  EXPECT_FALSE(tourShows(x->display()));
  EXPECT_FALSE(stored(home.configHome(), kProgress).has_value());
  stop();
}

TEST_F(FirstRun, QuittingOnConnectReopensThere) {
  start();
  ASSERT_TRUE(tourOpens()) << log();
  ASSERT_TRUE(firstControl("push button", "Get started")) << atspi->lastError();
  ASSERT_TRUE(key("Return"));
  ASSERT_TRUE(test::waitUntil([&] { return atStep(home.configHome(), 1); }, 10000));
  // A screen reader's press on "Skip demo" while the demo plays lands: the
  // card's controls are not rebuilt under it.
  ASSERT_TRUE(atspi->press(*nimbar, "push button", "Skip demo", 10000)) << atspi->lastError();
  ASSERT_TRUE(test::waitUntil([&] { return atStep(home.configHome(), 2); }, 3000)) << log();
  stop();

  start();
  ASSERT_TRUE(tourOpens()) << log();
  EXPECT_TRUE(firstControl("push button", "Connect 3")) << atspi->lastError() << "\n" << log();
  EXPECT_TRUE(atStep(home.configHome(), 2));
  stop();
}

// The first-run tour on a bare X server and under a window manager with a
// compositor: through the demo's four scenes the demo panel shows over the
// full-screen backdrop and under the card, and the real panel too once the
// tour shows it.
class FirstRunOnDesktop : public FirstRun, public ::testing::WithParamInterface<test::Desktop> {
 protected:
  test::Desktop desktop() const override { return GetParam(); }

  // Bottom to top as the window manager stacks them, else as the screen does.
  std::vector<std::string> stacking() {
    return GetParam() == test::Desktop::bare ? test::screenStacking(x->display()) : test::clientStacking(x->display());
  }
  static std::string listed(const std::vector<std::string>& titles) {
    std::string out;
    for (const auto& t : titles) out += "[" + t + "] ";
    return out;
  }
  bool showsText(const std::string& text) {
    for (const auto& node : atspi->names(*nimbar))
      if (node.showing && node.name == text) return true;
    return false;
  }
  // What shows on the bus, for failure messages.
  std::string showingNames() {
    std::string out;
    for (const auto& node : atspi->names(*nimbar))
      if (node.showing && !node.name.empty()) out += "[" + node.role + ": " + node.name + "] ";
    return out;
  }
};

// Pixels of the demo panel's black body in the top centre (beside its rows
// and cards), where the backdrop's night sky is never quite black.
int bodyPixels(const QImage& shot) {
  int count = 0;
  for (int y = 30; y < 500; y += 2)
    for (int x = 640 - 300; x < 640 + 300; x += 2) count += (shot.pixel(x, y) & 0xFFFFFF) == 0;
  return count;
}

TEST_P(FirstRunOnDesktop, DemoPanelShowsAboveTheBackdrop) {
  if (auto missing = test::missingTools({"import"}); !missing.empty()) NIMBAR_SKIP_MISSING_TOOL(missing);
  const std::string name = test::desktopName(GetParam());
  const auto renders = test::binaryDir().parent_path() / "renders" / "onboarding";
  std::filesystem::create_directories(renders);
  start();
  ASSERT_TRUE(tourOpens()) << log();
  ASSERT_TRUE(firstControl("push button", "Get started")) << atspi->lastError();
  ASSERT_TRUE(key("Return"));
  ASSERT_TRUE(test::waitUntil([&] { return atStep(home.configHome(), 1); }, 10000));
  // The pointer rests on the demo panel, so no scene moves on by itself.
  ASSERT_TRUE(xdotool(x->display(), "mousemove 640 120"));

  // Every scene: backdrop, demo panel, card from bottom to top, and the demo
  // panel's body on the screen. "Next" moves on; on the last scene it says
  // "Connect my agents".
  const char* titles[] = {"Every AI session, in one nimbar", "Answer right from the nimbar",
                          "See the change, then decide", "Know when it's done, jump right back"};
  for (int scene = 0; scene < 4; ++scene) {
    SCOPED_TRACE(titles[scene]);
    ASSERT_TRUE(test::waitUntil([&] { return showsText(titles[scene]); }, 15000)) << showingNames() << atspi->lastError() << log();
    std::vector<std::string> order;
    EXPECT_TRUE(test::waitUntil(
        [&] {
          order = stacking();
          const int backdrop = test::stackedAt(order, kBackdropTitle), demo = test::stackedAt(order, kDemoTitle),
                    card = test::stackedAt(order, kTitle);
          return backdrop >= 0 && backdrop < demo && demo < card;
        },
        5000))
        << listed(order);
    QImage shot;
    EXPECT_TRUE(test::waitUntil(
        [&] {
          shot = test::screenshot(x->display(), home / "screen.png");
          return !shot.isNull() && bodyPixels(shot) > 3000;
        },
        5000))
        << "the demo panel's body is not on screen: " << (shot.isNull() ? 0 : bodyPixels(shot));
    shot.save(QString::fromStdString(
        (renders / ("first-run-" + name + "-scene-" + std::to_string(scene + 1) + ".png")).string()));
    ASSERT_TRUE(atspi->press(*nimbar, "push button", scene < 3 ? "Next" : "Connect my agents"))
        << atspi->lastError();
  }

  // On the connect step the real panel shows, above the backdrop and under
  // the card.
  ASSERT_TRUE(test::waitUntil([&] { return atStep(home.configHome(), 2); }, 10000));
  std::vector<std::string> order;
  ASSERT_TRUE(atspi->waitFor(*nimbar, "push button", "Connect 3", 15000)) << atspi->lastError();
  // The backdrop and the real panel (both show the application's name) lie
  // under the card.
  EXPECT_TRUE(test::waitUntil(
      [&] {
        order = test::screenStacking(x->display());
        const int card = test::stackedAt(order, kTitle);
        const auto named = std::count(order.begin(), order.begin() + std::max(card, 0), std::string(kBackdropTitle));
        return card > 0 && named == 2 && test::stackedAt(order, kDemoTitle) < 0;
      },
      10000))
      << listed(order);
  const QImage shot = test::screenshot(x->display(), home / "screen.png");
  shot.save(QString::fromStdString((renders / ("first-run-" + name + "-connect.png")).string()));
  stop();
}

INSTANTIATE_TEST_SUITE_P(Desktops, FirstRunOnDesktop,
                         ::testing::Values(test::Desktop::bare, test::Desktop::compositing),
                         [](const auto& param) { return std::string(test::desktopName(param.param)); });

}  // namespace
}  // namespace nimbar
