// A jump to a session running in a real xterm on a private X server: with
// openbox the xterm owning the session's pty becomes the active window, also
// from minimized; without a window manager the jump reports failure.
#include "agents/terminal/agent_jump.h"
#include "agents/terminal/front_probe.h"
#include "agents/terminal/jump_plan.h"
#include "core/serial_queue.h"
#include "temp_home.h"
#include "xvfb_server.h"
#include "required_tools.h"
#include "spawn_process.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <thread>
#include <vector>

namespace nimbar {
namespace {

namespace fs = std::filesystem;

bool onPath(const std::string& program) {
  return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

// Polls `done` every 50 ms for up to 10 s (only waiting for X clients to
// come up; nothing here measures time).
bool eventually(const std::function<bool()>& done) {
  for (int i = 0; i < 200; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return done();
}

// A command's output without the spaces and line ends it ends with.
std::string trimmedOutput(const std::string& command) {
  std::string out = test::commandOutput(command);
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

// A child process started with /bin/sh -c, killed (with its group) and
// reaped when it goes away.
class Child {
 public:
  explicit Child(const std::string& command) {
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setpgid(0, 0);
      ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
  }
  ~Child() {
    if (pid_ <= 0) return;
    ::kill(-pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

// An xterm whose shell writes its pty's name to a file and then waits.
struct Xterm {
  Xterm(const fs::path& folder, const std::string& name)
      : ttyFile(folder / (name + ".tty")),
        process("exec xterm -title " + name + " -e sh -c 'tty > \"" + ttyFile.string() + "\"; exec sleep 600' 2>/dev/null") {}

  std::string tty() const {
    std::string out;
    eventually([&] { return !(out = test::readText(ttyFile)).empty() && out.back() == '\n'; });
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }
  // Its top-level client window (by _NET_WM_PID), as decimal text.
  std::string window() const {
    std::string out;
    eventually([&] { return !(out = trimmedOutput("xdotool search --pid " + std::to_string(process.pid()) + " 2>/dev/null")).empty(); });
    return out.substr(0, out.find('\n'));
  }

  fs::path ttyFile;
  Child process;
};

// One process showing a window for each title, each with its own pty (as
// GNOME Terminal, Konsole and Ghostty show all their windows); `exported`
// gives each shell its window's id as WINDOWID.
struct SharedWindowsTerminal {
  SharedWindowsTerminal(const fs::path& where, bool exported, const std::vector<std::string>& titles)
      : folder(where), process(command(where, exported, titles)) {}

  static std::string command(const fs::path& where, bool exported, const std::vector<std::string>& titles) {
    std::string out = "exec '" + (test::binaryDir() / "nimbar_shared_windows_terminal").string() + "' '" +
                      where.string() + "' " + (exported ? "export" : "plain");
    for (const auto& title : titles) out += " " + title;
    return out;
  }
  std::string tty(const std::string& title) const {
    std::string out;
    eventually([&] { return !(out = test::readText(folder / (title + ".tty"))).empty() && out.back() == '\n'; });
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }
  std::string window(const std::string& title) const {
    std::string out;
    eventually([&] {
      return !(out = trimmedOutput("xdotool search --all --pid " + std::to_string(process.pid()) + " --name '^" + title +
                                   "$' 2>/dev/null")).empty();
    });
    return out.substr(0, out.find('\n'));
  }

  fs::path folder;
  Child process;
};

std::string activeWindow() { return trimmedOutput("xdotool getactivewindow 2>/dev/null"); }

// The topmost client in the window manager's stacking order, as decimal text.
std::string topmostWindow() {
  const auto list = trimmedOutput("xprop -root _NET_CLIENT_LIST_STACKING 2>/dev/null");
  const auto last = list.rfind("0x");
  return last == std::string::npos ? "" : std::to_string(std::stoul(list.substr(last), nullptr, 16));
}

// The session on the tty, as the hook reports a terminal that takes no
// scripts; its plan runs on the jump queue. True when a step succeeded.
bool jumpToSessionOn(const std::string& tty, const fs::path& home) {
  AgentSession session;
  session.id = "jump-" + tty;
  session.source = "claude";
  session.terminal = "xterm";
  session.tty = tty;
  const auto plan = agentJumpPlan(session);
  EXPECT_NE(std::find(plan.begin(), plan.end(), AgentJumpStep::terminalWindow(tty)), plan.end());
  bool done = false;
  agentJumpQueue().sync([&] {
    for (const auto& step : plan)
      if ((done = runAgentJumpStep(step, home))) return;
  });
  return done;
}

// Whether the alert rule counts the session on the tty as in front, with
// the active window's program as the frontmost application.
bool inFront(const std::string& tty, const fs::path& home) {
  AgentSession session;
  session.id = "front-" + tty;
  session.source = "claude";
  session.terminal = "xterm";
  session.tty = tty;
  const auto probe = agentAlertProbe(session, std::string("xterm"), std::string("ZarnNimbar"), false);
  EXPECT_EQ(probe, AgentFrontProbe::terminalWindow(tty));
  bool answer = false;
  agentJumpQueue().sync([&] { answer = resolveAgentFrontProbe(probe, home); });
  return answer;
}

class TerminalWindowJump : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!onPath("xterm") || !onPath("openbox") || !onPath("xdotool")) NIMBAR_SKIP_MISSING_TOOL("xterm, openbox or xdotool missing");
    if (!x_.ok()) NIMBAR_SKIP_MISSING_TOOL("Xvfb is not installed");
    ::setenv("DISPLAY", x_.display().c_str(), 1);
    ::unsetenv("WAYLAND_DISPLAY");
    ::unsetenv("TMUX");
    ::setenv("TMUX_TMPDIR", home_.path().c_str(), 1);
  }

  test::XvfbServer x_;
  test::TempHome home_;
};

TEST_F(TerminalWindowJump, WithoutAWindowManagerTheJumpFails) {
  Xterm only(home_.path(), "only");
  const auto tty = only.tty();
  ASSERT_FALSE(tty.empty());
  ASSERT_FALSE(only.window().empty());
  EXPECT_FALSE(jumpToSessionOn(tty, home_.path()));
}

TEST_F(TerminalWindowJump, RaisesTheXtermOwningTheSessionsPty) {
  Child wm("exec openbox >/dev/null 2>&1");
  ASSERT_TRUE(eventually([] { return !trimmedOutput("xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -o 'window id'").empty(); }));
  Xterm first(home_.path(), "first");
  Xterm second(home_.path(), "second");
  const auto firstTty = first.tty(), secondTty = second.tty();
  ASSERT_FALSE(firstTty.empty());
  ASSERT_NE(firstTty, secondTty);
  const auto firstWindow = first.window(), secondWindow = second.window();
  ASSERT_FALSE(firstWindow.empty());
  ASSERT_FALSE(secondWindow.empty());
  ASSERT_TRUE(eventually([] { return !activeWindow().empty(); }));

  EXPECT_TRUE(jumpToSessionOn(firstTty, home_.path()));
  EXPECT_EQ(activeWindow(), firstWindow);
  EXPECT_TRUE(jumpToSessionOn(secondTty, home_.path()));
  EXPECT_EQ(activeWindow(), secondWindow);

  // Minimized, then back to the front by the jump.
  ASSERT_TRUE(test::xdotool(x_.display(), "windowminimize --sync " + secondWindow));
  ASSERT_TRUE(eventually([&] { return activeWindow() != secondWindow; }));
  EXPECT_TRUE(jumpToSessionOn(secondTty, home_.path()));
  EXPECT_EQ(activeWindow(), secondWindow);
  EXPECT_EQ(trimmedOutput("xprop -id " + secondWindow + " _NET_WM_STATE | grep -c HIDDEN"), "0");

  // A tty that no terminal owns goes nowhere.
  EXPECT_FALSE(jumpToSessionOn("/dev/pts/999999", home_.path()));
}

TEST_F(TerminalWindowJump, TheSessionIsInFrontOnlyWhileItsTerminalWindowIsActive) {
  Child wm("exec openbox >/dev/null 2>&1");
  ASSERT_TRUE(eventually([] { return !trimmedOutput("xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -o 'window id'").empty(); }));
  Xterm first(home_.path(), "first");
  Xterm second(home_.path(), "second");
  const auto firstTty = first.tty(), secondTty = second.tty();
  ASSERT_FALSE(first.window().empty());
  ASSERT_FALSE(second.window().empty());

  ASSERT_TRUE(jumpToSessionOn(firstTty, home_.path()));
  EXPECT_TRUE(inFront(firstTty, home_.path()));
  EXPECT_FALSE(inFront(secondTty, home_.path()));

  ASSERT_TRUE(jumpToSessionOn(secondTty, home_.path()));
  EXPECT_FALSE(inFront(firstTty, home_.path()));
  EXPECT_TRUE(inFront(secondTty, home_.path()));
  // A tty no window shows cannot be told: not in front.
  EXPECT_FALSE(inFront("/dev/pts/999999", home_.path()));
}

// One process, two windows: the jump raises the window of the session's own
// pty, not the process's topmost one, and the session counts as in front
// only while that very window is active.
TEST_F(TerminalWindowJump, OneProcessWithTwoWindowsIsToldApartByWindow) {
  Child wm("exec openbox >/dev/null 2>&1");
  ASSERT_TRUE(eventually([] { return !trimmedOutput("xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -o 'window id'").empty(); }));
  SharedWindowsTerminal terminal(home_.path(), true, {"left", "right"});
  const auto leftTty = terminal.tty("left"), rightTty = terminal.tty("right");
  ASSERT_FALSE(leftTty.empty());
  ASSERT_NE(leftTty, rightTty);
  const auto left = terminal.window("left"), right = terminal.window("right");
  ASSERT_FALSE(left.empty());
  ASSERT_FALSE(right.empty());
  ASSERT_NE(left, right);
  // "right", mapped last, is the process's topmost window.
  ASSERT_TRUE(test::xdotool(x_.display(), "windowactivate --sync " + right));

  EXPECT_TRUE(jumpToSessionOn(leftTty, home_.path()));
  EXPECT_EQ(activeWindow(), left);
  EXPECT_TRUE(inFront(leftTty, home_.path()));
  EXPECT_FALSE(inFront(rightTty, home_.path())) << "another window of the same process is not the session's";

  EXPECT_TRUE(jumpToSessionOn(rightTty, home_.path()));
  EXPECT_EQ(activeWindow(), right);
  EXPECT_TRUE(inFront(rightTty, home_.path()));
  EXPECT_FALSE(inFront(leftTty, home_.path()));
}

// A terminal that names no window to its shells: which of its windows shows
// the session cannot be told, so the session never counts as in front (the
// notice goes out), and the jump still brings the terminal's topmost window
// forward.
TEST_F(TerminalWindowJump, OneProcessThatNamesNoWindowIsNeverInFront) {
  Child wm("exec openbox >/dev/null 2>&1");
  ASSERT_TRUE(eventually([] { return !trimmedOutput("xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -o 'window id'").empty(); }));
  SharedWindowsTerminal terminal(home_.path(), false, {"upper", "lower"});
  const auto upperTty = terminal.tty("upper"), lowerTty = terminal.tty("lower");
  ASSERT_FALSE(upperTty.empty());
  const auto upper = terminal.window("upper"), lower = terminal.window("lower");
  ASSERT_FALSE(upper.empty());
  ASSERT_FALSE(lower.empty());
  ASSERT_NE(upper, lower);

  ASSERT_TRUE(test::xdotool(x_.display(), "windowactivate --sync " + upper));
  EXPECT_FALSE(inFront(upperTty, home_.path()));
  EXPECT_FALSE(inFront(lowerTty, home_.path()));

  ASSERT_TRUE(test::xdotool(x_.display(), "windowactivate --sync " + lower));
  // The window manager may restack a moment after it reports the activation.
  ASSERT_TRUE(eventually([&] { return topmostWindow() == lower; }));
  EXPECT_FALSE(inFront(lowerTty, home_.path()));
  EXPECT_TRUE(jumpToSessionOn(upperTty, home_.path()));
  EXPECT_EQ(activeWindow(), lower) << "the process's topmost window, as for any terminal that cannot be told";
}

}  // namespace
}  // namespace nimbar
