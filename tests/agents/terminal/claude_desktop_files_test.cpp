/*
 * Log files and session records written into a temporary home stand for the desktop app's own
 * data, and the lookups must pick the right session, title or link from them. Log searches work
 * from the end and fall back to the preceding log, while record lookups weigh archive state,
 * activity time and file name. Most tests look for a value that must be refused or passed over as
 * well as the one to find. The last test also plays the app itself, changing a record while the
 * code waits for it.
 */
#include "agents/terminal/agent_jump.h"
#include "agents/terminal/claude_desktop_files.h"
#include "agents/terminal/desktop_send.h"
#include "agents/sources/claude_desktop.h"
#include "agents/terminal/terminal_hooks.h"
#include "core/files.h"
#include "hostile_inputs.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>

namespace nimbar {
namespace {

class ClaudeDesktopFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // The code under test reads file heads through this hook, so it has to be set before any
    // record lookup. A missing file gives no value, which differs from an empty head.
    agentTerminalHooks().agentFileHead = [](const std::string& path, size_t length) -> std::optional<std::string> {
      auto text = readFile(path);
      if (!text) return std::nullopt;
      return text->substr(0, length);
    };
  }
  // The hooks outlive a single test, so the function is removed again to keep it from reaching
  // later ones.
  void TearDown() override { agentTerminalHooks().agentFileHead = nullptr; }
  test::TempHome home;
};

TEST_F(ClaudeDesktopFiles, LastLineValueAcrossChunkBoundaries) {
  // The text is 291 bytes long and holds two marker lines. Chunks of 64 and 70 cannot take it in
  // one read, while 4096 can. The later marker must win in each case, with the blanks and the tab
  // around its value trimmed.
  const std::string marker = "sessionId=";
  const auto log = home / "main.log";
  // Marker at the very start of the last chunk, its value running past it.
  for (size_t chunk : {size_t(64), size_t(70), size_t(4096)}) {
    std::string head(200, 'x');
    std::string text = head + "\n" + "sessionId= old\n" + std::string(50, 'y') + "\n";
    const std::string tail = "sessionId=  local_new \t\n";
    text += tail;
    test::writeText(log, text);
    EXPECT_EQ(agentLastLineValue(log, marker, chunk), "local_new") << chunk;
  }
  test::writeText(log, "");
  EXPECT_FALSE(agentLastLineValue(log, marker));
  test::writeText(log, "no marker\n");
  // A chunk of 4 bytes is shorter than the 10-byte marker, so pieces must be joined across reads
  // and the search must still come to an end.
  EXPECT_FALSE(agentLastLineValue(log, marker, 4));
}

TEST_F(ClaudeDesktopFiles, FocusFromPredecessorLog) {
  const auto log = home / "logs" / "main.log";
  test::writeText(log, "nothing\n");
  // The current log has no focus line, so this older one is consulted; its null says that no
  // session has the focus.
  test::writeText(home / "logs" / "main1.log", "LocalSessions.setFocusedSession: sessionId=null\n");
  EXPECT_EQ(claudeDesktopFocusedSession(log).kind, ClaudeDesktopFocus::Kind::none);
  // Once the current log has a line of its own, the older log no longer counts.
  test::writeText(log, "LocalSessions.setFocusedSession: sessionId=local_a\n");
  EXPECT_EQ(claudeDesktopFocusedSession(log), (ClaudeDesktopFocus{ClaudeDesktopFocus::Kind::session, "local_a"}));
}

// A log that is no regular file counts as a log without the line (the
// predecessor is asked), and the search returns: a FIFO nobody writes would
// hold the jump queue for good. A log is searched no further back than
// agentLastLineSearchBytes from its end.
TEST_F(ClaudeDesktopFiles, FocusSkipsALogThatIsNoFileOrTooFarBack) {
  using test::NotAFile;
  const auto log = home / "logs" / "main.log";
  const std::string line = "LocalSessions.setFocusedSession: sessionId=";
  test::writeText(home / "logs" / "main1.log", line + "local_before\n");
  // The expected answer whenever the current log cannot supply one.
  const ClaudeDesktopFocus before{ClaudeDesktopFocus::Kind::session, "local_before"};
  const struct {
    const char* name;
    std::function<void(const std::filesystem::path&)> place;
    ClaudeDesktopFocus expected;
  } cases[] = {
      {"a FIFO", [](const auto& f) { test::placeNotAFile(f, NotAFile::fifo); }, before},
      {"a link to /dev/zero", [](const auto& f) { test::placeNotAFile(f, NotAFile::deviceLink); }, before},
      {"a folder", [](const auto& f) { test::placeNotAFile(f, NotAFile::folder); }, before},
      {"a log whose line lies too far back",
       [&](const auto& f) {
         test::writeText(f, line + "local_old\n");
         // Growing the file fills it with zero bytes after the line. At one byte over the limit,
         // the first byte of the line falls out of reach, so the marker is no longer whole.
         std::filesystem::resize_file(f, agentLastLineSearchBytes + 1);
       },
       before},
      {"a log whose line lies just within the search",
       [&](const auto& f) {
         test::writeText(f, line + "local_old\n");
         // One byte shorter, the line's first byte is the first one searched and the marker is
         // found. The line feed written after the value keeps the zero bytes out of it.
         std::filesystem::resize_file(f, agentLastLineSearchBytes);
       },
       {ClaudeDesktopFocus::Kind::session, "local_old"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The previous case may have left a folder, a FIFO or a link; remove_all deletes a link itself
    // and not its target.
    std::filesystem::remove_all(log);
    c.place(log);
    // Shared ownership and a copied path keep the call's data alive even if it is still running
    // after the wait has been given up.
    auto focus = std::make_shared<ClaudeDesktopFocus>();
    ASSERT_TRUE(test::returnsAtAll([focus, log] { *focus = claudeDesktopFocusedSession(log); }));
    EXPECT_EQ(*focus, c.expected);
  }
}

TEST_F(ClaudeDesktopFiles, RecordsPreferNotArchivedAndLookAtTheHead) {
  const auto root = home / "records";
  test::writeText(root / "a" / "local_old.json",
                  R"({"cliSessionId":"cli-1","isArchived":true,"lastActivityAt":900})");
  test::writeText(root / "b" / "local_live.json",
                  R"({"cliSessionId":"cli-1","isArchived":false,"lastActivityAt":100})");
  // The session id lies behind 5000 bytes of padding, beyond the part of a record that is read, so
  // the lookup for cli-2 finds nothing.
  test::writeText(root / "local_late.json", "{\"pad\":\"" + std::string(5000, 'p') + "\",\"cliSessionId\":\"cli-2\"}");
  test::writeText(root / "other.json", R"({"cliSessionId":"cli-1"})");
  // The live record wins although the archived one has the later activity, 900 against 100. The id
  // in other.json does not count, as the file name lacks the local_ prefix.
  EXPECT_EQ(claudeDesktopRecord("cli-1", root), (ClaudeDesktopRecord{"local_live", false}));
  EXPECT_FALSE(claudeDesktopRecord("cli-2", root));
  EXPECT_FALSE(claudeDesktopRecord("", root));
  // The reverse lookup goes from a record's name to its session id and needs the full name, prefix
  // included.
  EXPECT_EQ(claudeDesktopCliSession(std::string("local_live"), root), "cli-1");
  EXPECT_FALSE(claudeDesktopCliSession(std::string("live"), root));
}

TEST_F(ClaudeDesktopFiles, SessionTitleIsTheLatestListedRecordsTitle) {
  const auto root = home / "claude-code-sessions";
  test::writeText(root / "w1" / "local_a.json",
                  R"({"cliSessionId":"cli-1","title":"Older","lastActivityAt":100})");
  // The two candidates lie in different subfolders, so activity time decides between them: 300
  // beats 100.
  test::writeText(root / "w2" / "local_b.json",
                  R"({"cliSessionId":"cli-1","title":"Newest","lastActivityAt":300})");
  // Archived, untitled and another session's records never give the title.
  test::writeText(root / "local_c.json",
                  R"({"cliSessionId":"cli-1","title":"Archived","isArchived":true,"lastActivityAt":900})");
  test::writeText(root / "local_d.json", R"({"cliSessionId":"cli-1","title":"","lastActivityAt":950})");
  // The wanted id is the beginning of this one, so ids must be compared whole. Each record that
  // has to be passed over carries a later time than 300 and would win if its rule were dropped.
  test::writeText(root / "local_e.json", R"({"cliSessionId":"cli-10","title":"Other","lastActivityAt":990})");
  test::writeText(root / "notes.json", R"({"cliSessionId":"cli-1","title":"Not a record","lastActivityAt":999})");
  EXPECT_EQ(claudeDesktopSessionTitle("cli-1", root), "Newest");
  // All archived or untitled: not listed.
  test::writeText(root / "local_f.json", R"({"cliSessionId":"cli-2","title":"Gone","isArchived":true})");
  test::writeText(root / "local_g.json", R"({"cliSessionId":"cli-2"})");
  EXPECT_FALSE(claudeDesktopSessionTitle("cli-2", root));
  EXPECT_FALSE(claudeDesktopSessionTitle("", root));
  EXPECT_FALSE(claudeDesktopSessionTitle("cli-1", home / "missing"));
}

TEST_F(ClaudeDesktopFiles, WebLinkAndTitleTakeOnlySafeValues) {
  EXPECT_EQ(claudeDesktopSessionLink("local_ab-9_Z"), "claude://claude.ai/epitaxy/local_ab-9_Z");
  // The values cover an empty id after the prefix, a path separator, a query, a wrong start and a
  // blank. Any of these could change where the link leads or break it.
  for (const char* bad : {"local_", "local_a/b", "local_a?x=1", "x_local_a", "local_a b"})
    EXPECT_FALSE(claudeDesktopSessionLink(bad)) << bad;
  // Only terminal devices: a plain path is never created or written.
  const auto file = home / "not-a-tty";
  EXPECT_FALSE(agentSetTerminalTitle(file.string(), "x"));
  // This path starts like a terminal device but climbs back out to the same plain file, so
  // checking the prefix alone would not be enough.
  EXPECT_FALSE(agentSetTerminalTitle("/dev/pts/../../" + file.string(), "x"));
  EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(ClaudeDesktopFiles, EditorFocusRequestAndAnswer) {
  EXPECT_FALSE(focusEditorTerminal({"not-running-editor"}, {1}, home.path(), 0.2));
  EXPECT_TRUE(agentEditorTitleMatches("app — Visual Studio Code", "app"));
  // An empty name is refused, since it would otherwise be found in any title.
  EXPECT_FALSE(agentEditorTitleMatches("app", ""));
}

// Unarchiving opens the app's resume link for the session and waits for
// the app's record to read not archived.
TEST_F(ClaudeDesktopFiles, UnarchivingWaitsForTheAppsRecordToLeaveTheArchive) {
  // The folder comes from the same function that serves the app's data, so the record lies where
  // the code will look for it under this home.
  const auto root = claudeDesktopSessionRecords(home.path());
  const auto record = root / "w" / "local_one.json";
  // The blank and the ampersand in the id must be escaped in the link, as %20 and %26; a raw
  // ampersand would end the session parameter early.
  test::writeText(record, R"({"cliSessionId":"cli 1&x","isArchived":true,"lastActivityAt":5})");
  std::vector<std::string> opened;
  // The app takes it out of the archive once asked.
  const auto app = [&](const std::string& url) {
    opened.push_back(url);
    test::writeText(record, R"({"cliSessionId":"cli 1&x","isArchived":false,"lastActivityAt":6})");
    return true;
  };
  EXPECT_TRUE(agentUnarchiveClaudeSession("cli 1&x", home.path(), app));
  EXPECT_EQ(opened, std::vector<std::string>{"claude://resume?session=cli%201%26x"});

  // Left in the archive, or never recorded: false once the wait is over.
  test::writeText(record, R"({"cliSessionId":"cli 1&x","isArchived":true,"lastActivityAt":5})");
  // Reports that the link was opened but leaves the record alone, so success must depend on the
  // record and not on this return value.
  const auto ignored = [&](const std::string& url) { return opened.push_back(url), true; };
  // The short wait keeps the test quick, since both of these calls have to run it out.
  EXPECT_FALSE(agentUnarchiveClaudeSession("cli 1&x", home.path(), ignored, std::chrono::milliseconds(300)));
  EXPECT_FALSE(agentUnarchiveClaudeSession("cli-2", home.path(), ignored, std::chrono::milliseconds(300)));
  EXPECT_FALSE(agentUnarchiveClaudeSession("", home.path(), ignored));
  // One link from the successful call and one from each of the two that waited in vain; the empty
  // id opened none.
  EXPECT_EQ(opened.size(), 3u);
}

}  // namespace
}  // namespace nimbar
