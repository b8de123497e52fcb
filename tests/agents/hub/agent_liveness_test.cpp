/*
 * Checks which sessions agentUpstreamArchived finds archived in the tools' own databases, which
 * ones count as deleted elsewhere or ready for cleanup, and how an age is worded. The archive
 * tests build small SQLite databases under a temporary home, pass that root along with the
 * sessions, and compare the ids that come back, some after putting a lock or a FIFO in the way.
 * The rule tests hand in the time, file existence, live ids and archived ids as arguments, so they
 * need no database.
 */
#include "agents/hub/agent_liveness.h"

#include "core/files.h"
#include "hostile_inputs.h"
#include "temp_home.h"

#include <gtest/gtest.h>
#include <QDateTime>
#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <memory>

using namespace nimbar;
using namespace nimbar::test;
namespace fs = std::filesystem;

namespace {

// Returns void because gtest's ASSERT macros need it; a failed ASSERT leaves only this helper, and
// the calling test goes on.
void exec(const fs::path& db, const std::string& sql) {
  fs::create_directories(db.parent_path());
  sqlite3* handle = nullptr;
  ASSERT_EQ(sqlite3_open(db.c_str(), &handle), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(handle, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(handle);
  sqlite3_close(handle);
}

// With both trailing numbers 0, the `now` given to the rule tests reads directly as the session's
// age in seconds.
AgentSession session(const std::string& id, const std::string& source) {
  return agentNewSession(id, source, "/w", AgentStatus::ready, 0, 0);
}

std::vector<std::string> filesIn(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::recursive_directory_iterator(folder))
    if (e.is_regular_file()) names.push_back(fs::relative(e.path(), folder).string());
  // Directory iteration has no fixed order, so two listings can be compared only once sorted.
  std::sort(names.begin(), names.end());
  return names;
}

// Whether another connection holds a lock that keeps readers out.
bool locked(const fs::path& db) {
  sqlite3* handle = nullptr;
  sqlite3_open_v2(db.c_str(), &handle, SQLITE_OPEN_READONLY, nullptr);
  // Opening takes no lock; reading the table does. No busy timeout is set on this connection, so a
  // held lock shows at once as SQLITE_BUSY.
  const int rc = sqlite3_exec(handle, "SELECT count(*) FROM threads", nullptr, nullptr, nullptr);
  sqlite3_close(handle);
  return rc == SQLITE_BUSY;
}

}  // namespace

TEST(AgentUpstreamArchived, ReadsTheToolDatabasesReadOnly) {
  TempHome home;
  const fs::path codex = home / ".codex/state_5.sqlite";
  // Covers archived, not archived and NULL, which counts as not archived. The id with a quote in
  // it must match its row like a plain one.
  exec(codex,
       "CREATE TABLE threads (id TEXT, archived INTEGER);"
       "INSERT INTO threads VALUES ('a1', 1), ('a0', 0), ('an', NULL), ('q''uote', 1);");
  // Journal mode WAL is stored in the database and outlasts this connection, so the look later
  // meets a WAL database whose side files went when exec closed it.
  exec(home / ".local/share/opencode/opencode.db",
       "PRAGMA journal_mode=WAL; CREATE TABLE session (id TEXT, time_archived INTEGER);"
       "INSERT INTO session VALUES ('o1', 1700000000);");
  // A valid database without the table looked for: c1 gets no answer, and the other databases
  // still give theirs.
  exec(home / ".config/Cursor/User/globalStorage/state.vscdb", "CREATE TABLE other (x);");
  const auto before = filesIn(home.path());
  const auto modified = fs::last_write_time(codex);

  // Same id and source as an archived row, but on another host. The result is a set, so this entry
  // would not show by itself if it matched.
  auto remote = session("a1", "codex");
  remote.host = "box";
  const std::vector<AgentSession> sessions = {
      session("a1", "codex"), session("a0", "codex"),  session("an", "codex"),  session("q'uote", "codex"),
      session("zz", "codex"), session("o1", "opencode"), session("c1", "cursor"), session("a1", "claude"), remote};
  EXPECT_EQ(agentUpstreamArchived(sessions, home.path().string()), (std::set<std::string>{"a1", "q'uote", "o1"}));
  EXPECT_EQ(filesIn(home.path()), before);  // no journal, -wal or -shm left behind
  EXPECT_EQ(fs::last_write_time(codex), modified);

  TempHome empty;  // no databases at all: nothing, and nothing created
  EXPECT_TRUE(agentUpstreamArchived(sessions, empty.path().string()).empty());
  EXPECT_TRUE(filesIn(empty.path()).empty());
}

TEST(AgentUpstreamArchived, ALockedDatabaseGivesNoIds) {
  TempHome home;
  const fs::path codex = home / ".codex/state_5.sqlite";
  exec(codex, "CREATE TABLE threads (id TEXT, archived INTEGER); INSERT INTO threads VALUES ('a1', 1);");
  // The lock is held by a separate sqlite3 process, fed through a pipe, so it meets the look as a
  // running tool's lock would.
  FILE* writer = popen(("sqlite3 " + codex.string() + " > /dev/null").c_str(), "w");
  ASSERT_NE(writer, nullptr);
  // The probe below takes a read lock for a moment: the writer waits it out
  // instead of failing its BEGIN.
  std::fputs(".timeout 10000\nBEGIN EXCLUSIVE;\nUPDATE threads SET archived = 1;\n", writer);
  // Without the flush the commands could sit in this process's buffer and the lock would never be
  // seen.
  std::fflush(writer);
  bool held = false;
  // Polls up to 500 times, 10 ms apart, so about 5 s of sleeping before the test gives up.
  for (int i = 0; i < 500 && !held; ++i) {
    held = locked(codex);
    if (!held) usleep(10'000);
  }
  ASSERT_TRUE(held);
  // Row a1 was committed with archived = 1, so the empty result comes from the lock and not from
  // the data.
  EXPECT_TRUE(agentUpstreamArchived({session("a1", "codex")}, home.path().string()).empty());
  std::fputs("ROLLBACK;\n.quit\n", writer);
  // Waits for the sqlite3 process to exit, so its lock is gone before the second look.
  pclose(writer);
  EXPECT_EQ(agentUpstreamArchived({session("a1", "codex")}, home.path().string()), (std::set<std::string>{"a1"}));
}

// A database path that is no regular file gives no ids and the look
// returns (opening a FIFO nobody writes would wait for good), while the
// other tools' databases are still read.
TEST(AgentUpstreamArchived, ADatabaseThatIsNoFileGivesNoIds) {
  for (auto kind : {NotAFile::fifo, NotAFile::deviceLink, NotAFile::folder}) {
    SCOPED_TRACE(notAFileName(kind));
    TempHome home;
    placeNotAFile(home / ".codex/state_5.sqlite", kind);
    exec(home / ".local/share/opencode/opencode.db",
         "PRAGMA journal_mode=WAL; CREATE TABLE session (id TEXT, time_archived INTEGER);"
         "INSERT INTO session VALUES ('o1', 1700000000);");
    // The lambda holds its own share of the set, so the set lives as long as the lambda does, even
    // past this pass of the loop.
    auto archived = std::make_shared<std::set<std::string>>();
    ASSERT_TRUE(returnsAtAll([archived, root = home.path().string()] {
      *archived = agentUpstreamArchived({session("a1", "codex"), session("o1", "opencode")}, root);
    }));
    EXPECT_EQ(*archived, (std::set<std::string>{"o1"}));
  }
}

// SQLite opens a rollback-journal database's journal (and a WAL left
// beside it) with a blocking open: a FIFO under one of those names gives
// that database no ids, and the look returns with the other tools' ids.
TEST(AgentUpstreamArchived, AFileBesideTheDatabaseThatIsNoFileGivesNoIds) {
  struct Case {
    const char* database;
    const char* create;
    const char* source;
    const char* suffix;
  };
  const char* threads = "CREATE TABLE threads (id TEXT, archived INTEGER); INSERT INTO threads VALUES ('a1', 1);";
  const char* composers =
      "CREATE TABLE composerHeaders (composerId TEXT, isArchived INTEGER); INSERT INTO composerHeaders VALUES ('a1', 1);";
  const Case cases[] = {
      {".codex/state_5.sqlite", threads, "codex", "-journal"},
      {".codex/state_5.sqlite", threads, "codex", "-wal"},
      {".config/Cursor/User/globalStorage/state.vscdb", composers, "cursor", "-journal"},
      {".config/Cursor/User/globalStorage/state.vscdb", composers, "cursor", "-wal"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.database) + c.suffix);
    TempHome home;
    exec(home / c.database, c.create);
    exec(home / ".local/share/opencode/opencode.db",
         "PRAGMA journal_mode=WAL; CREATE TABLE session (id TEXT, time_archived INTEGER);"
         "INSERT INTO session VALUES ('o1', 1700000000);");
    const std::vector<AgentSession> sessions = {session("a1", c.source), session("o1", "opencode")};
    // A look before the FIFO is placed proves that a1 is found, so its absence afterwards is due
    // to the FIFO alone.
    EXPECT_EQ(agentUpstreamArchived(sessions, home.path().string()), (std::set<std::string>{"a1", "o1"}));
    placeNotAFile(home / (std::string(c.database) + c.suffix), NotAFile::fifo);
    auto archived = std::make_shared<std::set<std::string>>();
    ASSERT_TRUE(returnsAtAll([archived, sessions, root = home.path().string()] {
      *archived = agentUpstreamArchived(sessions, root);
    }));
    EXPECT_EQ(*archived, (std::set<std::string>{"o1"}));
  }
}

TEST(AgentLiveness, DeletedElsewhereAndCleanupRules) {
  const auto exists = [](const std::string& path) { return path == "/there"; };
  const std::set<std::string> archived = {"arch"};
  // By default the session is not a desktop one and the live set is unknown (nullopt), which is
  // distinct from a known but empty set.
  const auto judge = [&](AgentSession s, AgentDate now, bool desktop = false,
                         std::optional<std::set<std::string>> live = std::nullopt) {
    return agentDeletedElsewhere(s, now, desktop, exists, live, archived);
  };
  // Its id is in the archived set, which is enough without a prompt or transcript, but only when
  // it is idle for more than 60 s.
  auto s = session("arch", "codex");
  EXPECT_FALSE(judge(s, 60));  // updated within 60 s
  EXPECT_TRUE(judge(s, 61));
  s.status = AgentStatus::working;
  EXPECT_FALSE(judge(s, 61));
  // This id is not in the archived set, so the transcript decides: it must be missing, and the
  // session must have had a prompt.
  auto gone = session("g", "claude");
  gone.transcript = "/gone";
  EXPECT_FALSE(judge(gone, 100));  // no prompt
  gone.prompt = "hi";
  EXPECT_TRUE(judge(gone, 100));
  gone.transcript = "/there";
  EXPECT_FALSE(judge(gone, 100));
  EXPECT_FALSE(judge(gone, 100, true));                          // live set unknown
  EXPECT_FALSE(judge(gone, 100, true, std::set<std::string>{}));  // empty live set
  // A non-empty live set without this id marks a desktop session deleted although its transcript
  // exists; on another host the same input does not.
  EXPECT_TRUE(judge(gone, 100, true, std::set<std::string>{"other"}));
  gone.host = "box";
  EXPECT_FALSE(judge(gone, 100, true, std::set<std::string>{"other"}));

  auto quiet = session("q", "claude");
  EXPECT_FALSE(agentSessionCleanupEligible(quiet, 7200));
  // A quiet session becomes eligible only after more than 7200 s, two hours. Waiting blocks
  // cleanup at any age tried here, and ended allows it at once.
  EXPECT_TRUE(agentSessionCleanupEligible(quiet, 7201));
  quiet.status = AgentStatus::waiting;
  EXPECT_FALSE(agentSessionCleanupEligible(quiet, 99999));
  quiet.status = AgentStatus::ended;
  EXPECT_TRUE(agentSessionCleanupEligible(quiet, 0));
}

TEST(AgentLiveness, ElapsedTexts) {
  const AgentDate noon = 1767355200;  // a midday, so that 25 h cross two midnights below
  struct Case {
    double seconds;
    std::string text;
  };
  const Case cases[] = {{-5, "now"}, {59, "now"}, {60, "1m"}, {3599, "59m"}, {3600, "1h"}, {86'399, "23h"}};
  // Units are cut, not rounded: 3599 s is 59m and 86399 s is 23h. A start 5 s in the future still
  // reads as now.
  for (const auto& c : cases) EXPECT_EQ(agentElapsed(noon - c.seconds, noon), c.text) << c.seconds;
  // 25 hours from 23:30 local time cross two midnights.
  const AgentDate lateEvening = QDateTime(QDate(2026, 1, 10), QTime(23, 30)).toSecsSinceEpoch();
  // Days count midnights crossed, not full 24 hours: 10 January 23:30 plus 25 h is 12 January
  // 00:30, hence 2d, while 24 h ends on the 11th, hence 1d.
  EXPECT_EQ(agentElapsed(lateEvening, lateEvening + 25 * 3600), "2d");
  EXPECT_EQ(agentElapsed(lateEvening, lateEvening + 24 * 3600), "1d");
}
