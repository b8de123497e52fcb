/*
 * Sends JSON requests to the agent session bridge while terminals, transcripts and desktop apps
 * are replaced by lambdas over the fixture's fields. A session listed in `live` is answered as
 * running; failing that, a transcript file under the temporary home makes it a finished one.
 * Routes, desktop records and failed searches are cached across requests, so tests either move the
 * fixture's clock past an expiry or hold it still to show that something else dropped the entry.
 */
#include "agents/sources/claude_desktop.h"
#include "companion/sessions/agent_session_bridge.h"
#include "companion/sessions/archived_sessions.h"
#include "temp_home.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <set>
#include <thread>

namespace nimbar {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using bridgeseam::AgentInputRoute;
using Kind = AgentInputRoute::Kind;

// Fake terminal access and agent sources under a temporary home; the
// clock of the caches is the test's.
struct BridgeFixture {
  test::TempHome home;
  // Seconds, as the caches see them. Raising it expires entries without waiting.
  double now = 1000;
  std::map<std::string, AgentSession> live;
  // `typed` also keeps texts whose sending was reported as failed, because the fake records before
  // it answers.
  std::vector<std::string> unbound, typed;
  // Counts the routes really looked up; a request served from the cache leaves it unchanged.
  int routeLookups = 0;
  AgentInputRoute liveRoute;
  bool sendWorks = true;
  // Keyed by session id. The second value of a record says whether the app holds the session as
  // archived.
  std::map<std::string, bridgeseam::ClaudeDesktopRecord> records;
  std::set<std::string> codexDesktop;
  // A set, so repeated lookups in the same folder count once and a test can compare it with the
  // one folder expected.
  std::set<fs::path> recordRoots;

  BridgeFixture() {
    setenv("HOME", home.path().c_str(), 1);
    setAgentBridgeClock([this] { return now; });
    // The tests reuse ids such as "s1" and the clock starts at 1000 for each fixture, so entries
    // left by an earlier test would still look fresh.
    agentBridgeResetCaches();
    setAgentSessionSnapshot([this](const std::string& id) -> std::optional<AgentSession> {
      auto it = live.find(id);
      return it == live.end() ? std::nullopt : std::optional(it->second);
    });
    setAgentSessionUnbind([this](const std::string& id) { unbound.push_back(id); });
    auto& s = agentSessionSeams();
    // Starts from empty seams; tests that need unarchiving or desktop sending add those themselves
    // after the fixture is built.
    s = {};
    s.agentInputRoute = [this](const AgentSession&) {
      ++routeLookups;
      return liveRoute;
    };
    s.agentSendText = [this](const std::string& text, const AgentInputRoute&) {
      typed.push_back(text);
      return sendWorks;
    };
    s.agentSendInterrupt = [](const AgentInputRoute&) { return true; };
    // The stamp is the file's size, so a test has to change the length of a transcript for it to
    // count as changed. Without a path or a file it is empty.
    s.agentTranscriptStamp = [](const std::optional<std::string>& path) {
      return path && fs::exists(*path) ? std::to_string(fs::file_size(*path)) : std::string();
    };
    // Gives the whole file as one item. The role is left at its default, which the read test
    // expects to come out as "user".
    s.agentTranscriptItems = [](const std::string& path, int, bool) {
      bridgeseam::AgentTranscriptItem item;
      item.id = 1;
      item.text = test::readText(path);
      item.tool = "Bash";
      return std::vector<bridgeseam::AgentTranscriptItem>{item};
    };
    s.claudeDesktopRecord = [this](const std::string& id, const fs::path& root) -> std::optional<bridgeseam::ClaudeDesktopRecord> {
      recordRoots.insert(root);
      auto it = records.find(id);
      return it == records.end() ? std::nullopt : std::optional(it->second);
    };
    s.codexDesktopThread = [this](const std::string& id) { return codexDesktop.count(id) > 0; };
    // Looks directly in `root`, with no subfolders, so tests place rollout files right under
    // "sessions" or "archived_sessions".
    s.codexRolloutFile = [](const std::string& id, const fs::path& root) -> std::optional<fs::path> {
      auto file = root / ("rollout-" + id + ".jsonl");
      return fs::exists(file) ? std::optional(file) : std::nullopt;
    };
  }
  // The installed lambdas hold this fixture's address and the places they are installed in outlive
  // it, so each has to be cleared here.
  ~BridgeFixture() {
    agentSessionSeams() = {};
    setAgentSessionSnapshot({});
    setAgentSessionUnbind({});
    setAgentBridgeClock({});
  }

  json ask(const json& request) { return agentSessionBridge(request); }
  // The reference stays valid when more sessions are added, as map elements don't move. A test can
  // alter the session later, and the next request sees the change because the snapshot is taken
  // from the map each time.
  AgentSession& addLive(const std::string& id) {
    auto& s = live[id];
    s.id = id;
    s.source = "claude";
    s.status = AgentStatus::working;
    return s;
  }
};

TEST(AgentSessionBridge, ResolutionAnswers) {
  BridgeFixture f;
  EXPECT_EQ(f.ask(json::object()), json::parse(R"({"error":"missing session"})"));
  EXPECT_EQ(f.ask({{"session", ""}, {"command", "read"}}), json::parse(R"({"error":"missing session"})"));
  // The C entry point takes text; input that doesn't parse is answered like a request without a
  // session. The caller owns the answer and releases it with free().
  char* answer = nimbarAgentSession("not json");
  EXPECT_EQ(json::parse(answer), json::parse(R"({"error":"missing session"})"));
  std::free(answer);
  // An id found neither live nor on disk is reported as missing, not as an error.
  EXPECT_EQ(f.ask({{"session", "nobody"}, {"command", "read"}}), json::parse(R"({"missing":true})"));
  f.addLive("s1");
  EXPECT_EQ(f.ask({{"session", "s1"}}), json::parse(R"({"error":"unknown command"})"));
  // Command names are case-sensitive.
  EXPECT_EQ(f.ask({{"session", "s1"}, {"command", "Read"}}), json::parse(R"({"error":"unknown command"})"));
}

TEST(AgentSessionBridge, ReadCachesByStamp) {
  BridgeFixture f;
  auto& s = f.addLive("s1");
  s.title = "Fix it";
  s.transcript = (f.home / "t.jsonl").string();
  test::writeText(*s.transcript, "hello");
  f.liveRoute = {Kind::terminal, {}, "/dev/pts/3", "", ""};
  auto first = f.ask({{"session", "s1"}, {"command", "read"}});
  EXPECT_EQ(first["status"], "working");
  EXPECT_EQ(first["client"], "claude");
  EXPECT_EQ(first["title"], "Fix it");
  EXPECT_EQ(first["route"], json::parse(R"({"available":true,"canStop":false})"));
  EXPECT_EQ(first["items"], json::parse(R"([{"id":1,"role":"user","text":"hello","tool":"Bash"}])"));
  // Handing back the stamp of the last read gets "unchanged" and no items as long as the
  // transcript keeps its size. An empty stamp, as below, gets the items.
  auto again = f.ask({{"session", "s1"}, {"command", "read"}, {"stamp", first["stamp"]}});
  EXPECT_EQ(again["unchanged"], true);
  EXPECT_FALSE(again.contains("items"));
  EXPECT_TRUE(f.ask({{"session", "s1"}, {"command", "read"}, {"stamp", ""}}).contains("items"));
  // A session with a host gets no items and an empty stamp, although its transcript path still
  // names a readable local file.
  s.host = "box";
  auto remote = f.ask({{"session", "s1"}, {"command", "read"}});
  EXPECT_EQ(remote["items"], json::array());
  EXPECT_EQ(remote["stamp"], "");
}

TEST(AgentSessionBridge, SendStopUnarchiveUnbind) {
  BridgeFixture f;
  auto& s = f.addLive("s1");
  s.taskId = "task-1";
  f.liveRoute = {Kind::terminal, {}, "/dev/pts/3", "", ""};
  // The text is trimmed first, so white space without images counts as empty.
  EXPECT_EQ(f.ask({{"session", "s1"}, {"command", "send"}, {"text", " \n "}})["error"], "Nothing to send");
  EXPECT_EQ(f.ask({{"session", "s1"}, {"command", "send"}, {"images", {"/a.png", "/b.png"}}}),
            json::parse(R"({"ok":true})"));
  EXPECT_EQ(f.typed.back(), "/a.png\n/b.png");
  EXPECT_EQ(f.ask({{"session", "s1"}, {"command", "send"}, {"text", " hi "}, {"images", {"/a.png"}}}),
            json::parse(R"({"ok":true})"));
  // The trimmed text comes first, then a blank line, then the image paths one per line.
  EXPECT_EQ(f.typed.back(), "hi\n\n/a.png");
  EXPECT_EQ(f.routeLookups, 1);  // the route is reused for 10 s
  f.sendWorks = false;
  auto failed = f.ask({{"session", "s1"}, {"command", "send"}, {"text", "x"}});
  EXPECT_TRUE(failed["error"].get<std::string>().starts_with("Couldn't reach the terminal"));
  f.ask({{"session", "s1"}, {"command", "read"}});
  // The clock hasn't moved since the first lookup, so expiry can't explain the second one.
  EXPECT_EQ(f.routeLookups, 2);  // a failed send drops the cached route

  const size_t before = f.typed.size();
  EXPECT_EQ(f.ask({{"session", "s1"}, {"command", "stop"}})["error"], "This session can't be stopped from here");
  EXPECT_EQ(f.typed.size(), before);
  f.liveRoute = {Kind::tmux, {}, "%1", "", ""};
  // The terminal route was cached by the read above. 11 s takes it past its 10 s life; otherwise
  // the stop would be refused again and the tmux route never looked up.
  f.now += 11;
  EXPECT_EQ(f.ask({{"session", "s1"}, {"command", "stop"}}), json::parse(R"({"ok":true})"));

  // A live session that isn't archived answers ok even though no unarchive seam is installed.
  EXPECT_EQ(f.ask({{"session", "s1"}, {"command", "unarchive"}}), json::parse(R"({"ok":true})"));
  // An unbind takes effect only if its text equals the session's current task id. Another id, null
  // or an empty text is still answered ok but leaves the binding alone.
  for (const json& text : {json("task-2"), json(), json("")})
    EXPECT_EQ(f.ask({{"session", "s1"}, {"command", "unbind"}, {"text", text}}), json::parse(R"({"ok":true})"));
  EXPECT_TRUE(f.unbound.empty());
  f.ask({{"session", "s1"}, {"command", "unbind"}, {"text", "task-1"}});
  EXPECT_EQ(f.unbound, std::vector<std::string>{"s1"});
}

// The companion link takes the work of a request on the main thread and
// answers it from a worker: an "unbind" has run on the main thread by the
// time the worker's answer leaves.
TEST(AgentSessionBridge, UnbindRunsOnTheMainThreadBeforeTheAnswer) {
  BridgeFixture f;
  f.addLive("s1").taskId = "task-1";
  std::vector<std::thread::id> threads;
  setAgentSessionUnbind([&](const std::string& id) {
    f.unbound.push_back(id);
    threads.push_back(std::this_thread::get_id());
  });
  // The request is resolved here on the main thread; the returned function only produces the
  // answer and may run elsewhere.
  auto work = agentSessionCall({{"session", "s1"}, {"command", "unbind"}, {"text", "task-1"}});
  json answer;
  // join() blocks the main thread without running its events. An unbind merely posted to that
  // thread would still be pending at the checks below, so they pass only if it ran during
  // agentSessionCall().
  std::thread([&] { answer = work(); }).join();
  EXPECT_EQ(answer, json::parse(R"({"ok":true})"));
  EXPECT_EQ(f.unbound, std::vector<std::string>{"s1"}) << "not carried out before the answer";
  EXPECT_EQ(threads, std::vector<std::thread::id>{std::this_thread::get_id()}) << "not on the main thread";
}

TEST(ArchivedSessions, FoundOnDiskWithRoutes) {
  BridgeFixture f;
  // An empty id, one with a slash, one with ".." and one of 201 characters give no session. The
  // 200 characters tried next are still accepted.
  for (const std::string& id : {std::string(), std::string("a/b"), std::string("a..b"), std::string(201, 'x')})
    EXPECT_FALSE(agentArchivedSession(id, f.home.path())) << id;
  const std::string long200(200, 'y');
  test::writeText(f.home / ".claude/projects/p" / (long200 + ".jsonl"), "{}");
  EXPECT_TRUE(agentArchivedSession(long200, f.home.path()));

  // Claude Code wins over Codex; "sessions" over "archived_sessions".
  test::writeText(f.home / ".claude/projects/p/both.jsonl", "{}");
  test::writeText(f.home / ".codex/sessions/rollout-both.jsonl", "{}");
  test::writeText(f.home / ".codex/sessions/rollout-cx.jsonl", "{}");
  test::writeText(f.home / ".codex/archived_sessions/rollout-cx.jsonl", "{}");
  auto both = agentArchivedSession("both", f.home.path());
  ASSERT_TRUE(both);
  EXPECT_EQ(both->source, "claude");
  EXPECT_EQ(both->status, AgentStatus::ended);
  EXPECT_EQ(both->cwd, "");
  EXPECT_EQ(both->started, both->updated);
  // File times may count from another epoch than the system clock. Subtracting the file clock's
  // present and adding the system clock's turns the file's age into system time; the 2 s allow for
  // the clocks being read at different moments.
  EXPECT_NEAR(both->updated,
              std::chrono::duration<double>(fs::last_write_time(*both->transcript).time_since_epoch()).count() -
                  std::chrono::duration<double>(fs::file_time_type::clock::now().time_since_epoch()).count() +
                  std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count(),
              2);
  // The same id has a rollout file in both folders, so the path shows which one is preferred.
  EXPECT_EQ(agentArchivedSession("cx", f.home.path())->transcript, (f.home / ".codex/sessions/rollout-cx.jsonl").string());

  // A search in vain is cached for 60 s.
  EXPECT_FALSE(agentArchivedSession("late", f.home.path()));
  test::writeText(f.home / ".claude/projects/p/late.jsonl", "{}");
  // The file exists by now, but at 30 s the failed search is still remembered. The next step makes
  // it 61 s, just past the limit, and the disk is searched again.
  f.now += 30;
  EXPECT_FALSE(agentArchivedSession("late", f.home.path()));
  f.now += 31;
  EXPECT_TRUE(agentArchivedSession("late", f.home.path()));

  // Finished sessions: the Codex desktop app's thread, Claude's records.
  f.codexDesktop.insert("cx");
  // "cx" isn't live, yet it can be written to and stopped because the Codex desktop app knows its
  // thread.
  auto route = f.ask({{"session", "cx"}, {"command", "read"}})["route"];
  EXPECT_EQ(route, json::parse(R"({"available":true,"canStop":true})"));
  // "late" has a transcript but no desktop record, so nothing can take a message for it and it is
  // read only.
  route = f.ask({{"session", "late"}, {"command", "read"}})["route"];
  EXPECT_EQ(route["available"], false);
  EXPECT_EQ(route["hint"], "This session has ended; read only here");
  f.records["both"] = {"local_1", true};
  auto read = f.ask({{"session", "both"}, {"command", "read"}});
  // A session with a desktop record reads "ready" even while archived; the archive shows in the
  // route, which then takes no messages.
  EXPECT_EQ(read["status"], "ready");
  EXPECT_EQ(read["route"]["archived"], true);
  EXPECT_EQ(read["route"]["available"], false);
  // The desktop app's records are looked up where it keeps them on Linux.
  EXPECT_EQ(f.recordRoots, std::set<fs::path>{claudeDesktopSessionRecords(f.home.path())});
  EXPECT_EQ(f.ask({{"session", "both"}, {"command", "send"}, {"text", "x"}})["error"],
            "This session is archived in Claude; take it out first");
  // No unarchive seam is installed in this test, so the request ends in the error answer.
  EXPECT_EQ(f.ask({{"session", "both"}, {"command", "unarchive"}})["error"],
            "Couldn't take this session out of the archive in Claude; handle it there");
}

// After an unarchive the session's desktop record and route are read afresh:
// a session the app let go of reads live and takes a message at once, one it
// kept archived still refuses, and one whose record is gone reads ended.
TEST(ArchivedSessions, UnarchiveDropsTheCachedRecordAndRoute) {
  // What the fake desktop app does when asked to unarchive: clear the archived mark, leave the
  // record alone, or delete it.
  enum class App { letsGo, refuses, dropsRecord };
  const struct {
    const char* name;
    App app;
    // The answers expected in turn from the unarchive, from the read after it (its route only) and
    // from a send.
    json unarchived, route, sent;
  } cases[] = {
      {"succeeded", App::letsGo, json::parse(R"({"ok":true})"), json::parse(R"({"available":true,"canStop":true})"),
       json::parse(R"({"ok":true})")},
      {"refused", App::refuses,
       {{"error", "Couldn't take this session out of the archive in Claude; handle it there"}},
       {{"archived", true}, {"available", false}, {"canStop", false}, {"hint", "This session is archived in Claude"}},
       {{"error", "This session is archived in Claude; take it out first"}}},
      {"record gone", App::dropsRecord,
       {{"error", "Couldn't take this session out of the archive in Claude; handle it there"}},
       {{"available", false}, {"canStop", false}, {"hint", "This session has ended; read only here"}},
       {{"error", "This session has ended; read only here"}}},
  };
  for (const auto& c : cases) {
    // A fresh fixture for each case clears the caches, so the same id can be used again.
    BridgeFixture f;
    test::writeText(f.home / ".claude/projects/p/d1.jsonl", "{}");
    f.records["d1"] = {"local_1", true};
    std::vector<std::string> typed;
    auto& seams = agentSessionSeams();
    // Changes the record as the app would and reports success only if the session was let go. The
    // bridge has to look at the record again to notice, also when the request failed.
    seams.agentUnarchiveClaudeSession = [&](const std::string& id) {
      if (c.app == App::letsGo) f.records[id].archived = false;
      if (c.app == App::dropsRecord) f.records.erase(id);
      return c.app == App::letsGo;
    };
    // Records into the local `typed`, not the fixture's, so it counts only messages that reached
    // the desktop app.
    seams.agentSendToDesktop = [&](bridgeseam::AgentDesktopApp, const std::string& text, const std::string&, bool) {
      typed.push_back(text);
      return bridgeseam::AgentDesktopSend::sent;
    };
    seams.agentDesktopSendNote = [](bridgeseam::AgentDesktopSend, bridgeseam::AgentDesktopApp) {
      return std::optional<std::string>();
    };
    // The archived record and its route are cached by a first read.
    ASSERT_EQ(f.ask({{"session", "d1"}, {"command", "read"}})["route"]["archived"], true) << c.name;

    EXPECT_EQ(f.ask({{"session", "d1"}, {"command", "unarchive"}}), c.unarchived) << c.name;
    // The clock stands still throughout, so the archived record read earlier can't have expired.
    // The new route shows that the unarchive itself dropped the cached entries, in the failing
    // cases too: "record gone" changes from archived to ended.
    EXPECT_EQ(f.ask({{"session", "d1"}, {"command", "read"}})["route"], c.route) << c.name;
    EXPECT_EQ(f.ask({{"session", "d1"}, {"command", "send"}, {"text", "go on"}}), c.sent) << c.name;
    // A refused message must be stopped before the app is called, not merely answered with an
    // error.
    EXPECT_EQ(typed.size(), c.app == App::letsGo ? 1u : 0u) << c.name;
  }
}

TEST(ArchivedSessions, RestoreURL) {
  // The first id is the one to open and ends up in the URL. The second only matters when it equals
  // the first: then there is no URL, as in the third check.
  EXPECT_EQ(agentDesktopRestoreURL("local_ab-9", std::nullopt), "claude://claude.ai/epitaxy/local_ab-9");
  EXPECT_EQ(agentDesktopRestoreURL("local_ab-9", "local_x"), "claude://claude.ai/epitaxy/local_ab-9");
  EXPECT_FALSE(agentDesktopRestoreURL("local_ab-9", "local_ab-9"));
  // The id goes into the URL as it stands, so one with a space is turned down, as are one with
  // another prefix than "local_" and a missing one.
  EXPECT_FALSE(agentDesktopRestoreURL("local_a b", std::nullopt));
  EXPECT_FALSE(agentDesktopRestoreURL("remote_ab", std::nullopt));
  EXPECT_FALSE(agentDesktopRestoreURL(std::nullopt, std::nullopt));
}

}  // namespace
}  // namespace nimbar
