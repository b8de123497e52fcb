// The mirroring passes of the transcript watch over a fake home: the Claude
// desktop app's unread list, log and session records, and Craft Agent files.
#include "agents/list/agent_session_places.h"
#include "agents/sources/claude_desktop.h"
#include "model/model_sources.h"
#include "request_host.h"

#include <leveldb/db.h>
#include <nlohmann/json.hpp>

#include <QDateTime>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

using namespace nimbar;
using namespace nimbar::test;
using nlohmann::json;

namespace {

// Extends the request host with the desktop app's files in the temporary home. Tests write a log,
// a record or an unread list there, call sync() for one mirroring pass and then look at the model.
struct MirrorHost : RequestHost {
  MirrorHost() {
    // An inherited XDG_CONFIG_HOME could lead the config lookup out of the temporary home.
    unsetenv("XDG_CONFIG_HOME");
    auto& s = model.agentIntake.services;
    // Title and main-thread jobs run inline, so their results are in the model when sync()
    // returns.
    s.titleQueue = [](std::function<void()> job) { job(); };
    s.toMain = [](std::function<void()> job) { job(); };
    s.home = [this] { return host.home.path().string(); };
    s.claudeDesktopLiveSessions = nullptr;
    connectSourceServices(model);
  }
  // The hook outlives this host, so it is cleared here to keep one test's focused session out of
  // the next.
  ~MirrorHost() { claudeDesktopFocusedHook() = nullptr; }

  double now() const { return host.clock.nowMs() / 1000; }
  std::filesystem::path home() const { return host.home.path(); }
  void sync() { syncAgentMirrors(model); }
  // Makes a session look as if it came from the desktop app. A missing session is first created by
  // a prompt event, then tagged with the app's bundle. The record file ties the app's name,
  // local_<id>, to the session id, which is how a log line about local_s1 can reach session s1.
  // Without a status the session keeps the one it has.
  void desktopSession(const std::string& id, std::optional<AgentStatus> status = std::nullopt) {
    if (!session(id)) event("UserPromptSubmit", {{"session_id", id}, {"prompt", "go"}});
    AgentSessionTable table = model.agents();
    table[id].bundle = claudeDesktopBundle;
    if (status) table[id].status = *status;
    model.setAgents(std::move(table));
    writeText(claudeDesktopSessionRecords(home()) / ("local_" + id + ".json"), json{{"cliSessionId", id}}.dump());
  }
  // A log line stamped `seconds` after now, in local time as the app writes it.
  std::string logLine(double seconds, const std::string& text) const {
    const auto at = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>((now() + seconds) * 1000)).toLocalTime();
    // The stamp holds whole seconds, so any fraction of `seconds` is lost in the written line.
    return at.toString("yyyy-MM-dd HH:mm:ss").toStdString() + " [info] " + text + "\n";
  }
};

// Writes the list as a real LevelDB store: the byte 0x01, then JSON with the ids under
// state.unreadIds. A failed open ends only this helper, not the test that called it.
void writeUnreadList(const std::filesystem::path& folder, const std::string& ids) {
  std::filesystem::create_directories(folder);
  leveldb::Options options;
  options.create_if_missing = true;
  leveldb::DB* db = nullptr;
  ASSERT_TRUE(leveldb::DB::Open(options, folder.string(), &db).ok());
  db->Put({}, claudeUnreadKey(), "\x01" + json{{"state", {{"unreadIds", json::parse(ids)}}}}.dump());
  // Deleting the handle closes the store and releases its lock, without which the model could not
  // open the same folder.
  delete db;
}

}  // namespace

TEST(SourceMirrors, DesktopAnswerInTheLogMovesTheSessionOnAndClosesItsRequest) {
  MirrorHost h;
  h.event("UserPromptSubmit", {{"prompt", "go"}});
  HeldConnection& held = h.ask(RequestHost::permission("Bash", {{"command", "ls"}}));
  ASSERT_EQ(h.model.agentRequests->size(), 1u);
  h.desktopSession("s1");
  ASSERT_EQ(h.session()->status, AgentStatus::waiting);
  // The wait is dated now, between the request at -0.5 s and the answer at +0.5 s in the log
  // below.
  h.model.agentServices.waitingSince["s1"] = h.now();
  writeText(claudeDesktopLog(h.home()),
            h.logLine(-0.5, "Emitted tool permission request r1 Bash local_s1") +
                h.logLine(0.5, "Received permission response for r1: allow"));
  h.sync();
  // "allow" moves the session from waiting to runningTool, and the held request goes with it.
  EXPECT_EQ(h.session()->status, AgentStatus::runningTool);
  EXPECT_TRUE(h.model.agentRequests->empty());
  EXPECT_EQ(held.answer(), "");  // closed without an answer

  // A denial moves a waiting session to working.
  h.desktopSession("s2", AgentStatus::question);
  h.model.agentServices.waitingSince["s2"] = h.now();
  writeText(claudeDesktopLog(h.home()), h.logLine(0, "Emitted tool permission request r2 Bash local_s2") +
                                            h.logLine(1, "Received permission response for r2: deny"));
  h.sync();
  EXPECT_EQ(h.session("s2")->status, AgentStatus::working);
}

TEST(SourceMirrors, UnreadMarksFollowTheDesktopApp) {
  MirrorHost h;
  h.desktopSession("a", AgentStatus::ready);
  h.desktopSession("b", AgentStatus::ready);
  h.model.agentUnread.set({"a", "b"});
  // unreadSince is kept in milliseconds, unlike waitingSince in the test above, which takes now()
  // in seconds.
  h.model.agentServices.unreadSince["a"] = (h.now() - 10) * 1000;
  h.model.agentServices.unreadSince["b"] = (h.now() - 15) * 1000;
  // An empty list says the app has nothing unread, so what remains marked depends on the age of
  // each mark alone.
  writeUnreadList(claudeDesktopLocalStorage(h.home()), "[]");
  h.sync();
  EXPECT_EQ(*h.model.agentUnread, (std::set<std::string>{"a"}));  // 10 s kept, 15 s cleared
  EXPECT_FALSE(h.model.agentServices.unreadSince.count("b"));

  // A value the reader can't decode falls back to the session the app shows.
  std::filesystem::remove_all(claudeDesktopLocalStorage(h.home()));
  // The store is gone, so the hook decides: local_a leads through its record to session a, whose
  // mark is cleared although it is still only 10 s old.
  claudeDesktopFocusedHook() = [](const std::filesystem::path&) { return std::optional<std::string>("local_a"); };
  h.sync();
  EXPECT_TRUE(h.model.agentUnread->empty());
}

TEST(SourceMirrors, CraftSessionsBecomeAgentSessions) {
  MirrorHost h;
  const double ms = h.now() * 1000;
  const auto file = h.home() / ".craft-agent/workspaces/w/sessions/s/session.jsonl";
  // The first line describes the session and each later line is one message. Used 10 s ago, the
  // session is recent enough to be taken in, under its own id with "craft-" in front.
  writeText(file, json{{"id", "c1"}, {"workingDirectory", "/tmp/p"}, {"lastUsedAt", ms - 10'000}}.dump() + "\n" +
                      json{{"type", "user"}, {"id", "u1"}, {"content", "write tests"}}.dump() + "\n");
  h.sync();
  ASSERT_TRUE(h.session("craft-c1"));
  EXPECT_EQ(h.session("craft-c1")->prompt, "write tests");
  EXPECT_EQ(h.session("craft-c1")->status, AgentStatus::working);
  std::ofstream(file, std::ios::app) << json{{"type", "assistant"}, {"id", "a1"}, {"content", "done"}}.dump() << "\n";
  // The append can fall within the same file timestamp as the first write. Moving the time on by a
  // second makes the change visible to a check by modification time.
  std::filesystem::last_write_time(file, std::filesystem::last_write_time(file) + std::chrono::seconds(1));
  h.sync();
  // The last message sets the status: a user line left the session working, and an assistant line
  // makes it ready.
  EXPECT_EQ(h.session("craft-c1")->status, AgentStatus::ready);

  // A session first met five minutes after its activity is not replayed.
  writeText(h.home() / ".craft-agent/workspaces/w/sessions/old/session.jsonl",
            json{{"id", "c2"}, {"lastUsedAt", ms - 300'000}}.dump() + "\n" +
                json{{"type", "user"}, {"id", "u1"}, {"content", "old"}}.dump() + "\n");
  h.sync();
  // 300,000 ms is five minutes, against the 10 s of the session that was accepted.
  EXPECT_FALSE(h.session("craft-c2"));
}
