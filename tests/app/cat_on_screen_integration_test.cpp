// On a private X server: the real application on a temporary home with the
// agent hooks installed. The bar's cat is an accessible picture named after
// its mood: a permission notification through the real agent socket makes
// it "Cat: an AI session needs you" in the waiting colour, and an outfit
// that another process writes into the cat's wardrobe puts a crown on it.
#include "agents/hooks/agent_hooks.h"
#include "agents/hub/agent_store.h"
#include "agents/list/agent_status_text.h"
#include "atspi_session.h"
#include "child_process.h"
#include "core/gui/colors.h"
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
using test::screenshot;

// Pixels near `color` inside `place`.
int pixelsNear(const QImage& shot, const QRect& place, const QColor& color) {
  // The waiting-fur check and the crown check both come through here, so a pixel counts as near by
  // the same limit of 40 in each.
  return test::pixelsNear(shot, place, color, 40);
}

// The session id and folder are those of the session the test stores before the start, so the
// notification concerns a session that is already in the table.
std::string permissionNotification() {
  const json payload = {{"hook_event_name", "Notification"},
                        {"session_id", "s-cat"},
                        {"cwd", "/home/me/staging"},
                        {"notification_type", "permission_prompt"},
                        {"message", "Claude needs your permission to use Bash"}};
  // dump() puts the JSON on one line and escapes line breaks inside strings, so the newline added
  // here is the only one in the message.
  return json{{"v", 2}, {"source", "claude"}, {"mode", "send"}, {"payload", payload}}.dump() + "\n";
}

// The showing picture whose name starts with "Cat".
std::optional<test::AtspiNode> cat(test::AtspiSession& atspi, const test::AtspiApp& app) {
  // Nodes without extents are passed over because the callers dereference the extents for their
  // pixel checks. The first match wins; rfind with position 0 is a plain prefix test.
  for (const auto& node : atspi.names(app))
    if (node.role == "image" && node.showing && node.name.rfind("Cat", 0) == 0 && node.extents) return node;
  return std::nullopt;
}

TEST(CatOnScreen, FollowsTheAgentsAndTheWardrobe) {
  test::XvfbServer x("1280x800x24");
  if (!x.ok()) NIMBAR_SKIP_MISSING_TOOL("Xvfb not available");
  if (auto missing = test::missingTools({"import"}); !missing.empty()) NIMBAR_SKIP_MISSING_TOOL(missing);
  if (auto missing = test::AtspiSession::unavailable(); !missing.empty()) NIMBAR_SKIP_MISSING_TOOL(missing);
  test::AtspiSession atspi;
  ASSERT_TRUE(atspi.ok()) << atspi.lastError();

  test::TempHome home;
  AgentHooks hooks(home.path());
  // A false result is the expected outcome of install(); installed() then confirms it.
  ASSERT_FALSE(hooks.install());
  ASSERT_TRUE(hooks.installed());
  const auto now = static_cast<AgentDate>(std::time(nullptr));
  AgentSessionTable table;
  // Stored before the application starts, so the first mood read below is "working" without any
  // message through the socket.
  table["s-cat"] = agentNewSession("s-cat", "claude", "/home/me/staging", AgentStatus::working, now - 30, now);
  saveAgentSessions(table, agentSessionsURL(home.path()));
  auto env = test::onScreenEnvironment(atspi.environment(), home.path(), home.configHome(), x.display());
  // The current environment is carried over and may hold its own XDG_DATA_HOME. This value keeps
  // the application on the folder where the outfit is written further down.
  env.insert_or_assign("XDG_DATA_HOME", (home.path() / ".local" / "share").string());
  env.insert_or_assign("LANG", "en_US.UTF-8");
  test::ChildProcess app(test::binaryDir() / "ZarnNimbar", {}, env, home / "app.log");
  ASSERT_TRUE(app.started());
  const auto nimbar = test::AtspiApp::process(app.pid(), "ZarnNimbar");
  const auto socket = agentSocketPath(home.path());
  // The wait also ends when the process dies, so a crash at start does not cost the full 30
  // seconds. The next line tells the two outcomes apart.
  ASSERT_TRUE(test::waitUntil([&] { return !app.running() || std::filesystem::exists(socket); }, 30000));
  ASSERT_TRUE(app.running()) << test::readText(home / "app.log");
  std::optional<test::AtspiNode> picture;
  ASSERT_TRUE(test::waitUntil([&] { return (picture = cat(atspi, nimbar)).has_value(); }, 15000))
      << atspi.lastError();
  EXPECT_EQ(picture->name, "Cat: an AI session is working");

  test::HubClient client(socket, "halfclose", permissionNotification());
  ASSERT_TRUE(client.started());
  EXPECT_TRUE(client.finish());
  // The node is looked up afresh in each round, since the one found before keeps its old name.
  ASSERT_TRUE(test::waitUntil(
      [&] {
        picture = cat(atspi, nimbar);
        return picture && picture->name == "Cat: an AI session needs you";
      },
      20000))
      << (picture ? picture->name : atspi.lastError()) << "\n" << test::readText(home / "app.log");

  const auto file = home / "screen.png";
  const auto renders = test::binaryDir().parent_path() / "renders" / "cat";
  // QImage::save does not create missing folders.
  std::filesystem::create_directories(renders);
  QImage shot;
  // Position and screenshot are renewed together, so the pixels are counted where the cat is now.
  EXPECT_TRUE(test::waitUntil(
      [&] {
        picture = cat(atspi, nimbar);
        shot = screenshot(x.display(), file);
        return picture && pixelsNear(shot, *picture->extents, agentStatusColor(AgentStatus::waiting)) >= 20;
      },
      10000))
      << "no waiting fur at " << picture->extents->x() << "," << picture->extents->y();
  // The margins add 80 pixels to the width and 20 to the height: a 24x24 cat gives a 104x44
  // picture. QImage::copy sets whatever lies outside the screenshot to 0.
  shot.copy(picture->extents->adjusted(-40, -10, 40, 10))
      .save(QString::fromStdString((renders / "on-screen-waiting.png").string()));

  // Another process writes the outfit the way the companion does.
  const auto wardrobe = home.path() / ".local" / "share" / "Zarn Nimbar" / "Cat Wardrobe";
  std::filesystem::create_directories(wardrobe);
  // The text goes to a temporary name in the same folder first. The rename then replaces
  // outfit.json in one step, so a reader never meets a half-written file.
  test::writeText(wardrobe / ".outfit.json.tmp", R"({"hat":"crown"})");
  std::filesystem::rename(wardrobe / ".outfit.json.tmp", wardrobe / "outfit.json");
  const QColor gold = colorFromHex(0xF2C14E);
  // Not fatal: without a crown the picture is still saved and the exit still checked.
  EXPECT_TRUE(test::waitUntil(
      [&] {
        picture = cat(atspi, nimbar);
        shot = screenshot(x.display(), file);
        return picture && pixelsNear(shot, *picture->extents, gold) >= 8;
      },
      15000))
      << "no crown on the cat";
  shot.copy(picture->extents->adjusted(-40, -10, 40, 10))
      .save(QString::fromStdString((renders / "on-screen-crown.png").string()));

  app.signal(SIGTERM);
  // wait() gives -1 for a process killed by the signal, so 0 means the application ended by itself
  // after SIGTERM.
  EXPECT_EQ(app.wait(), 0);
}

}  // namespace
}  // namespace nimbar
