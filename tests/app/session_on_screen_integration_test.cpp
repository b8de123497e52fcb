// On a private X server: the real application on a temporary home with the
// agent hooks installed and one saved session whose tty is a pane of a real
// tmux server (on its own socket folder). Opening the session from its row
// shows its transcript and composer; text typed there with xdotool and
// Return reaches the program in the pane.
#include "agents/hooks/agent_hooks.h"
#include "agents/hub/agent_store.h"
#include "agents/terminal/agent_tmux.h"
#include "atspi_session.h"
#include "child_process.h"
#include "core/paths.h"
#include "temp_home.h"
#include "xvfb_server.h"
#include "pane_logger.h"
#include "required_tools.h"

#include <QImage>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fstream>

namespace nimbar {
namespace {

using test::screenshot;
using test::xdotool;

constexpr const char* kPrompt = "Answer from the pane test";
constexpr const char* kReply = "The parser is fixed.";

bool expanded(const QImage& shot) { return !shot.isNull() && qGray(shot.pixel(640 - 250, 60)) < 40; }

void writeTranscript(const std::filesystem::path& path) {
  std::ofstream out(path);
  out << R"({"type":"user","message":{"role":"user","content":")" << kPrompt << R"("}})" << "\n";
  out << R"({"type":"assistant","message":{"id":"m1","role":"assistant","content":[{"type":"text","text":")" << kReply
      << R"("}]}})" << "\n";
}

void writeSession(const std::filesystem::path& home, const std::string& tty, const std::filesystem::path& transcript) {
  const auto now = static_cast<AgentDate>(std::time(nullptr));
  AgentSessionTable table;
  auto s = agentNewSession("s-pane", "claude", home.string(), AgentStatus::ready, now - 30, now);
  s.prompt = kPrompt;
  s.tty = tty;
  s.terminal = "tmux";
  s.transcript = transcript.string();
  table[s.id] = s;
  saveAgentSessions(table, agentSessionsURL(home));
}

std::optional<test::AtspiNode> showing(test::AtspiSession& atspi, const test::AtspiApp& app, const std::string& part) {
  for (const auto& node : atspi.names(app))
    if (node.showing && node.name.find(part) != std::string::npos) return node;
  return std::nullopt;
}

TEST(SessionOnScreen, TextTypedInTheOpenedSessionReachesItsTmuxPane) {
  test::XvfbServer x("1280x800x24");
  if (!x.ok()) NIMBAR_SKIP_MISSING_TOOL("Xvfb not available");
  if (auto missing = test::missingTools({"import", "xdotool", "tmux", "python3"}); !missing.empty())
    NIMBAR_SKIP_MISSING_TOOL(missing);
  if (auto missing = test::AtspiSession::unavailable(); !missing.empty()) NIMBAR_SKIP_MISSING_TOOL(missing);
  test::AtspiSession atspi;
  ASSERT_TRUE(atspi.ok()) << atspi.lastError();

  test::TempHome home;
  const auto tmuxFolder = home / "tmux";
  std::filesystem::create_directories(tmuxFolder);
  ::setenv("TMUX_TMPDIR", tmuxFolder.c_str(), 1);
  ::unsetenv("TMUX");
  test::writeText(home / "pane.py", test::kPaneLoggerScript);
  const auto log = home / "pane.log";
  auto tty = agentTmux({"new-session", "-d", "-P", "-F", "#{pane_tty}", "-s", "work", "-x", "100", "-y", "30",
                        "python3 '" + (home / "pane.py").string() + "' '" + log.string() + "'"});
  ASSERT_TRUE(tty);
  struct KillServer {
    ~KillServer() { agentTmux({"kill-server"}); }
  } killServer;
  ASSERT_TRUE(test::waitUntil([] {
    return agentTmux({"capture-pane", "-p", "-t", "work"}).value_or("").find("ready") != std::string::npos;
  }, test::kPaneWaitMs));

  AgentHooks hooks(home.path());
  ASSERT_FALSE(hooks.install());
  ASSERT_TRUE(hooks.installed());
  writeTranscript(home / "s-pane.jsonl");
  writeSession(home.path(), tty->substr(0, tty->find('\n')), home / "s-pane.jsonl");

  auto base = atspi.environment();
  base["TMUX_TMPDIR"] = tmuxFolder.string();
  const auto env = test::onScreenEnvironment(base, home.path(), home.configHome(), x.display());
  test::ChildProcess app(test::binaryDir() / "ZarnNimbar", {}, env, home / "app.log");
  ASSERT_TRUE(app.started());
  const auto nimbar = test::AtspiApp::process(app.pid(), "ZarnNimbar");
  ASSERT_TRUE(test::waitUntil([&] { return !app.running() || std::filesystem::exists(agentSocketPath(home.path())); },
                              30000));
  ASSERT_TRUE(app.running()) << test::readText(home / "app.log");

  const auto file = home / "screen.png";
  ASSERT_TRUE(xdotool(x.display(), "key alt+space"));
  ASSERT_TRUE(test::waitUntil([&] { return expanded(screenshot(x.display(), file)); }, 10000));

  // Open the session from its row: the pointer on the row shows its
  // expand button.
  std::optional<test::AtspiNode> row;
  ASSERT_TRUE(test::waitUntil([&] { return (row = showing(atspi, nimbar, kPrompt)).has_value(); }, 15000))
      << atspi.lastError();
  ASSERT_TRUE(row->extents.has_value());
  const QPoint onRow = row->extents->center();
  ASSERT_TRUE(xdotool(x.display(), "mousemove " + std::to_string(onRow.x()) + " " + std::to_string(onRow.y())));
  ASSERT_TRUE(atspi.press(nimbar, "push button", "Expand session", 10000)) << atspi.lastError();
  std::optional<test::AtspiNode> field;
  ASSERT_TRUE(test::waitUntil([&] { return (field = showing(atspi, nimbar, "Return to send")).has_value(); }, 15000))
      << test::readText(home / "app.log");
  EXPECT_TRUE(test::waitUntil([&] { return showing(atspi, nimbar, "started").has_value(); }, 5000))
      << "no facts line";

  // The opened session's composer takes the keyboard once its route is
  // found (the window's activation reaches the X server a moment later);
  // type as a person would, then Return.
  ASSERT_TRUE(field->extents.has_value());
  ASSERT_TRUE(test::waitUntil([&] {
    const auto now = showing(atspi, nimbar, "Return to send");
    return now && now->focused;
  }, 15000)) << "the composer never took the keyboard\n" << test::readText(home / "app.log");
  screenshot(x.display(), home / "opened.png")
      .save(QString::fromStdString((test::binaryDir().parent_path() / "renders" / "session-frame" / "on-screen-opened.png").string()));
  ASSERT_TRUE(xdotool(x.display(), "type --delay 20 \"hello pane\""));
  ASSERT_TRUE(xdotool(x.display(), "key Return"));
  EXPECT_TRUE(test::waitUntil(
      [&] { return test::readText(log).find(test::paneHex("hello pane")) != std::string::npos; }, 15000))
      << "pane read: " << test::readText(log) << "\n" << test::readText(home / "app.log");

  // The composer is drawn where the accessibility bus places it now (its
  // wash over the black body), once the panel has grown to hold it and the
  // sent message.
  QImage shot;
  EXPECT_TRUE(test::waitUntil([&] {
    const auto now = showing(atspi, nimbar, "Return to send");
    if (!now || !now->extents) return false;
    shot = screenshot(x.display(), file);
    // Both ends of the field show the same faint wash over the black body
    // (no text or bubble there; the screen around the panel is white).
    const int y = now->extents->top() + 3;  // above the placeholder's letters
    const QPoint left(now->extents->left() + 4, y), right(now->extents->right() - 4, y);
    if (shot.isNull() || !shot.rect().contains(left) || !shot.rect().contains(right)) return false;
    const int a = qGray(shot.pixel(left)), b = qGray(shot.pixel(right));
    return a > 8 && a < 80 && std::abs(a - b) <= 4;
  }, 10000)) << "the composer is not drawn";

  const auto renders = test::binaryDir().parent_path() / "renders" / "session-frame";
  std::filesystem::create_directories(renders);
  shot.save(QString::fromStdString((renders / "on-screen-session.png").string()));

  app.signal(SIGTERM);
  EXPECT_EQ(app.wait(), 0);
}

}  // namespace
}  // namespace nimbar
