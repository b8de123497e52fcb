#include "agents/sources/claude_desktop.h"
#include "agents/sources/craft_sessions.h"

#include "hostile_inputs.h"
#include "temp_home.h"

#include <leveldb/db.h>
#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

using namespace nimbar;
using nimbar::test::TempHome;
using nimbar::test::writeText;
using nlohmann::json;

namespace {

// The unread list written the way the app's Local Storage keeps it.
void writeUnread(const std::filesystem::path& folder, const std::string& value) {
  std::filesystem::create_directories(folder);
  leveldb::Options options;
  options.create_if_missing = true;
  leveldb::DB* db = nullptr;
  ASSERT_TRUE(leveldb::DB::Open(options, folder.string(), &db).ok());
  db->Put({}, claudeUnreadKey(), value);
  delete db;
}

std::string utf16(const std::string& ascii) {
  std::string out(1, '\0');
  for (char c : ascii) out += std::string{c, '\0'};
  return out;
}

class DesktopHome : public ::testing::Test {
 protected:
  void SetUp() override { unsetenv("XDG_CONFIG_HOME"); }
  TempHome home;
};

}  // namespace

TEST_F(DesktopHome, UnreadListsAndGrace) {
  const auto storage = claudeDesktopLocalStorage(home.path());
  EXPECT_EQ(storage, home / ".config/Claude/Local Storage/leveldb");
  EXPECT_EQ(claudeDesktopUnreadIds(storage), std::nullopt);
  const std::string list = R"({"state":{"unreadIds":["local_b"]}})";
  writeUnread(storage, "\x01" + list);
  EXPECT_EQ(claudeDesktopUnreadIds(storage), (std::set<std::string>{"local_b"}));
  writeUnread(storage, utf16(list));
  EXPECT_EQ(claudeDesktopUnreadIds(storage), (std::set<std::string>{"local_b"}));
  writeUnread(storage, "\x02" + list);
  EXPECT_EQ(claudeDesktopUnreadIds(storage), std::nullopt);

  const std::set<std::string> unread = {"a", "b", "c", "terminal"};
  const std::map<std::string, std::string> locals = {{"a", "local_a"}, {"b", "local_b"}, {"c", "local_c"}};
  const std::map<std::string, double> since = {{"a", 990}, {"b", 900}, {"c", 985}};
  const std::set<std::string> appUnread = {"local_b"};
  // a: 10 s old, kept; b: on the app's list, kept; c: 15 s old, cleared.
  EXPECT_EQ(agentUnreadSeenInClaude(unread, since, locals, appUnread, std::nullopt, 1000),
            (std::set<std::string>{"c"}));
  // Without the list only the focused session is cleared, at once.
  EXPECT_EQ(agentUnreadSeenInClaude(unread, since, locals, std::nullopt, "local_a", 1000),
            (std::set<std::string>{"a"}));
  EXPECT_TRUE(agentUnreadSeenInClaude(unread, {}, {}, appUnread, std::nullopt, 1000).empty());
  // A missing mark time counts as long ago.
  EXPECT_EQ(agentUnreadSeenInClaude({"a"}, {}, locals, appUnread, std::nullopt, 1000), (std::set<std::string>{"a"}));
}

TEST_F(DesktopHome, SessionRecords) {
  const auto root = claudeDesktopSessionRecords(home.path());
  EXPECT_EQ(claudeDesktopLiveSessions(root), std::nullopt);
  std::filesystem::create_directories(root);
  EXPECT_EQ(claudeDesktopLiveSessions(root), (std::set<std::string>{}));
  writeText(root / "x/local_1.json", R"({"cliSessionId": "cc-1", "isArchived": false})");
  writeText(root / "local_2.json", R"({"cliSessionId":"cc-2","isArchived":true})");
  writeText(root / "local_3.json", R"({"cliSessionId":""})");
  writeText(root / "other.json", R"({"cliSessionId":"cc-9"})");
  EXPECT_EQ(claudeDesktopLiveSessions(root), (std::set<std::string>{"cc-1"}));
  const auto ids = claudeDesktopSessionIds({{"local_2", "known"}}, root);
  EXPECT_EQ(ids, (std::map<std::string, std::string>{{"local_1", "cc-1"}, {"local_2", "known"}}));
  writeText(root / "local_4.json", R"({"cliSessionId":"cc-4", broken)");
  EXPECT_EQ(claudeDesktopLiveSessions(root), std::nullopt);
}

TEST_F(DesktopHome, PermissionAnswersFromTheLog) {
  const std::string log =
      "2026-03-01 10:00:00 [info] Emitted tool permission request r1 for Bash in local_a\n"
      "2026-03-01 10:00:01 [info] Received permission response for r1: deny\n"
      "2026-03-01 10:00:02 [info] Emitted tool permission request r2 x local_b\n"
      "2026-03-01 10:00:03 [info] Received permission response for r2: allow\n"
      "2026-03-01 10:00:04 [info] Permission request r2 aborted\n"
      "2026-03-01 10:00:05 [info] Emitted tool permission request r3 x local_c\n"
      "2026-03-01 10:00:06 [info] Received permission response for r3:\n"
      "2026-03-01 10:00:07 [info] Emitted tool permission request r4 x local_d\n"
      "2026-03-01 10:00:08 [info] Permission request r4 aborted\n"
      "garbage Emitted tool permission request r5 x local_e\n";
  const auto list = claudeDesktopPermissions(log, "UTC");
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0].allowed, false);
  EXPECT_EQ(list[1].allowed, true);  // the abort after the answer changes nothing
  EXPECT_EQ(list[2].answered, std::nullopt);
  EXPECT_EQ(list[3].allowed, false);
  const double tenOClock = 1772359200;  // 2026-03-01 10:00:00 UTC
  EXPECT_EQ(list[0].emitted, tenOClock);
  EXPECT_EQ(claudeDesktopPermissionAnswer(list, {"local_b"}, tenOClock + 3.5), true);
  EXPECT_EQ(claudeDesktopPermissionAnswer(list, {"local_b"}, tenOClock + 4.5), std::nullopt);
  EXPECT_EQ(claudeDesktopPermissionAnswer(list, {"local_c"}, tenOClock), std::nullopt);
  EXPECT_EQ(claudeDesktopPermissionAnswer(list, {"local_z"}, tenOClock), std::nullopt);
  // The same lines read in another zone land an hour apart.
  EXPECT_EQ(claudeDesktopPermissions(log, "Europe/Berlin")[0].emitted, tenOClock - 3600);
  writeText(claudeDesktopLog(home.path()), std::string(300'000, 'x') + "\n" + log);
  EXPECT_EQ(claudeDesktopPermissions(claudeDesktopLogTail(claudeDesktopLog(home.path())), "UTC").size(), 4u);
  EXPECT_EQ(claudeDesktopLogTail(home / "none.log"), "");
}

// The log is another program's file: a FIFO in its place (which nobody
// writes) or a link to a device reads as an empty tail, and the read
// returns.
TEST_F(DesktopHome, ALogThatIsNoFileReadsAsEmpty) {
  using namespace nimbar::test;
  for (auto kind : {NotAFile::fifo, NotAFile::deviceLink, NotAFile::folder}) {
    SCOPED_TRACE(notAFileName(kind));
    placeNotAFile(claudeDesktopLog(home.path()), kind);
    auto tail = std::make_shared<std::string>("unread");
    ASSERT_TRUE(returnsAtAll([tail, log = claudeDesktopLog(home.path())] { *tail = claudeDesktopLogTail(log); }));
    EXPECT_EQ(*tail, "");
  }
}

TEST_F(DesktopHome, CraftSessions) {
  const std::string header = R"({"id":"s1","name":"n","workingDirectory":"~/proj","lastUsedAt":1000000})";
  const std::string text = header + "\n" + R"({"type":"user","id":"u1","content":"hi","timestamp":1002000})" + "\n" +
                           "not json\n" + R"({"type":"assistant","id":"a1","content":"hello","timestamp":1001000})" +
                           "\n";
  auto state = craftSessionState(text, home.path());
  ASSERT_TRUE(state);
  EXPECT_EQ(state->cwd, (home / "proj").string());
  EXPECT_EQ(state->updated, 1002);
  EXPECT_TRUE(state->finished);
  auto events = craftSessionEvents(*state, std::nullopt, 1010);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0]["payload"]["hook_event_name"], "UserPromptSubmit");
  EXPECT_EQ(events[0]["payload"]["session_id"], "craft-s1");
  EXPECT_EQ(events[1]["payload"]["last_assistant_message"], "hello");
  EXPECT_EQ(events[1]["bundle"], craftAgentBundle);
  EXPECT_TRUE(craftSessionEvents(*state, CraftSeen{"u1", "a1"}, 1010).empty());
  EXPECT_TRUE(craftSessionEvents(*state, std::nullopt, 1002 + 300).empty());
  // A tool line after the reply keeps the Stop back.
  state = craftSessionState(text + R"({"type":"tool_result","id":"t"})" + "\n", home.path());
  EXPECT_EQ(craftSessionEvents(*state, CraftSeen{"u1", ""}, 1010).size(), 0u);
  EXPECT_FALSE(craftSessionState(R"({"id":""})", home.path()));
  EXPECT_EQ(craftSessionState(R"({"id":"x","workingDirectory":"~"})", home.path())->cwd, "~");
  // Files: only recent ones.
  writeText(home / ".craft-agent/workspaces/w/sessions/s/session.jsonl", text);
  const double now = static_cast<double>(std::time(nullptr));
  EXPECT_EQ(craftSessionFiles(home.path(), 21'600, now).size(), 1u);
  EXPECT_TRUE(craftSessionFiles(home.path(), 21'600, now + 21'601).empty());
}
