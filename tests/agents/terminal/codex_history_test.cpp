/*
 * Checks how the folder holding Codex history is chosen and how thread names are read from the
 * index inside it, then how a desktop title is looked up from such files. The file-based cases
 * write into a temporary home and pass its path along. Two things outlive a case and are put back
 * by hand: the shared preferences record and the agentFileHead hook.
 */
#include "agents/terminal/codex_history.h"
#include "agents/terminal/desktop_send.h"
#include "agents/sources/claude_desktop.h"
#include "agents/terminal/terminal_hooks.h"
#include "core/defaults_store.h"
#include "core/files.h"
#include "core/language.h"
#include "core/preferences_storage.h"
#include "temp_home.h"

#include <gtest/gtest.h>

namespace nimbar {
namespace {

namespace fs = std::filesystem;

TEST(CodexHistory, RootFromTheSettingOrTheDefaultFolder) {
  const fs::path home = "/home/u";
  // A tilde expands when it stands alone or before a slash, so "~codex" is refused like the
  // relative "codex". Accepted paths come out normalised, without a trailing slash. The explicit
  // length 4 keeps the NUL byte inside the string; a plain literal would end at "/a" and be
  // accepted.
  const std::vector<std::pair<std::string, fs::path>> cases = {
      {"", "/home/u/.codex"},
      {"~", "/home/u"},
      {"~/", "/home/u"},
      {"~/work/codex/", "/home/u/work/codex"},
      {"~/a/../b", "/home/u/b"},
      {"/srv/codex", "/srv/codex"},
      {"/srv//codex/./x/..", "/srv/codex"},
      // Refused values fall back to the default folder.
      {"codex", "/home/u/.codex"},
      {"~codex", "/home/u/.codex"},
      {std::string("/a\0b", 4), "/home/u/.codex"},
      {"/" + std::string(4096, 'a'), "/home/u/.codex"},
  };
  for (const auto& [configured, root] : cases) EXPECT_EQ(agentCodexHistoryRoot(home, configured), root) << configured;
}

TEST(CodexHistory, RootWithoutAValueReadsTheStoredPreference) {
  test::TempHome home;
  auto& store = DefaultsStore::shared();
  // The store is shared by the whole process, so the record found here is written back at the end,
  // or the key removed if there was none.
  const auto before = store.value(nimbarPreferencesKey);
  EXPECT_EQ(agentCodexHistoryRoot(home.path()), home.path() / ".codex");
  store.set(nimbarPreferencesKey, {{"agentCodexHistoryHome", "~/elsewhere"}});
  EXPECT_EQ(agentCodexHistoryRoot(home.path()), home.path() / "elsewhere");
  // As text holding the record, as older versions stored it.
  store.set(nimbarPreferencesKey, R"({"agentCodexHistoryHome":"/srv/codex"})");
  EXPECT_EQ(agentCodexHistoryRoot(home.path()), fs::path("/srv/codex"));
  // A number where text belongs counts as no setting and does not raise an error.
  store.set(nimbarPreferencesKey, {{"agentCodexHistoryHome", 7}});
  EXPECT_EQ(agentCodexHistoryRoot(home.path()), home.path() / ".codex");
  if (before) store.set(nimbarPreferencesKey, *before);
  else store.remove(nimbarPreferencesKey);
}

TEST(CodexHistory, ThreadNameTheLastNamedEntryWins) {
  test::TempHome home;
  const auto index = home / "session_index.jsonl";
  // The last good name of t-1 is "Renamed": the later empty name does not clear it, the line that
  // is not JSON is skipped although it contains the id, and t-10 must not match as a prefix.
  test::writeText(index,
                  R"({"id":"t-1","thread_name":"First name"})" "\n"
                  R"({"id":"t-2","thread_name":"Other thread"})" "\n"
                  "not json t-1\n\n"
                  R"({"id":"t-1","thread_name":"Renamed"})" "\n"
                  R"({"id":"t-1","thread_name":""})" "\n"
                  R"({"id":"t-10","thread_name":"Longer id"})" "\n"
                  R"({"id":"t-3","thread_name":""})");
  EXPECT_EQ(codexThreadName("t-1", index), "Renamed");
  EXPECT_EQ(codexThreadName("t-2", index), "Other thread");
  EXPECT_FALSE(codexThreadName("t-3", index)) << "only an empty name";
  EXPECT_FALSE(codexThreadName("t-4", index));
  EXPECT_FALSE(codexThreadName("", index));
  EXPECT_FALSE(codexThreadName("t-1", home / "missing.jsonl"));
}

TEST(CodexHistory, DesktopTitlesComeFromEachAppsFiles) {
  test::TempHome home;
  agentTerminalHooks().agentFileHead = [](const std::string& path, size_t length) -> std::optional<std::string> {
    auto text = readFile(path);
    if (!text) return std::nullopt;
    return text->substr(0, length);
  };
  test::writeText(claudeDesktopSessionRecords(home.path()) / "local_a.json",
                  R"({"cliSessionId":"cli-1","title":"Fix the parser"})");
  test::writeText(agentCodexHistoryRoot(home.path(), "") / "session_index.jsonl",
                  R"({"id":"t-1","thread_name":"Review the diff"})");
  EXPECT_EQ(agentDesktopTitle(AgentDesktopApp::claude, "cli-1", home.path()), "Fix the parser");
  EXPECT_EQ(agentDesktopTitle(AgentDesktopApp::codex, "t-1", home.path()), "Review the diff");
  // cli-1 exists in the Claude records alone, so a Codex lookup must not find it.
  EXPECT_FALSE(agentDesktopTitle(AgentDesktopApp::codex, "cli-1", home.path()));
  agentTerminalHooks().agentFileHead = nullptr;
}

}  // namespace
}  // namespace nimbar
