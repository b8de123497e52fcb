// The settings' actions and the jump key in the real application on a
// private X server, pressed as a screen reader presses them, on a temporary
// home: each reaches its work in the running program, not only in a test's
// own wiring.
#include "agents/hooks/agent_hooks.h"
#include "agents/hub/agent_store.h"
#include "agents/terminal/agent_tmux.h"
#include "agents/usage/usage_book.h"
#include "atspi_session.h"
#include "child_process.h"
#include "companion/fenwa/fenwa_identity.h"
#include "core/defaults_store.h"
#include "core/paths.h"
#include "core/preferences_storage.h"
#include "temp_home.h"
#include "xvfb_server.h"
#include "required_tools.h"

#include <QImage>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <ctime>

#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

namespace nimbar {
namespace {

using test::screenshot;
using test::xdotool;

bool expanded(const QImage& shot) { return !shot.isNull() && qGray(shot.pixel(640 - 250, 60)) < 40; }

// Why this machine cannot run the on-screen tests, or "".
std::string onScreenMissing(std::initializer_list<const char*> tools) {
  if (auto missing = test::missingTools(tools); !missing.empty()) return missing;
  return test::AtspiSession::unavailable();
}

// The real application on a private X server and accessibility bus, on a
// temporary home.
struct OnScreen {
  test::XvfbServer x{"1280x800x24"};
  test::AtspiSession atspi;
  test::TempHome home;
  std::map<std::string, std::string> base;
  std::unique_ptr<test::ChildProcess> app;

  void installHooks() const {
    AgentHooks hooks(home.path());
    EXPECT_FALSE(hooks.install());
    EXPECT_TRUE(hooks.installed());
  }
  test::AtspiApp start(const std::vector<std::string>& args) {
    base = atspi.environment();
    for (const auto& [key, value] : extraEnvironment) base[key] = value;
    const auto env = test::onScreenEnvironment(base, home.path(), home.configHome(), x.display());
    app = std::make_unique<test::ChildProcess>(test::binaryDir() / "ZarnNimbar", args, env, home / "app.log");
    return test::AtspiApp::process(app->pid(), "ZarnNimbar");
  }
  std::string log() const { return test::readText(home / "app.log"); }
  DefaultsStore defaults() const { return DefaultsStore(home.configHome() / "zarn-nimbar" / "defaults.json"); }
  NimbarPreferences preferences() const {
    auto store = defaults();
    return loadNimbarPreferences(store).value_or(NimbarPreferences());
  }
  // Waits until the application listens for its agents (the saved sessions
  // are loaded by then).
  bool listening() {
    return test::waitUntil([&] { return !app->running() || std::filesystem::exists(agentSocketPath(home.path())); },
                           30000) &&
           app->running();
  }
  // Opens a page of the settings window from its sidebar.
  bool openPage(const test::AtspiApp& nimbar, const std::string& page) {
    return atspi.press(nimbar, "push button", page, 30000);
  }
  // Opens the panel with its hot key, unless it is open.
  bool openPanel() {
    const auto file = home / "screen.png";
    if (expanded(screenshot(x.display(), file))) return true;
    return xdotool(x.display(), "key alt+space") &&
           test::waitUntil([&] { return expanded(screenshot(x.display(), file)); }, 10000);
  }
  // The first showing node whose name holds `part`.
  std::optional<test::AtspiNode> showing(const test::AtspiApp& nimbar, const std::string& part) {
    for (const auto& node : atspi.names(nimbar))
      if (node.showing && node.name.find(part) != std::string::npos) return node;
    return std::nullopt;
  }
  std::map<std::string, std::string> extraEnvironment;
};

TEST(WiredOnScreen, ImportOnTheSoundPageOpensTheFileChooser) {
  if (auto missing = onScreenMissing({"Xvfb"}); !missing.empty()) NIMBAR_SKIP_MISSING_TOOL(missing);
  OnScreen s;
  ASSERT_TRUE(s.x.ok() && s.atspi.ok()) << s.atspi.lastError();
  const auto nimbar = s.start({"--settings"});
  ASSERT_TRUE(s.app->started());
  ASSERT_TRUE(s.openPage(nimbar, "Sound")) << s.atspi.lastError() << s.log();
  ASSERT_TRUE(s.atspi.press(nimbar, "push button", "Import Sound Pack…", 10000)) << s.atspi.lastError();
  // A title short enough for the frame, and the long message as a line inside.
  const std::string message = "Choose a sound pack folder (files named attention, question, done, failed, danger, start)";
  EXPECT_TRUE(test::waitUntil([&] {
    bool dialog = false, line = false;
    for (const auto& node : s.atspi.names(nimbar)) {
      dialog |= node.showing && node.name == "Import Sound Pack" && (node.role == "dialog" || node.role == "file chooser");
      line |= node.showing && node.name == message;
    }
    return dialog && line;
  }, 15000)) << s.log();
  // The chooser answers its own Cancel.
  EXPECT_TRUE(s.atspi.press(nimbar, "push button", "Cancel", 10000)) << s.atspi.lastError();
}

// A stand-in `codex` on PATH: the app server of the Codex test, run in the
// home, logging what it is asked.
void writeFakeCodex(const test::TempHome& home) {
  const auto server = std::filesystem::path(NIMBAR_SOURCE_DIR) / "tests/agents/hooks/fake_codex_app_server.py";
  const auto bin = home / "bin";
  std::filesystem::create_directories(bin);
  test::writeText(bin / "codex", "#!/bin/sh\ncd \"$HOME\" && exec python3 '" + server.string() + "'\n");
  std::filesystem::permissions(bin / "codex", std::filesystem::perms::owner_all);
  // Our hooks, untrusted at first and trusted once the trust is written.
  AgentHooks hooks(home.path());
  auto listed = [&](const std::string& status) {
    nlohmann::json list = nlohmann::json::array();
    const auto keys = hooks.codexHookKeys();
    for (size_t i = 0; i < keys.size(); ++i)
      list.push_back({{"command", *hooks.codexCommands().begin()},
                      {"key", keys[i].key},
                      {"trustStatus", status},
                      {"currentHash", "sha256:" + std::to_string(i)}});
    return list;
  };
  test::writeText(home / "scenario.json", nlohmann::json{{"lists", {listed("untrusted"), listed("trusted")}}}.dump());
}

TEST(WiredOnScreen, TrustOnTheIntegrationsPageRunsTheCodexTrustJob) {
  if (auto missing = onScreenMissing({"Xvfb", "python3"}); !missing.empty()) NIMBAR_SKIP_MISSING_TOOL(missing);
  OnScreen s;
  ASSERT_TRUE(s.x.ok() && s.atspi.ok()) << s.atspi.lastError();
  std::filesystem::create_directories(s.home / ".codex");
  s.installHooks();
  ASSERT_TRUE(AgentHooks(s.home.path()).codexTrustPending());
  writeFakeCodex(s.home);
  s.extraEnvironment["PATH"] = (s.home / "bin").string() + ":" + std::getenv("PATH");

  const auto nimbar = s.start({"--settings"});
  ASSERT_TRUE(s.app->started());
  ASSERT_TRUE(s.openPage(nimbar, "Integrations")) << s.atspi.lastError() << s.log();
  ASSERT_TRUE(s.atspi.press(nimbar, "push button", "Trust Hooks", 15000)) << s.atspi.lastError() << s.log();
  // The trust job writes the trust through Codex; only it asks for that.
  EXPECT_TRUE(test::waitUntil([&] {
    return test::readText(s.home / "requests.jsonl").find("config/batchWrite") != std::string::npos;
  }, 20000)) << test::readText(s.home / "requests.jsonl") << s.log();
  EXPECT_TRUE(test::waitUntil([&] { return !AgentHooks(s.home.path()).codexTrustPending(); }, 20000));
}

// The companion app as the desktop lists it: a desktop entry naming its
// program in a folder with a version file.
void installCompanion(const test::TempHome& home) {
  const auto folder = home / "Apps" / "Fenwa";
  test::writeText(folder / "Fenwa", "#!/bin/sh\nexit 0\n");
  std::filesystem::permissions(folder / "Fenwa", std::filesystem::perms::owner_all);
  test::writeText(folder / "version", "1.0\n");
  test::writeText(home / ".local/share/applications" / (fenwaBundle() + ".desktop"),
                  "[Desktop Entry]\nType=Application\nName=Fenwa\nExec=\"" + (folder / "Fenwa").string() +
                      "\" %U\nTerminal=false\n");
}

TEST(WiredOnScreen, WriteOneNowOnTheCompanionPageWritesTodaysSummary) {
  if (auto missing = onScreenMissing({"Xvfb"}); !missing.empty()) NIMBAR_SKIP_MISSING_TOOL(missing);
  OnScreen s;
  ASSERT_TRUE(s.x.ok() && s.atspi.ok()) << s.atspi.lastError();
  installCompanion(s.home);
  s.extraEnvironment["XDG_DATA_HOME"] = (s.home / ".local/share").string();
  // Ten minutes of agent work booked today.
  const auto now = static_cast<AgentDate>(std::time(nullptr));
  const auto today = AgentUsageBook::key(now);
  const auto file = agentUsageBookURL(s.home.path());
  AgentUsageBook book;
  auto& day = book.days[today];
  day.seconds = 600;
  day.sessions = {"s-work"};
  day.entries = std::map<std::string, AgentDayEntry>{{"s-work", {"Summary work", 600, now - 900, {}, {}}}};
  saveAgentUsageBook(book, file);
  ASSERT_FALSE(loadAgentUsageBook(file)->days[today].summarized);

  const auto nimbar = s.start({"--settings"});
  ASSERT_TRUE(s.app->started());
  ASSERT_TRUE(s.openPage(nimbar, "Fenwa")) << s.atspi.lastError() << s.log();
  ASSERT_TRUE(s.atspi.press(nimbar, "push button", "Write One Now", 15000)) << s.atspi.lastError() << s.log();
  EXPECT_TRUE(test::waitUntil([&] { return loadAgentUsageBook(file)->days[today].summarized; }, 15000))
      << test::readText(file) << s.log();
}

// A saved session of a Claude agent in `cwd`, on a tmux pane's terminal when
// `tty` is given.
void writeSession(const std::filesystem::path& home, const std::string& id, const std::string& prompt,
                  const std::filesystem::path& cwd, const std::string& tty = {}) {
  const auto now = static_cast<AgentDate>(std::time(nullptr));
  auto table = loadAgentSessions(agentSessionsURL(home), now, 0, [](const std::string&) { return true; }).value();
  auto s = agentNewSession(id, "claude", cwd.string(), AgentStatus::ready, now - 30, now);
  s.prompt = prompt;
  if (!tty.empty()) {
    s.tty = tty;
    s.terminal = "tmux";
  }
  table[s.id] = s;
  saveAgentSessions(table, agentSessionsURL(home));
}

TEST(WiredOnScreen, RestoreAllShowsTheHiddenSessionAgain) {
  if (auto missing = onScreenMissing({"Xvfb", "import", "xdotool"}); !missing.empty()) NIMBAR_SKIP_MISSING_TOOL(missing);
  OnScreen s;
  ASSERT_TRUE(s.x.ok() && s.atspi.ok()) << s.atspi.lastError();
  s.installHooks();
  const auto hidden = s.home / "hidden-work";
  std::filesystem::create_directories(hidden);
  writeSession(s.home.path(), "s-hidden", "Hidden work in progress", hidden);
  writeSession(s.home.path(), "s-shown", "Shown work in progress", s.home.path());
  // One folder rule and one prompt rule; only the folder rule hides a
  // session.
  {
    auto store = s.defaults();
    auto prefs = s.preferences();
    prefs.agentHiddenDirs = hidden.string();
    prefs.agentHiddenPrompts = "Nothing starts like this";
    ASSERT_TRUE(saveNimbarPreferences(store, prefs));
  }

  const auto nimbar = s.start({"--settings"});
  ASSERT_TRUE(s.app->started());
  ASSERT_TRUE(s.listening()) << s.log();
  ASSERT_TRUE(xdotool(s.x.display(), "key alt+space"));
  ASSERT_TRUE(test::waitUntil([&] { return s.showing(nimbar, "Shown work in progress").has_value(); }, 15000))
      << s.log();
  EXPECT_FALSE(s.showing(nimbar, "Hidden work in progress"));

  ASSERT_TRUE(s.openPage(nimbar, "Notifications")) << s.atspi.lastError();
  ASSERT_TRUE(s.atspi.press(nimbar, "push button", "Restore All", 10000)) << s.atspi.lastError();
  EXPECT_TRUE(test::waitUntil([&] {
    const auto prefs = s.preferences();
    return prefs.agentHiddenDirs.empty() && prefs.agentHiddenPrompts.empty();
  }, 10000)) << "stored rules: " << s.preferences().agentHiddenDirs << " / " << s.preferences().agentHiddenPrompts;
  EXPECT_TRUE(test::waitUntil([&] { return s.showing(nimbar, "Hidden work in progress").has_value(); }, 15000))
      << s.log();
  EXPECT_TRUE(s.showing(nimbar, "Shown work in progress"));
}

// A tmux client attached in a pseudo-terminal, showing `session`.
struct TmuxClient {
  pid_t pid = -1;
  explicit TmuxClient(const std::string& session) {
    int master = -1;
    pid = ::forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
      ::execlp("tmux", "tmux", "attach-session", "-t", session.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
  }
  ~TmuxClient() {
    if (pid <= 0) return;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
};

TEST(WiredOnScreen, CtrlGOverASessionSelectsItsTmuxPane) {
  if (auto missing = onScreenMissing({"Xvfb", "import", "xdotool", "tmux"}); !missing.empty()) NIMBAR_SKIP_MISSING_TOOL(missing);
  OnScreen s;
  ASSERT_TRUE(s.x.ok() && s.atspi.ok()) << s.atspi.lastError();
  const auto tmuxFolder = s.home / "tmux";
  std::filesystem::create_directories(tmuxFolder);
  ::setenv("TMUX_TMPDIR", tmuxFolder.c_str(), 1);
  ::unsetenv("TMUX");
  // The agent's pane runs a program (a terminal left with only its shell
  // counts as closed), beside a second pane that has the focus; the client
  // shows another session.
  const auto agentPane = agentTmux({"new-session", "-d", "-P", "-F", "#{pane_id} #{pane_tty}", "-s", "work", "-x",
                                    "100", "-y", "30", "exec sleep 600"});
  ASSERT_TRUE(agentPane);
  struct KillServer {
    ~KillServer() { agentTmux({"kill-server"}); }
  } killServer;
  const std::string pane = agentPane->substr(0, agentPane->find(' '));
  const std::string tty = agentPane->substr(pane.size() + 1, agentPane->find('\n') - pane.size() - 1);
  ASSERT_TRUE(agentTmux({"split-window", "-d", "-t", "work", "exec sleep 600"}));
  ASSERT_TRUE(agentTmux({"select-pane", "-t", "work:0.1"}));
  ASSERT_TRUE(agentTmux({"new-session", "-d", "-s", "shown", "-x", "100", "-y", "30", "exec sleep 600"}));
  auto activePane = [] { return agentTmux({"display-message", "-p", "-t", "work", "#{pane_id}"}).value_or(""); };
  ASSERT_EQ(activePane().find(pane), std::string::npos);
  TmuxClient client("shown");
  ASSERT_GT(client.pid, 0);
  auto clientSession = [] { return agentTmux({"list-clients", "-F", "#{client_session}"}).value_or(""); };
  ASSERT_TRUE(test::waitUntil([&] { return clientSession().find("shown") != std::string::npos; }, 10000));

  s.installHooks();
  writeSession(s.home.path(), "s-pane", "Work in the tmux pane", s.home.path(), tty);
  s.extraEnvironment["TMUX_TMPDIR"] = tmuxFolder.string();
  const auto nimbar = s.start({});
  ASSERT_TRUE(s.app->started());
  ASSERT_TRUE(s.listening()) << s.log();
  ASSERT_TRUE(s.openPanel()) << s.log();

  // The pointer on the session's row, then Ctrl+G.
  std::optional<test::AtspiNode> row;
  ASSERT_TRUE(test::waitUntil([&] {
    row = s.showing(nimbar, "Work in the tmux pane");
    return row && row->extents;
  }, 15000)) << s.log();
  const QPoint onRow = row->extents->center();
  ASSERT_TRUE(xdotool(s.x.display(), "mousemove " + std::to_string(onRow.x()) + " " + std::to_string(onRow.y())));
  ASSERT_TRUE(test::waitUntil([&] {
    xdotool(s.x.display(), "key ctrl+g");
    return test::waitUntil([&] { return clientSession().find("work") != std::string::npos; }, 2000);
  }, 15000)) << "client shows: " << clientSession() << "\n" << s.log();
  EXPECT_EQ(activePane().substr(0, pane.size()), pane);
}

}  // namespace
}  // namespace nimbar
