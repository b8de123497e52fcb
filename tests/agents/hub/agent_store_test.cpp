/*
 * Checks that agent sessions survive the trip to the sessions file and back, and that the rules
 * for ageing and the size limit change or drop the right ones. The store tests work in a temporary
 * home: they fill the file through saveAgentSessions or with raw text, then read it back through
 * loadAgentSessions, which skips bad records and prunes as it reads. The prune and limit tests
 * hand over a table directly and need no file. All of them pass in or count back from one fixed
 * time, so ages come out the same on every run.
 */
#include "agents/record/agent_session_json.h"
#include "agents/hub/agent_prune.h"
#include "agents/hub/agent_store.h"
#include "hostile_inputs.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

using namespace nimbar;
using nlohmann::json;

namespace {

constexpr AgentDate kNow = 1.7e9;

// The result has no terminal and no host, and its age is kNow minus updated. Tests that need a
// terminal, a remote host or another source set it afterwards.
AgentSession session(const std::string& id, AgentStatus status = AgentStatus::ready, AgentDate updated = kNow) {
  AgentSession s = agentNewSession(id, "claude", "/w/" + id, status, updated - 100, updated);
  s.root = "/w";
  return s;
}

// Only for sessions that can be encoded: the result is dereferenced without a check.
json record(const AgentSession& s) {
  return *agentSessionToJSON(s);
}

// The mask drops the file type bits and keeps the permission, setuid, setgid and sticky bits. If
// stat fails, the expectation reports it and the zeroed struct yields mode 0. Links are followed.
mode_t modeOf(const std::filesystem::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// Keeps the closed-terminal rule out of tests that are about something else.
const auto kAlive = [](const std::string&) { return true; };

// idleCleanup is in minutes, so the default of 120 sets a limit of 7200 s. Unwrapping with value()
// keeps a load that yields no table from passing as one that yields an empty table.
AgentSessionTable load(const std::filesystem::path& url, int idleCleanup = 120) {
  return loadAgentSessions(url, kNow, idleCleanup, kAlive).value();
}

}  // namespace

TEST(AgentStore, SaveWritesPrivateFileAndRoundTrips) {
  test::TempHome home;
  const auto url = agentSessionsURL(home.path());
  EXPECT_EQ(url, home.path() / ".zarn-nimbar/sessions.json");

  AgentSessionTable table{{"a", session("a")}, {"b", session("b", AgentStatus::working)}};
  table["b"].title = "T";
  saveAgentSessions(table, url);
  EXPECT_EQ(modeOf(url.parent_path()), 0700u) << "the hooks home is created private";
  EXPECT_EQ(modeOf(url), 0600u);
  const auto written = json::parse(test::readText(url));
  ASSERT_TRUE(written.is_array());
  EXPECT_EQ(written.size(), 2u);
  // Loading prunes too, but both sessions have age 0 at kNow, so nothing may be changed or dropped
  // and the tables must compare equal.
  EXPECT_EQ(load(url), table);

  ::chmod(url.c_str(), 0644);
  ::chmod(url.parent_path().c_str(), 0750);
  // Saves over modes that were just loosened: the file goes from 0644 back to 0600, whereas the
  // folder gets 0700 only when the save creates it.
  saveAgentSessions(table, url);
  EXPECT_EQ(modeOf(url), 0600u) << "an older file's mode is replaced";
  EXPECT_EQ(modeOf(url.parent_path()), 0750u) << "an existing folder keeps its mode";
}

TEST(AgentStore, EmptyTableRemovesTheFile) {
  test::TempHome home;
  const auto url = agentSessionsURL(home.path());
  // There is no file yet, so the removal has nothing to do and must neither fail nor leave a file
  // behind.
  saveAgentSessions({}, url);
  EXPECT_FALSE(std::filesystem::exists(url));
  saveAgentSessions({{"a", session("a")}}, url);
  // Without this check the last expectation could pass because the file had never been written.
  ASSERT_TRUE(std::filesystem::exists(url));
  saveAgentSessions({}, url);
  EXPECT_FALSE(std::filesystem::exists(url));
}

TEST(AgentStore, UnencodableTableLeavesTheOldFile) {
  test::TempHome home;
  const auto url = agentSessionsURL(home.path());
  saveAgentSessions({{"a", session("a")}}, url);
  const std::string before = test::readText(url);
  AgentSession broken = session("b");
  // JSON has no way to write infinity, so this session has no valid encoding. The bytes on disk
  // must be the same after the attempt.
  broken.costUSD = std::numeric_limits<double>::infinity();
  saveAgentSessions({{"a", session("a")}, {"b", broken}}, url);
  EXPECT_EQ(test::readText(url), before);
}

TEST(AgentStore, TextThatIsNotUTF8DoesNotBlockSaving) {
  test::TempHome home;
  const auto url = agentSessionsURL(home.path());
  AgentSession odd = session("odd");
  // These are the first two bytes of a three-byte UTF-8 sequence, as left when text is cut at a
  // byte count. By default nlohmann's dump throws on them, so saving has to replace them; the pair
  // becomes a single U+FFFD.
  odd.prompt = "cut \xE2\x80";
  saveAgentSessions({{"odd", odd}}, url);
  const auto loaded = load(url);
  ASSERT_EQ(loaded.size(), 1u);
  EXPECT_EQ(loaded.at("odd").prompt, "cut \uFFFD");
}

TEST(AgentStore, LoadRules) {
  test::TempHome home;
  const auto url = agentSessionsURL(home.path());
  json noUpdated = record(session("x"));
  noUpdated.erase("updated");
  // Three records share the id "d": one updated 5 s before kNow, one 1 s before, and one that ties
  // with the first and differs by its title.
  const AgentSession older = session("d", AgentStatus::ready, kNow - 5);
  AgentSession newer = session("d", AgentStatus::working, kNow - 1);
  AgentSession equalLater = session("d", AgentStatus::ready, kNow - 5);
  equalLater.title = "second";

  // keptAside is expected whenever content could not be used, and a single bad record is enough.
  // Dropping a duplicate is normal and sets nothing aside, nor does a file holding just a blank.
  const struct {
    const char* name;
    std::string file;
    std::vector<std::string> ids;
    bool keptAside;
  } cases[] = {
      {"missing file", "", {}, false},
      {"empty file", " ", {}, false},
      {"empty array", "[]", {}, false},
      {"object instead of array", R"({"id":"a"})", {}, true},
      {"not JSON", "[{", {}, true},
      {"a bad record is skipped, the rest kept", json::array({record(session("a")), noUpdated}).dump(), {"a"}, true},
      {"unknown status skipped",
       json::array({[] { auto r = record(session("s")); r["status"] = "napping"; return r; }(), record(session("t"))}).dump(),
       {"t"}, true},
      {"duplicates keep the later update", json::array({record(newer), record(older)}).dump(), {"d"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the copy set aside by the previous case, which would otherwise satisfy the check for
    // this one.
    std::filesystem::remove_all(url.parent_path());
    // The case is recognised by its name, so it must go on starting with "missing"; under another
    // name it would write a file of zero bytes instead.
    if (!std::string(c.name).starts_with("missing")) test::writeText(url, c.file);
    const auto table = load(url);
    std::vector<std::string> ids;
    for (const auto& [id, s] : table) ids.push_back(id);
    EXPECT_EQ(ids, c.ids);
    // += appends to the file name itself and gives sessions.json.bad; the / operator would give a
    // path inside sessions.json.
    auto aside = url;
    aside += ".bad";
    EXPECT_EQ(std::filesystem::exists(aside), c.keptAside);
    if (c.keptAside) {
      EXPECT_EQ(test::readText(aside), c.file) << "the whole file is kept aside";
      EXPECT_EQ(modeOf(aside), 0600u);
    }
  }

  // The newer record stands first in the file, so a rule of "last one wins" would give ready here.
  // The update time decides, and position counts only for the tie below.
  test::writeText(url, json::array({record(newer), record(older)}).dump());
  EXPECT_EQ(load(url).at("d").status, AgentStatus::working);
  test::writeText(url, json::array({record(older), record(equalLater)}).dump());
  EXPECT_EQ(load(url).at("d").title, "second") << "equal updates keep the later record";
}

// Something that is no file where sessions.json belongs, or one nested past
// the limit: loading gives an empty table at once and the thing is moved
// (or copied) aside, so the next save writes a regular file beside it.
TEST(AgentStore, HostileSessionFilesLoadEmptyAndAreKeptAside) {
  // Opening a FIFO for reading normally blocks until a writer appears, so a load that opened the
  // path without care would hang here.
  for (auto kind : {test::NotAFile::fifo, test::NotAFile::deviceLink, test::NotAFile::folder}) {
    SCOPED_TRACE(test::notAFileName(kind));
    test::TempHome home;
    const auto url = agentSessionsURL(home.path());
    test::placeNotAFile(url, kind);
    EXPECT_TRUE(load(url).empty());
    auto aside = url;
    aside += ".bad";
    // symlink_status looks at the entry itself. Plain exists would follow the device link and
    // answer for its target.
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(aside)));
    saveAgentSessions({{"a", session("a")}}, url);
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(url)));
    EXPECT_EQ(load(url).size(), 1u);
  }
  test::TempHome home;
  const auto url = agentSessionsURL(home.path());
  // The nesting grows with the input, so code that recursed once per level could exhaust the
  // stack. The copy set aside must still match byte for byte.
  const std::string deep = "[" + test::deepJsonArray(100000) + "]";
  test::writeText(url, deep);
  EXPECT_TRUE(load(url).empty());
  EXPECT_EQ(test::readText(home.path() / ".zarn-nimbar/sessions.json.bad"), deep);
}

TEST(AgentStore, BadRecordsSurviveTheNextSave) {
  test::TempHome home;
  const auto url = agentSessionsURL(home.path());
  // The second record has nothing but an id, so loading skips it and the save below writes a file
  // without it.
  const std::string file = json::array({record(session("good")), json{{"id", "bad"}}}).dump();
  test::writeText(url, file);
  const auto table = load(url);
  ASSERT_EQ(table.size(), 1u);
  saveAgentSessions(table, url);
  EXPECT_EQ(load(url), table);
  // Checked last on purpose: neither the save nor the second load, which finds only good records,
  // may replace the copy made by the first load.
  EXPECT_EQ(test::readText(home.path() / ".zarn-nimbar/sessions.json.bad"), file);
}

TEST(AgentStore, LoadPrunes) {
  test::TempHome home;
  const auto url = agentSessionsURL(home.path());
  AgentSession ended = session("ended", AgentStatus::ended);
  AgentSession closed = session("closed", AgentStatus::working);
  closed.tty = "/dev/pts/99";
  saveAgentSessions({{"ended", ended}, {"closed", closed}}, url);
  const auto deadTerminal = [](const std::string& tty) { return tty != "/dev/pts/99"; };

  EXPECT_TRUE(loadAgentSessions(url, kNow, 120, deadTerminal).value().empty());
  // Both sessions are still in the file, so the load before this one did not write its pruned
  // table back. With clean-up at 0 the closed session is marked ended and stamped with the load
  // time, kNow + 1, while the one that had already ended keeps its old time.
  const auto kept = loadAgentSessions(url, kNow + 1, 0, deadTerminal).value();
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept.at("ended"), ended);
  EXPECT_EQ(kept.at("closed").status, AgentStatus::ended);
  EXPECT_EQ(kept.at("closed").updated, kNow + 1);
}

// Two ages matter: past 600 s of quiet a session may turn idle, and past the clean-up limit it may
// be removed. Both limits are exclusive, so 600 s and 7200 s still stay while 601 s and 7201 s do
// not. A closed terminal comes before the quiet rule: the working session quiet for 5000 s becomes
// ended, not idle. A live local terminal keeps a ready session ready at that same age.
TEST(AgentPrune, Rules) {
  const auto dead = [](const std::string&) { return false; };
  const struct {
    const char* name;
    std::function<void(AgentSession&)> setup;
    int idleCleanup;
    std::optional<AgentStatus> after;  // none: removed
    // Terminals count as alive unless a case passes its own check, so only the closed-terminal
    // cases fill this in.
    std::function<bool(const std::string&)> tty = [](const std::string&) { return true; };
  } cases[] = {
      {"codex background run even with clean-up off",
       [](AgentSession& s) { s.source = "codex"; s.firstPrompt = "## Memory Writing Agent: go"; }, 0, std::nullopt},
      {"ended removed", [](AgentSession& s) { s.status = AgentStatus::ended; }, 120, std::nullopt},
      {"ended kept with clean-up off", [](AgentSession& s) { s.status = AgentStatus::ended; }, 0, AgentStatus::ended},
      {"ended companion run stays young",
       [](AgentSession& s) { s.status = AgentStatus::ended; s.fenwaRun = "zarn-calendar-agent-1"; s.updated = kNow - 7200; },
       120, AgentStatus::ended},
      {"ended companion run goes when old",
       [](AgentSession& s) { s.status = AgentStatus::ended; s.fenwaRun = "zarn-calendar-agent-1"; s.updated = kNow - 7201; },
       120, std::nullopt},
      {"remote waiting never removed by age",
       [](AgentSession& s) { s.host = "box"; s.status = AgentStatus::waiting; s.updated = kNow - 99999; }, 120,
       AgentStatus::waiting},
      {"remote ready quiet 601 s turns idle", [](AgentSession& s) { s.host = "box"; s.updated = kNow - 601; }, 120,
       AgentStatus::idle},
      {"closed terminal removed", [](AgentSession& s) { s.tty = "/dev/pts/1"; }, 120, std::nullopt, dead},
      {"closed terminal ends with clean-up off",
       [](AgentSession& s) { s.tty = "/dev/pts/1"; s.status = AgentStatus::working; s.updated = kNow - 5000; }, 0,
       AgentStatus::ended, dead},
      {"working quiet 601 s turns idle", [](AgentSession& s) { s.status = AgentStatus::working; s.updated = kNow - 601; },
       120, AgentStatus::idle},
      {"working quiet exactly 600 s stays", [](AgentSession& s) { s.status = AgentStatus::working; s.updated = kNow - 600; },
       120, AgentStatus::working},
      {"ready local with live terminal stays ready",
       [](AgentSession& s) { s.tty = "/dev/pts/1"; s.updated = kNow - 5000; }, 0, AgentStatus::ready},
      {"no terminal past the idle limit removed", [](AgentSession& s) { s.updated = kNow - 7201; }, 120, std::nullopt},
      {"exactly at the idle limit stays (idle)", [](AgentSession& s) { s.updated = kNow - 7200; }, 120, AgentStatus::idle},
      {"waiting without terminal kept", [](AgentSession& s) { s.status = AgentStatus::question; s.updated = kNow - 9000; },
       120, AgentStatus::question},
  };
  for (const auto& c : cases) {
    // Each case starts from a fresh ready session of age 0 and changes just the fields its rule
    // depends on.
    AgentSession s = session("p");
    c.setup(s);
    const auto pruned = pruneAgentSessions({{"p", s}}, kNow, c.idleCleanup, c.tty);
    const auto it = pruned.find("p");
    // Removal is mapped to nullopt, so one comparison covers both a missing session and a wrong
    // status.
    EXPECT_EQ(it == pruned.end() ? std::nullopt : std::optional(it->second.status), c.after) << c.name;
  }
}

// A device that exists is not enough: /dev/null is there, yet it must count as dead.
TEST(AgentPrune, TerminalLiveness) {
  EXPECT_FALSE(agentTTYAlive("/dev/pts/does-not-exist"));
  EXPECT_FALSE(agentTTYAlive("/dev/null")) << "no process has it as its terminal";
}

// Ids come back oldest first, passing over sessions that wait for the user. With six sessions and
// a limit of 4, two must go: wait-old is second oldest but is skipped, so idle-old follows
// busy-old.
TEST(AgentStore, OverTheLimitTheLeastRecentlyUpdatedSessionsGo) {
  AgentSessionTable table;
  table["busy-old"] = session("busy-old", AgentStatus::working, kNow - 100);
  table["wait-old"] = session("wait-old", AgentStatus::waiting, kNow - 90);
  table["idle-old"] = session("idle-old", AgentStatus::ready, kNow - 80);
  table["idle-mid"] = session("idle-mid", AgentStatus::ended, kNow - 50);
  table["busy-new"] = session("busy-new", AgentStatus::runningTool, kNow - 10);
  table["idle-new"] = session("idle-new", AgentStatus::idle, kNow);
  EXPECT_TRUE(agentSessionsOverLimit(table, 6).empty());
  // Working sessions go as any other: a flood of new busy ones must not
  // grow the table.
  EXPECT_EQ(agentSessionsOverLimit(table, 4), (std::vector<std::string>{"busy-old", "idle-old"}));
  // A session waiting for the user stays even when it is the oldest.
  EXPECT_EQ(agentSessionsOverLimit(table, 1),
            (std::vector<std::string>{"busy-old", "idle-old", "idle-mid", "busy-new", "idle-new"}));
  // A limit of 0 asks for six removals, but only five sessions may go, so the table can stay above
  // the limit.
  EXPECT_EQ(agentSessionsOverLimit(table, 0), agentSessionsOverLimit(table, 1));
}
