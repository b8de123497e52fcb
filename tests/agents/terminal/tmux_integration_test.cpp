/*
 * Drives the tmux helpers against a live tmux server whose socket lives in a temporary home. Each
 * session runs a small Python pane program that logs the bytes it reads as hex, so the tests
 * compare what arrived in the pane, not what was sent. A pane is known by its tty: the tests start
 * a session, turn that tty into a route or focus request, act through it, then poll the log or the
 * captured screen, because tmux delivers input asynchronously.
 */
#include "agents/terminal/agent_input.h"
#include "agents/terminal/agent_tmux.h"
#include "agents/terminal/launch_plan.h"
#include "core/language.h"
#include "pane_logger.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace nimbar {
namespace {

// A pane program that logs every byte it reads (raw mode), as hex, and
// cycles a mode line on each back-tab.
constexpr const char* kPaneScript = R"PY(
import os, sys, tty
log = sys.argv[1]
modes = ["manual mode on", "accept edits on", "plan mode on"]
at = 0
tty.setraw(0)
def show():
    os.write(1, ("\r\n  " + modes[at] + " (shift+tab to cycle)\r\n").encode())
show()
buf = b""
while True:
    data = os.read(0, 64)
    if not data:
        break
    with open(log, "ab") as f:
        f.write(data.hex().encode() + b"\n")
    buf += data
    while b"\x1b[Z" in buf:
        buf = buf.replace(b"\x1b[Z", b"", 1)
        at = (at + 1) % len(modes)
        show()
)PY";

class TmuxServer : public ::testing::Test {
 protected:
  void SetUp() override {
    // tmux does not create the folder named by TMUX_TMPDIR, so it must exist before the first
    // command. With TMUX cleared as well, commands cannot land on a server the tests were started
    // from.
    std::filesystem::create_directories(home / "tmux");
    ::setenv("TMUX_TMPDIR", (home / "tmux").c_str(), 1);
    ::unsetenv("TMUX");
    test::writeText(home / "pane.py", kPaneScript);
  }
  void TearDown() override {
    agentTmux({"kill-server"});
    if (client_ > 0) {
      ::kill(client_, SIGKILL);
      ::waitpid(client_, nullptr, 0);
    }
  }

  // A session running the pane script; returns the pane's tty.
  std::string startSession(const std::string& name, const std::string& log) {
    // Detached, so no terminal is needed; -P with -F makes tmux print the new pane's tty, which
    // identifies the pane from then on.
    auto out = agentTmux({"new-session", "-d", "-P", "-F", "#{pane_tty}", "-s", name, "-x", "100", "-y", "30",
                          "python3 '" + (home / "pane.py").string() + "' '" + log + "'"});
    // An ASSERT cannot be used in a function that returns a value, so a failure is recorded and
    // the tty stays empty.
    EXPECT_TRUE(out);
    std::string tty = out.value_or("");
    while (!tty.empty() && tty.back() == '\n') tty.pop_back();
    // The script prints its mode line only after switching to raw mode. Keys sent earlier could be
    // echoed or changed by the terminal driver, for example CR turned into LF.
    test::waitUntil([&] { return screen(name).find("mode on") != std::string::npos; }, test::kPaneWaitMs);
    return tty;
  }
  // A failed capture gives an empty string, so polling callers simply try again.
  std::string screen(const std::string& target) { return agentTmux({"capture-pane", "-p", "-t", target}).value_or(""); }
  std::string logOf(const std::string& log) {
    test::waitUntil([&] { return std::filesystem::exists(log); }, test::kPaneWaitMs);
    return test::readText(log);
  }

  test::TempHome home;
  // Stays -1 unless a test forks a client; TearDown kills and reaps only a positive pid.
  pid_t client_ = -1;
};

TEST_F(TmuxServer, RoutesTypeTextAndKeysIntoTheRightPane) {
  const auto log = (home / "keys.log").string();
  const auto tty = startSession("my project", log);
  auto target = agentTmuxTarget(tty);
  ASSERT_TRUE(target);
  EXPECT_EQ(*target, "my project:0.0");

  auto session = agentNewSession("s", "claude", home.path(), AgentStatus::working, 0, 0);
  session.tty = tty;
  session.terminal = "";  // tmux inside any terminal
  auto route = agentInputRoute(session);
  ASSERT_EQ(route, AgentInputRoute::tmux(*target, tty));

  // Carriage returns dropped, a leading "-" typed, Enter after the pause.
  ASSERT_TRUE(agentSendText("-n a\r\nb", route));
  // Enter is sent last, so once 0d is in the log the text before it has been logged too.
  EXPECT_TRUE(test::waitUntil([&] { return test::readText(log).find("0d") != std::string::npos; }, test::kPaneWaitMs));
  std::string bytes;
  // The script writes one line per read, and one send may be split over several reads; dropping
  // the line ends joins the pieces.
  for (char c : logOf(log))
    if (c != '\n') bytes += c;
  EXPECT_EQ(bytes, "2d6e20610a620d");  // "-n a\nb" then Enter (CR)

  // The script reopens its log for each read, so removing the file starts a fresh one and the next
  // comparison can be exact.
  std::filesystem::remove(log);
  ASSERT_TRUE(agentSendKey({true, ""}, route));
  EXPECT_TRUE(test::waitUntil([&] { return test::readText(log) == "1b\n"; }, test::kPaneWaitMs)) << test::readText(log);

  // The mode cycle reads the screen after each back-tab.
  auto seen = agentCycleMode("plan", route, 4);
  // The list begins with the mode already on screen, so three entries mean two back-tabs. The pane
  // is left in plan mode, where the next call starts.
  EXPECT_EQ(seen, (std::vector<std::string>{"default", "acceptEdits", "plan"}));
  // A mode the cycle never shows: back at the start, then it stops.
  seen = agentCycleMode("auto", route, 10);
  EXPECT_EQ(seen, (std::vector<std::string>{"plan", "default", "acceptEdits", "plan"}));
}

TEST_F(TmuxServer, ARouteWhosePaneWasReplacedTypesNothing) {
  const auto tty = startSession("one", (home / "one.log").string());
  // The target exists but the tty is not its own, as when another pane has taken the place.
  auto route = AgentInputRoute::tmux("one:0.0", "/dev/pts/999999");
  EXPECT_FALSE(agentSendKey({false, "y"}, route));
  EXPECT_FALSE(agentReadScreen(route));
  setNimbarEnglish(true);
  EXPECT_EQ(agentSendFailure("y", route), "Couldn't reach the terminal: the session's tmux pane is gone");
  EXPECT_FALSE(std::filesystem::exists(home / "one.log"));
  // The same target with its real tty can be read, so the refusals above came from the tty
  // mismatch.
  EXPECT_TRUE(agentReadScreen(AgentInputRoute::tmux("one:0.0", tty)));
}

// A route made before the panes swapped places still reaches its agent's
// pane, found again by its tty; the pane now at the old target gets nothing.
TEST_F(TmuxServer, AfterSwapPaneTheRouteFindsItsPaneByTty) {
  const auto agentLog = (home / "agent.log").string(), neighbourLog = (home / "neighbour.log").string();
  const auto tty = startSession("work", agentLog);
  auto neighbour = agentTmux({"split-window", "-d", "-P", "-F", "#{pane_tty}", "-t", "work:0.0",
                              "python3 '" + (home / "pane.py").string() + "' '" + neighbourLog + "'"});
  ASSERT_TRUE(neighbour);
  ASSERT_TRUE(test::waitUntil([&] { return screen("work:0.1").find("mode on") != std::string::npos; }, test::kPaneWaitMs));
  auto session = agentNewSession("s", "claude", home.path(), AgentStatus::working, 0, 0);
  session.tty = tty;
  const auto route = agentInputRoute(session);
  ASSERT_EQ(route, AgentInputRoute::tmux("work:0.0", tty));

  // Swapping exchanges the panes' positions while each keeps its tty and program: the agent moves
  // from 0.0 to 0.1 and the route's stored target becomes stale.
  ASSERT_TRUE(agentTmux({"swap-pane", "-d", "-s", "work:0.0", "-t", "work:0.1"}));
  ASSERT_EQ(agentTmuxTarget(tty), "work:0.1");
  ASSERT_TRUE(agentSendText("hello", route));
  EXPECT_TRUE(test::waitUntil([&] { return test::readText(agentLog).find("0d") != std::string::npos; }, test::kPaneWaitMs))
      << test::readText(agentLog);
  std::string bytes;
  for (char c : test::readText(agentLog))
    if (c != '\n') bytes += c;
  EXPECT_EQ(bytes, test::paneHex("hello") + "0d");
  const auto shown = agentReadScreen(route);
  ASSERT_TRUE(shown);
  EXPECT_EQ(*shown, screen("work:0.1"));
  // Nothing reached the neighbour, now at the route's old target.
  EXPECT_FALSE(std::filesystem::exists(neighbourLog)) << test::readText(neighbourLog);
}

TEST_F(TmuxServer, FocusSwitchesAnAttachedClientToThePane) {
  const auto first = startSession("first", (home / "f.log").string());
  const auto second = startSession("second session", (home / "s.log").string());
  // A real client attached in a pseudo-terminal, showing "first".
  int master = -1;
  // The child gets the pseudo-terminal as its controlling terminal, which tmux needs to attach. It
  // must exec or _exit, or it would go on running the test as a second process.
  client_ = ::forkpty(&master, nullptr, nullptr, nullptr);
  ASSERT_GE(client_, 0);
  if (client_ == 0) {
    ::setenv("TERM", "xterm", 1);
    ::execl("/usr/bin/tmux", "tmux", "attach-session", "-t", "first", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // Attaching takes a moment, and until the client is listed there is none to switch.
  ASSERT_TRUE(test::waitUntil([&] {
    auto clients = agentTmux({"list-clients", "-F", "#{client_session}"});
    return clients && clients->find("first") != std::string::npos;
  }, test::kPaneWaitMs));
  EXPECT_TRUE(focusTmuxPane(second));
  auto shown = agentTmux({"list-clients", "-F", "#{client_session}"});
  EXPECT_EQ(shown.value_or(""), "second session\n");
  EXPECT_FALSE(focusTmuxPane("/dev/pts/999999"));
  ::close(master);
  (void)first;
}

TEST_F(TmuxServer, LaunchOpensAWindowInAStrangeFolderAndTypesTheCommand) {
  startSession("work", (home / "w.log").string());
  // The space, both kinds of quotes and the line end would each break a path that was pasted
  // unquoted into a shell command.
  const auto folder = home / "a b \"q\" 'c'\nnl";
  std::filesystem::create_directories(folder);
  AgentLaunchStep step;
  step.kind = AgentLaunchStep::Kind::tmux;
  step.cwd = folder.string();
  // The leading dash would be read as an option if the command were passed to tmux without care.
  step.command = "-printf x";
  ASSERT_TRUE(runAgentLaunch(step));
  auto paths = agentTmux({"list-panes", "-a", "-F", "#{pane_current_path}|#{window_index}"});
  // The session's first window has index 0, so the launched one is 1. The whole output is
  // searched, since the folder's own line end splits its entry over two lines.
  EXPECT_NE(paths.value_or("").find(folder.string() + "|1"), std::string::npos) << paths.value_or("");
  EXPECT_TRUE(test::waitUntil([&] { return screen("work:1").find("-printf x") != std::string::npos; }, test::kPaneWaitMs));
  agentTmux({"kill-server"});
  EXPECT_FALSE(runAgentLaunch(step));
}

}  // namespace
}  // namespace nimbar
