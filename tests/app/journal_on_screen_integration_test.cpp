// On a private X server: the real application on a temporary home, linked
// to the stand-in companion over the real socket.
// - An agenda entry five minutes ahead peeks under the collapsed bar, as a
//   row a screen reader reads as title, status and time, and goes away by
//   itself some six seconds later.
// - An agent's reply holding a task reference and a pipe table is drawn
//   rendered (the table as a table) in the opened session.
#include "agents/hooks/agent_hooks.h"
#include "agents/hub/agent_store.h"
#include "atspi_session.h"
#include "child_process.h"
#include "core/paths.h"
#include "stand_in_companion.h"
#include "temp_home.h"
#include "xvfb_server.h"
#include "required_tools.h"

#include <QImage>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fstream>

namespace nimbar {
namespace {

using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

std::filesystem::path renders(const char* folder) {
  const auto dir = test::binaryDir().parent_path() / "renders" / folder;
  std::filesystem::create_directories(dir);
  return dir;
}

std::optional<test::AtspiNode> showingNamed(test::AtspiSession& atspi, const test::AtspiApp& app,
                                            const std::function<bool(const std::string&)>& wanted) {
  for (const auto& node : atspi.names(app))
    if (node.showing && wanted(node.name)) return node;
  return std::nullopt;
}

// Local time a little past noon, whatever the hour: an entry five minutes
// ahead is then on today's agenda. The application inherits the zone.
void middayZone() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  const int east = 12 - utc.tm_hour;  // hours east of UTC, -11 to 12
  const std::string zone = "NIM" + std::string(east > 0 ? "-" : "+") + std::to_string(std::abs(east));
  ::setenv("TZ", zone.c_str(), 1);
  ::tzset();
}

// The application on its own display and bus, linked to the companion.
struct RunningApp {
  RunningApp(test::XvfbServer& x, test::AtspiSession& atspi, test::TempHome& home, test::StandInCompanion& companion,
             std::map<std::string, std::string> base = {}) {
    for (const auto& [key, value] : atspi.environment()) base.insert_or_assign(key, value);
    auto env = test::onScreenEnvironment(base, home.path(), home.configHome(), x.display());
    env.insert_or_assign("XDG_DATA_HOME", (home.path() / ".local" / "share").string());
    env.insert_or_assign("ZARN_NIMBAR_BRIDGE", companion.socket);
    env.insert_or_assign("LANG", "en_US.UTF-8");
    process = std::make_unique<test::ChildProcess>(test::binaryDir() / "ZarnNimbar", std::vector<std::string>{}, env,
                                                   home / "app.log");
  }
  std::unique_ptr<test::ChildProcess> process;
};

json snapshot(const json& agenda) {
  return {{"revision", 1}, {"tasks", json::array()}, {"notes", json::array()}, {"ideas", json::array()},
          {"enabled", true}, {"calendarGranted", true}, {"rounds", 0}, {"focusMs", 0},
          {"events", json::array()}, {"agenda", agenda}};
}

TEST(JournalOnScreen, AnEntryFiveMinutesAheadPeeksUnderTheBarForSixSeconds) {
  test::XvfbServer x("1280x800x24");
  if (!x.ok()) NIMBAR_SKIP_MISSING_TOOL("Xvfb not available");
  if (auto missing = test::missingTools({"import"}); !missing.empty()) NIMBAR_SKIP_MISSING_TOOL(missing);
  if (auto missing = test::AtspiSession::unavailable(); !missing.empty()) NIMBAR_SKIP_MISSING_TOOL(missing);
  test::AtspiSession atspi;
  ASSERT_TRUE(atspi.ok()) << atspi.lastError();
  middayZone();
  test::TempHome home;
  test::StandInCompanion companion(home.path());
  ASSERT_TRUE(companion.ready());
  RunningApp run(x, atspi, home, companion);
  auto& app = *run.process;
  ASSERT_TRUE(app.started());
  const auto nimbar = test::AtspiApp::process(app.pid(), "ZarnNimbar");
  ASSERT_TRUE(test::waitUntil([&] { return !app.running() || companion.read().find("hello") != std::string::npos; },
                              30000))
      << test::readText(home / "app.log");

  // Today's day key and the minute five minutes from now, in local time.
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char day[16], clock[32];
  std::strftime(day, sizeof day, "%Y-%m-%d", &local);
  const int start = local.tm_hour * 60 + local.tm_min + 5;
  std::snprintf(clock, sizeof clock, "%02d:%02d", start / 60, start % 60);
  const json entry = {{"id", "ev-1"}, {"title", "Design review"}, {"date", day},
                      {"startMin", start}, {"endMin", start + 30}, {"allDay", false}, {"color", "#34C759"}};
  const auto pushed = Clock::now();
  ASSERT_TRUE(companion.says(json{{"t", "welcome"}, {"v", json::object()}}.dump() + "\n" +
                             json{{"t", "snapshot"}, {"v", snapshot(json::array({entry}))}}.dump() + "\n"));

  // The row under the collapsed bar: title, status and start time.
  auto isPeek = [&](const std::string& name) {
    return name.rfind("Design review, in ", 0) == 0 && name.ends_with(std::string(", ") + clock);
  };
  std::optional<test::AtspiNode> peek;
  ASSERT_TRUE(test::waitUntil([&] { return (peek = showingNamed(atspi, nimbar, isPeek)).has_value(); }, 10000))
      << "no peek\n" << test::readText(home / "app.log");
  EXPECT_TRUE(peek->name == "Design review, in 5 min, " + std::string(clock) ||
              peek->name == "Design review, in 4 min, " + std::string(clock))
      << peek->name;
  ASSERT_TRUE(peek->extents.has_value());
  // Centred under the bar at the top of the screen.
  EXPECT_LT(peek->extents->top(), 80);
  EXPECT_NEAR(peek->extents->center().x(), 640, 40);
  EXPECT_EQ(peek->extents->height(), 28);
  const QImage shot = test::screenshot(x.display(), home / "peek.png");
  ASSERT_FALSE(shot.isNull());
  shot.copy(QRect(340, 0, 600, 120)).save(QString::fromStdString((renders("calendar") / "on-screen-peek.png").string()));
  // The row is drawn: its line of text is lighter than the dark bar around it.
  int lit = 0;
  const QRect box = *peek->extents;
  for (int px = box.left(); px <= box.right(); ++px)
    if (qGray(shot.pixel(px, box.center().y())) > 120) ++lit;
  EXPECT_GT(lit, 20) << "the peek row holds no text";

  // It hides by itself, not before its six seconds.
  ASSERT_TRUE(test::waitUntil([&] { return !showingNamed(atspi, nimbar, isPeek).has_value(); }, 15000))
      << "the peek stayed";
  EXPECT_GE(std::chrono::duration<double>(Clock::now() - pushed).count(), 5.5);
  ASSERT_TRUE(app.running()) << test::readText(home / "app.log");
  app.signal(SIGTERM);
  EXPECT_EQ(app.wait(), 0);
}

constexpr const char* kPrompt = "Summarise the parser work";
constexpr const char* kReply =
    "Done, see [[Fix the parser]] next.\n"
    "| File | Tests |\n"
    "|---|:-:|\n"
    "| parser.cpp | 12 |\n"
    "| lexer.cpp | 4 |";

void writeSession(const std::filesystem::path& home) {
  const auto transcript = home / "s-reply.jsonl";
  std::ofstream out(transcript);
  out << json{{"type", "user"}, {"message", {{"role", "user"}, {"content", kPrompt}}}}.dump() << "\n";
  out << json{{"type", "assistant"},
              {"message", {{"id", "m1"}, {"role", "assistant"}, {"content", {{{"type", "text"}, {"text", kReply}}}}}}}
             .dump()
      << "\n";
  const auto now = static_cast<AgentDate>(std::time(nullptr));
  AgentSessionTable table;
  auto s = agentNewSession("s-reply", "claude", home.string(), AgentStatus::ready, now - 30, now);
  s.prompt = kPrompt;
  s.transcript = transcript.string();
  table[s.id] = s;
  saveAgentSessions(table, agentSessionsURL(home));
}

TEST(JournalOnScreen, AReplyWithATaskReferenceAndATableIsRenderedInTheOpenedSession) {
  test::XvfbServer x("1280x800x24");
  if (!x.ok()) NIMBAR_SKIP_MISSING_TOOL("Xvfb not available");
  if (auto missing = test::missingTools({"import", "xdotool"}); !missing.empty()) NIMBAR_SKIP_MISSING_TOOL(missing);
  if (auto missing = test::AtspiSession::unavailable(); !missing.empty()) NIMBAR_SKIP_MISSING_TOOL(missing);
  test::AtspiSession atspi;
  ASSERT_TRUE(atspi.ok()) << atspi.lastError();
  test::TempHome home;
  test::StandInCompanion companion(home.path());
  ASSERT_TRUE(companion.ready());
  AgentHooks hooks(home.path());
  ASSERT_FALSE(hooks.install());
  writeSession(home.path());
  RunningApp run(x, atspi, home, companion);
  auto& app = *run.process;
  ASSERT_TRUE(app.started());
  const auto nimbar = test::AtspiApp::process(app.pid(), "ZarnNimbar");
  ASSERT_TRUE(test::waitUntil([&] { return !app.running() || std::filesystem::exists(agentSocketPath(home.path())); },
                              30000));
  ASSERT_TRUE(app.running()) << test::readText(home / "app.log");

  // Open the panel with the pointer, then the session from its row.
  ASSERT_TRUE(test::xdotool(x.display(), "mousemove 640 12 click 1"));
  auto has = [&](const std::string& part) {
    return showingNamed(atspi, nimbar, [&](const std::string& name) { return name.find(part) != std::string::npos; });
  };
  std::optional<test::AtspiNode> row;
  ASSERT_TRUE(test::waitUntil([&] { return (row = has(kPrompt)).has_value(); }, 15000)) << atspi.lastError();
  ASSERT_TRUE(row->extents.has_value());
  const QPoint onRow = row->extents->center();
  ASSERT_TRUE(test::xdotool(x.display(), "mousemove " + std::to_string(onRow.x()) + " " + std::to_string(onRow.y())));
  ASSERT_TRUE(atspi.press(nimbar, "push button", "Expand session", 10000)) << atspi.lastError();

  // The reply's row shows in the opened session; let the panel finish
  // growing before the picture.
  auto reply = [&] { return showingNamed(atspi, nimbar, [](const std::string& name) { return name == kReply; }); };
  QRect box;
  ASSERT_TRUE(test::waitUntil([&] {
    const auto now = reply();
    if (!now || !now->extents || *now->extents != box) {
      box = now && now->extents ? *now->extents : QRect();
      return false;
    }
    return true;
  }, 15000)) << test::readText(home / "app.log");
  const QImage shot = test::screenshot(x.display(), home / "reply.png");
  ASSERT_FALSE(shot.isNull());
  shot.save(QString::fromStdString((renders("journal") / "on-screen-reply.png").string()));
  shot.copy(box.adjusted(-8, -8, 8, 8)).save(QString::fromStdString((renders("journal") / "on-screen-reply-row.png").string()));
  // The table is drawn as one: its header row lies on a faint wash across
  // the reply's width, which no line of plain text makes.
  int washed = 0;
  for (int y = box.top(); y <= box.bottom(); ++y) {
    int faint = 0;
    for (int px = box.left() + 2; px <= box.right() - 2; ++px) {
      const int g = qGray(shot.pixel(px, y));
      if (g >= 8 && g <= 40) ++faint;
    }
    if (faint > (box.width() - 4) * 7 / 10) ++washed;
  }
  EXPECT_GE(washed, 10) << "no table header in the reply at " << box.x() << "," << box.y() << " " << box.width() << "x" << box.height();

  app.signal(SIGTERM);
  EXPECT_EQ(app.wait(), 0);
}

}  // namespace
}  // namespace nimbar
