// On a private X server: the real application on a temporary home with the
// agent hooks installed and two saved sessions. A permission notification
// sent through the real agent socket turns one session to waiting, and the
// open agents tab shows that row, and only that row, in the waiting colour.
#include "agents/hooks/agent_hooks.h"
#include "agents/hub/agent_store.h"
#include "agents/list/agent_status_text.h"
#include "atspi_session.h"
#include "child_process.h"
#include "core/paths.h"
#include "hub_client.h"
#include "temp_home.h"
#include "xvfb_server.h"
#include "required_tools.h"

#include <QImage>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <csignal>
#include <cstdlib>
#include <ctime>

namespace nimbar {
namespace {

using json = nlohmann::json;

const char* kWorkingPrompt = "Run the whole suite";
const char* kTargetPrompt = "Deploy the staging build";

using test::screenshot;
using test::xdotool;

// The expanded panel is 670 wide: 250 left of the centre, 60 down, is dark
// only while it is open.
bool expanded(const QImage& shot) { return !shot.isNull() && qGray(shot.pixel(640 - 250, 60)) < 40; }

// Pixels near `color` in the cursor column of a row (right of the avatar,
// left of the texts): the cursor is drawn in its session's status colour.
int cursorPixels(const QImage& shot, const QRect& row, const QColor& color) {
  int count = 0;
  for (int y = row.top(); y <= row.bottom(); ++y)
    for (int x = row.left() + 38; x <= row.left() + 64; ++x) {
      if (!shot.rect().contains(x, y)) continue;
      const QColor c = shot.pixelColor(x, y);
      count += std::abs(c.red() - color.red()) + std::abs(c.green() - color.green()) +
                   std::abs(c.blue() - color.blue()) < 60;
    }
  return count;
}

// Two sessions saved as the application left them: one working, one ready.
void writeSessions(const std::filesystem::path& home) {
  const auto now = static_cast<AgentDate>(std::time(nullptr));
  AgentSessionTable table;
  auto working = agentNewSession("s-working", "claude", "/home/me/suite", AgentStatus::working, now - 60, now);
  working.prompt = kWorkingPrompt;
  working.tool = "Bash";
  working.detail = "make check";
  auto target = agentNewSession("s-target", "claude", "/home/me/staging", AgentStatus::ready, now - 30, now);
  target.prompt = kTargetPrompt;
  table[working.id] = working;
  table[target.id] = target;
  saveAgentSessions(table, agentSessionsURL(home));
}

std::string notification() {
  const json payload = {{"hook_event_name", "Notification"},
                        {"session_id", "s-target"},
                        {"cwd", "/home/me/staging"},
                        {"notification_type", "permission_prompt"},
                        {"message", "Claude needs your permission to use Bash"}};
  return json{{"v", 2}, {"source", "claude"}, {"mode", "send"}, {"payload", payload}}.dump() + "\n";
}

// The screen rectangle of the row whose accessible name holds `prompt`.
std::optional<QRect> rowPlace(test::AtspiSession& atspi, const test::AtspiApp& app, const std::string& prompt) {
  for (const auto& node : atspi.names(app))
    if (node.role == "push button" && node.showing && node.name.find(prompt) != std::string::npos) return node.extents;
  return std::nullopt;
}

TEST(AgentWaitingOnScreen, PermissionNotificationShowsTheRowInTheWaitingColour) {
  test::XvfbServer x("1280x800x24");
  if (!x.ok()) NIMBAR_SKIP_MISSING_TOOL("Xvfb not available");
  if (auto missing = test::missingTools({"import", "xdotool"}); !missing.empty()) NIMBAR_SKIP_MISSING_TOOL(missing);
  if (auto missing = test::AtspiSession::unavailable(); !missing.empty()) NIMBAR_SKIP_MISSING_TOOL(missing);
  test::AtspiSession atspi;
  ASSERT_TRUE(atspi.ok()) << atspi.lastError();

  test::TempHome home;
  AgentHooks hooks(home.path());
  ASSERT_FALSE(hooks.install());
  ASSERT_TRUE(hooks.installed());
  writeSessions(home.path());
  const auto env = test::onScreenEnvironment(atspi.environment(), home.path(), home.configHome(), x.display());
  test::ChildProcess app(test::binaryDir() / "ZarnNimbar", {}, env, home / "app.log");
  ASSERT_TRUE(app.started());
  const auto nimbar = test::AtspiApp::process(app.pid(), "ZarnNimbar");
  const auto socket = agentSocketPath(home.path());
  ASSERT_TRUE(test::waitUntil([&] { return !app.running() || std::filesystem::exists(socket); }, 30000));
  ASSERT_TRUE(app.running()) << test::readText(home / "app.log");

  // The session steps into waiting through the real socket.
  test::HubClient client(socket, "halfclose", notification());
  ASSERT_TRUE(client.started());
  EXPECT_TRUE(client.finish());
  const auto saved = agentSessionsURL(home.path());
  ASSERT_TRUE(test::waitUntil(
      [&] {
        const auto table = loadAgentSessions(saved, static_cast<AgentDate>(std::time(nullptr)), 0,
                                             [](const std::string&) { return true; })
                               .value_or(AgentSessionTable{});
        auto it = table.find("s-target");
        return it != table.end() && it->second.status == AgentStatus::waiting;
      },
      20000))
      << test::readText(home / "app.log");

  // The panel comes up on the agents tab by itself; should it not, the
  // global hot key opens it.
  const auto file = home / "screen.png";
  if (!test::waitUntil([&] { return expanded(screenshot(x.display(), file)); }, 3000)) {
    ASSERT_TRUE(xdotool(x.display(), "key alt+space"));
  }
  ASSERT_TRUE(test::waitUntil([&] { return expanded(screenshot(x.display(), file)); }, 10000));
  // The pop-up lists only what needs the user; the whole list is one press
  // away (opened by the hot key, the panel shows it already).
  atspi.press(nimbar, "push button", "Show all 2 sessions", 3000);

  std::optional<QRect> target, working;
  ASSERT_TRUE(test::waitUntil(
      [&] {
        target = rowPlace(atspi, nimbar, kTargetPrompt);
        working = rowPlace(atspi, nimbar, kWorkingPrompt);
        return target && working;
      },
      15000))
      << atspi.lastError();
  EXPECT_NE(target->top(), working->top());

  // The waiting cursor blinks: some screenshot catches it lit.
  const QColor waiting = agentStatusColor(AgentStatus::waiting);
  QImage shot;
  EXPECT_TRUE(test::waitUntil(
      [&] {
        shot = screenshot(x.display(), file);
        return cursorPixels(shot, *target, waiting) >= 8;
      },
      10000))
      << "no waiting colour in the row at " << target->x() << "," << target->y();
  EXPECT_LT(cursorPixels(shot, *working, waiting), 3);
  // For people: <build>/renders/agents/on-screen-waiting.png.
  const auto renders = test::binaryDir().parent_path() / "renders" / "agents";
  std::filesystem::create_directories(renders);
  shot.save(QString::fromStdString((renders / "on-screen-waiting.png").string()));

  app.signal(SIGTERM);
  EXPECT_EQ(app.wait(), 0);
}

}  // namespace
}  // namespace nimbar
