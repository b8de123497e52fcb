// JSON settings files of the agent tools: merging our hook entries in and out
// while the user's own settings and hooks stay as they were.

#include "agents/hooks/agent_hooks.h"
#include "agents/hooks/config_file.h"
#include "agents/hooks/hook_file.h"
#include "core/files.h"
#include "hostile_inputs.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace nimbar;
using namespace nimbar::test;
using Json = nlohmann::json;

namespace {

// Spelled out in full instead of being taken from agentHookCommand, so a change in how commands
// are built shows up in these tests.
const std::string claudeCommand =
    "/bin/sh -c '[ -x \"$HOME/.zarn-nimbar/bin/zarn-nimbar-hook\" ] && "
    "\"$HOME/.zarn-nimbar/bin/zarn-nimbar-hook\" claude; exit 0'";

// Throws when the text is not valid JSON, which fails the test that reads it.
Json readJson(const std::filesystem::path& path) { return Json::parse(readText(path)); }

// A Claude Code settings file as a user keeps it: own keys, own hooks before
// and after an old entry of ours, and a group mixing the user's command with ours.
const char* userSettings = R"json({
  "model": "opus",
  "permissions": {"allow": ["Bash(ls:*)"]},
  "hooks": {
    "PreToolUse": [
      {"matcher": "Bash", "hooks": [{"type": "command", "command": "/usr/local/bin/audit"}]},
      {"matcher": "*", "hooks": [{"type": "command", "command": "old zarn-nimbar-hook claude", "timeout": 9}]},
      {"matcher": "Edit", "hooks": [{"type": "command", "command": "lint"}]}
    ],
    "Stop": [
      {"hooks": [{"type": "command", "command": "notify-send done"},
                 {"type": "command", "command": "zarn-nimbar-hook claude"}]}
    ],
    "UserDefined": [{"hooks": [{"type": "command", "command": "mine"}]}]
  }
})json";

}  // namespace

TEST(AgentHookFile, EntriesFollowTheToolsDialect) {
  TempHome home;
  AgentHooks hooks(home.path());
  struct Case {
    AgentHookFile file;
    std::string event;
    Json item;  // the list item written for the event
  };
  // The expected command; " on <event>" is added only when an event is given, as the antigravity
  // cases do.
  const auto command = [](const std::string& source, const std::string& event = "") {
    return "/bin/sh -c '[ -x \"$HOME/.zarn-nimbar/bin/zarn-nimbar-hook\" ] && "
           "\"$HOME/.zarn-nimbar/bin/zarn-nimbar-hook\" " +
           source + (event.empty() ? "" : " on " + event) + "; exit 0'";
  };
  // The dialects differ in shape and in unit. The 5 s limit is 5000 for gemini, and zcode's 86400
  // s becomes 86400000 under timeoutMs. Copilot has a flat item with its command under "bash",
  // cursor has a bare command without a limit, and antigravity groups PreToolUse but keeps Stop
  // flat.
  const std::vector<Case> cases{
      {hooks.claude(), "PreToolUse",
       {{"matcher", "*"},
        {"hooks", {{{"type", "command"}, {"command", command("claude")}, {"timeout", 5}}}}}},
      {hooks.claude(), "PermissionRequest",
       {{"matcher", "*"},
        {"hooks", {{{"type", "command"}, {"command", command("claude")}, {"timeout", 86400}}}}}},
      {hooks.codex(), "PermissionRequest",
       {{"hooks", {{{"type", "command"}, {"command", command("codex")}, {"timeout", 7200}}}}}},
      {hooks.codex(), "PreToolUse",
       {{"matcher", ""},
        {"hooks", {{{"type", "command"}, {"command", command("codex")}, {"timeout", 5}}}}}},
      {hooks.gemini(), "BeforeTool",
       {{"hooks", {{{"type", "command"}, {"command", command("gemini")}, {"timeout", 5000}}}}}},
      {hooks.cursor(), "preToolUse", {{"command", command("cursor")}}},
      {hooks.zcode(), "PermissionRequest",
       {{"matcher", "*"},
        {"hooks",
         {{{"type", "command"}, {"command", command("zcode")}, {"timeoutMs", 86400000}}}}}},
      {hooks.copilot(), "PreToolUse",
       {{"type", "command"}, {"bash", command("copilot")}, {"timeoutSec", 5}}},
      {hooks.droid(), "PreToolUse",
       {{"matcher", "*"},
        {"hooks", {{{"type", "command"}, {"command", command("droid")}, {"timeout", 600}}}}}},
      {hooks.antigravity(), "PreToolUse",
       {{"matcher", "run_command"},
        {"hooks",
         {{{"type", "command"},
           {"command", command("antigravity", "PreToolUse")},
           {"timeout", 600}}}}}},
      {hooks.antigravity(), "Stop",
       {{"type", "command"}, {"command", command("antigravity", "Stop")}, {"timeout", 5}}},
  };
  // All cases share one home, so the second case of a tool installs over the file of the first.
  // The list must still hold one item then, not two.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file.url.string() + " " + c.event);
    // install gives a failure or nothing, so an empty result means success.
    ASSERT_TRUE(!c.file.install());
    Json root = readJson(c.file.url);
    // The container names the way to the object with the event lists; for zcode that is "events"
    // inside "hooks".
    const Json list = agentDictionary(root, c.file.container)[c.event];
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0], c.item);
    EXPECT_TRUE(c.file.complete());
  }
  EXPECT_EQ(readJson(hooks.cursor().url)["version"], 1);
  EXPECT_EQ(readJson(hooks.zcode().url)["hooks"]["events"].size(), zcodeHookEvents().size());
}

TEST(AgentHookFile, InstallKeepsTheUsersItemsInPlaceAndUninstallGivesTheFileBack) {
  TempHome home;
  const auto file = AgentHooks(home.path()).claude();
  writeText(file.url, userSettings);
  ::chmod(file.url.c_str(), 0600);

  // From here on the result is checked with ASSERT_FALSE: a true value would be a failure.
  ASSERT_FALSE(file.install());
  const std::string once = readText(file.url);
  const Json root = Json::parse(once);
  EXPECT_EQ(root["model"], "opus");
  EXPECT_EQ(root["permissions"], Json::parse(R"json({"allow": ["Bash(ls:*)"]})json"));
  const Json& pre = root["hooks"]["PreToolUse"];
  // Still three groups: the old entry of ours at index 1 was replaced where it stood, between the
  // user's two.
  ASSERT_EQ(pre.size(), 3u);
  EXPECT_EQ(pre[0]["hooks"][0]["command"], "/usr/local/bin/audit");
  EXPECT_EQ(pre[1]["hooks"][0]["command"], claudeCommand);
  EXPECT_EQ(pre[2]["hooks"][0]["command"], "lint");
  // The mixed group keeps the user's command; ours stands just before it.
  const Json& stop = root["hooks"]["Stop"];
  // One group became two, because our old command was taken out of the user's group and the new
  // one got a group of its own.
  ASSERT_EQ(stop.size(), 2u);
  EXPECT_EQ(stop[0]["hooks"][0]["command"], claudeCommand);
  EXPECT_EQ(stop[1]["hooks"], Json::parse(R"([{"type": "command", "command": "notify-send done"}])"));
  EXPECT_EQ(root["hooks"]["UserDefined"].size(), 1u);
  EXPECT_TRUE(file.connected());
  EXPECT_TRUE(file.complete());

  // Pretty-printed, keys sorted, slashes as they are.
  EXPECT_EQ(once, root.dump(2) + "\n");
  EXPECT_NE(once.find("\"/usr/local/bin/audit\""), std::string::npos);

  // A second install must change nothing, and the backup must still hold the user's first text
  // rather than the file with our entries.
  ASSERT_FALSE(file.install());
  EXPECT_EQ(readText(file.url), once);
  EXPECT_EQ(readText(home / ".claude/settings.json.zarn-nimbar.bak"), userSettings);

  ASSERT_FALSE(file.uninstall());
  // Not quite the user's text: the two entries of ours that were already in it, PreToolUse's
  // second group and the second command under Stop, go as well.
  Json expected = Json::parse(userSettings);
  expected["hooks"]["PreToolUse"].erase(1);
  expected["hooks"]["Stop"][0]["hooks"].erase(1);
  EXPECT_EQ(readJson(file.url), expected);
  struct stat st {};
  ::stat(file.url.c_str(), &st);
  // The low nine bits are the permissions; rewriting the file must not open a private 0600 file to
  // others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_FALSE(file.connected());
}

TEST(AgentHookFile, UninstallGivesAFileWithoutOurEntriesBackByteForByte) {
  TempHome home;
  const auto file = AgentHooks(home.path()).codex();
  // Unsorted keys, uneven spacing and a tab: parsing and printing this text would not reproduce
  // it, so equal bytes at the end mean the original text itself came back.
  const std::string text = "{\"zeta\": 1, \"alpha\": [1,2],\n\t\"hooks\": {\"Stop\": [{\"command\": \"mine\"}]}}";
  writeText(file.url, text);
  ASSERT_FALSE(file.install());
  // Makes sure that install really changed the file, or the last check would hold for nothing.
  EXPECT_NE(readText(file.url), text);
  ASSERT_FALSE(file.uninstall());
  EXPECT_EQ(readText(file.url), text);
}

TEST(AgentHookFile, UninstallOfAnEditedFileRewritesOnlyOurEntriesAway) {
  TempHome home;
  const auto file = AgentHooks(home.path()).claude();
  writeText(file.url, userSettings);
  ASSERT_FALSE(file.install());
  Json edited = Json::parse(readText(file.url));
  // An edit made after the install. Putting the earlier text back would lose it, so uninstall has
  // to work on the file as it is now.
  edited["theme"] = "dark";
  writeText(file.url, edited.dump());

  ASSERT_FALSE(file.uninstall());
  Json expected = Json::parse(userSettings);
  expected["theme"] = "dark";
  // The old entry in the mixed Stop group is gone with ours.
  expected["hooks"]["Stop"][0]["hooks"].erase(1);
  expected["hooks"]["PreToolUse"].erase(1);
  // Compared as text: the edited file was written without indentation, and the rewritten one has
  // the two-space form with a final newline.
  EXPECT_EQ(readText(file.url), expected.dump(2) + "\n");
}

TEST(AgentHookFile, FilesThatAreNotObjectsAreNeverReplaced) {
  TempHome home;
  const auto file = AgentHooks(home.path()).claude();
  // An array, an object cut short, a bare string, and an object whose string holds the byte 0xff,
  // which never occurs in UTF-8.
  for (const std::string text : {"[1, 2]", "{\"a\": ", "\"text\"", "{\"a\": \"\xff\"}"}) {
    writeText(file.url, text);
    // Both calls are made before the first check, install first, so the text compared below has
    // been through the two of them.
    for (const auto& result : {file.install(), file.uninstall()}) {
      ASSERT_TRUE(result);
      EXPECT_EQ(result->kind, AgentHookFailure::Kind::unreadable);
    }
    Json ignored;
    EXPECT_TRUE(file.read(ignored));
    EXPECT_EQ(readText(file.url), text);
    // A refused file gets no backup either; the refusal comes before anything is written.
    EXPECT_FALSE(std::filesystem::exists(home / ".claude/settings.json.zarn-nimbar.bak"));
    EXPECT_FALSE(file.connected());
    EXPECT_FALSE(file.complete());
  }
  // A file that exists but cannot be read is not taken for a missing one.
  if (::geteuid() != 0) {
    // Mode 0 does not stop root, for whom install would succeed, hence the condition around this
    // block.
    writeText(file.url, "{}");
    ::chmod(file.url.c_str(), 0);
    ASSERT_TRUE(file.install());
    ::chmod(file.url.c_str(), 0644);
    // Can be read only after the mode has been put back.
    EXPECT_EQ(readText(file.url), "{}");
  }
  // The same through the fault seam, which also holds when the tests run as root.
  writeText(file.url, "{}");
  setUnreadableForTesting(file.url);
  const auto refused = file.install();
  // Cleared before the assertion, because a failing ASSERT leaves the test at once and the setting
  // would stay on for the tests after it.
  setUnreadableForTesting({});
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->kind, AgentHookFailure::Kind::unreadable);
  EXPECT_EQ(readText(file.url), "{}");
}

// A settings file with a value nested past the program's limit, or
// something that is no file at its place: refused as unreadable at once
// (no overflow, no wait on a FIFO, no endless read), and left as it was.
TEST(AgentHookFile, HostileSettingsAreRefusedAndLeftAsTheyWere) {
  TempHome home;
  const auto file = AgentHooks(home.path()).claude();
  // The depth sits under an event name that is not ours, so the limit has to hold for the whole
  // file and not just for the lists we edit.
  const std::string deepHooks =
      R"({"hooks": {"Zzz": )" + deepJsonArray(100000) + "}}";
  writeText(file.url, deepHooks);
  ASSERT_TRUE(file.install());
  EXPECT_EQ(file.install()->kind, AgentHookFailure::Kind::unreadable);
  EXPECT_EQ(readText(file.url), deepHooks);
  for (auto kind : {NotAFile::fifo, NotAFile::deviceLink}) {
    SCOPED_TRACE(notAFileName(kind));
    placeNotAFile(file.url, kind);
    const auto refused = file.install();
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->kind, AgentHookFailure::Kind::unreadable);
    // symlink_status does not follow links, so this sees whether the link itself is still there
    // and was not replaced by a regular file.
    EXPECT_EQ(std::filesystem::symlink_status(file.url).type(), kind == NotAFile::fifo
                                                                     ? std::filesystem::file_type::fifo
                                                                     : std::filesystem::file_type::symlink);
  }
  // A user's own deep value within the limit is kept, and the file written
  // back stays a small multiple of what was read.
  std::filesystem::remove(file.url);
  const std::string deepButAllowed = R"({"hooks": {"Zzz": )" + deepJsonArray(400) + "}}";
  writeText(file.url, deepButAllowed);
  ASSERT_FALSE(file.install());
  EXPECT_EQ(readJson(file.url)["hooks"]["Zzz"], Json::parse(deepJsonArray(400)));
  // Indenting 400 nested arrays by two spaces a level would take about 2 * 400 * 400 = 320000
  // bytes. With some 800 brackets read, the bound is near 72000, so such a value cannot be written
  // out that way.
  EXPECT_LT(std::filesystem::file_size(file.url), 8 * deepButAllowed.size() + 65536);
}

TEST(AgentHookFile, MissingAndEmptyFiles) {
  TempHome home;
  AgentHooks hooks(home.path());
  const auto missing = hooks.cursor();
  // A missing file is no failure: install creates it, with the tool's default keys beside the
  // hooks.
  ASSERT_FALSE(missing.install());
  Json root = readJson(missing.url);
  EXPECT_EQ(root["version"], 1);
  EXPECT_EQ(root["hooks"].size(), cursorHookEvents().size());
  // There was no earlier text, so there is nothing to back up.
  EXPECT_FALSE(std::filesystem::exists(agentBackupPath(missing.url)));
  // Removing leaves the defaults.
  ASSERT_FALSE(missing.uninstall());
  // Our events and the emptied "hooks" object go, while the default version stays; the file itself
  // is not deleted.
  EXPECT_EQ(readJson(missing.url), Json::parse(R"({"version": 1})"));

  const auto empty = hooks.codex();
  writeText(empty.url, "");
  ASSERT_FALSE(empty.install());
  // An empty file does count as the user's text. It is backed up, and uninstall brings back zero
  // bytes instead of "{}".
  EXPECT_TRUE(std::filesystem::exists(agentBackupPath(empty.url)));
  EXPECT_EQ(readText(agentBackupPath(empty.url)), "");
  ASSERT_FALSE(empty.uninstall());
  EXPECT_EQ(readText(empty.url), "");
}

TEST(AgentHookFile, CompleteOnlyWhenEveryEntryIsCurrent) {
  TempHome home;
  const auto file = AgentHooks(home.path()).claude();
  ASSERT_FALSE(file.install());
  Json root = readJson(file.url);
  // The entry still carries our marker but its limit differs from the one install writes. That is
  // enough for connected, which asks whether we are there, and not for complete, which asks
  // whether each entry is exact.
  root["hooks"]["Stop"][0]["hooks"][0]["timeout"] = 30;
  writeText(file.url, root.dump());
  EXPECT_TRUE(file.connected());
  EXPECT_FALSE(file.complete());

  // A missing event makes the file incomplete too, and the next install repairs it.
  root["hooks"].erase("Stop");
  writeText(file.url, root.dump());
  EXPECT_FALSE(file.complete());
  ASSERT_FALSE(file.install());
  EXPECT_TRUE(file.complete());
  // A second marked entry that differs also counts.
  root = readJson(file.url);
  // The right entry is still in the list; the stale one beside it alone must make the file
  // incomplete.
  root["hooks"]["Stop"].push_back({{"command", "zarn-nimbar-hook claude --old"}});
  writeText(file.url, root.dump());
  EXPECT_FALSE(file.complete());
}

TEST(AgentHookFile, UninstallWithoutOurEntriesLeavesTheFileAlone) {
  TempHome home;
  const auto file = AgentHooks(home.path()).claude();
  const std::string text = R"({"hooks":{"Stop":[{"hooks":[{"command":"mine"}]}]},"b":1})";
  writeText(file.url, text);
  // A file replaced by renaming a new one over it gets another inode, so the same inode and the
  // same text together show that it was left in place.
  struct stat before {};
  ::stat(file.url.c_str(), &before);
  ASSERT_FALSE(file.uninstall());
  struct stat after {};
  ::stat(file.url.c_str(), &after);
  EXPECT_EQ(readText(file.url), text);
  EXPECT_EQ(before.st_ino, after.st_ino);
  // With nothing to remove, no backup is made.
  EXPECT_FALSE(std::filesystem::exists(agentBackupPath(file.url)));
}

TEST(AgentHookFile, NestedContainerIsRemovedWhenItEmpties) {
  TempHome home;
  auto file = AgentHooks(home.path()).zcode();
  ASSERT_FALSE(file.install());
  EXPECT_TRUE(readJson(file.url)["hooks"]["events"].is_object());
  ASSERT_FALSE(file.uninstall());
  // Removal climbs: the emptied "events" goes, then "hooks", which held nothing else.
  EXPECT_EQ(readJson(file.url), Json::object());

  // Here "hooks" has a key of the user's, so the climb has to stop after "events".
  writeText(file.url, R"({"hooks": {"other": true}})");
  ASSERT_FALSE(file.install());
  ASSERT_FALSE(file.uninstall());
  EXPECT_EQ(readJson(file.url), Json::parse(R"({"hooks": {"other": true}})"));
}

TEST(AgentHookFile, WritesThroughSymbolicLinks) {
  TempHome home;
  const auto file = AgentHooks(home.path()).claude();
  // The real file lies in another folder, as with dotfiles kept in one place and linked from
  // there.
  const auto real = home / "dotfiles/claude-settings.json";
  writeText(real, R"({"model":"x"})");
  std::filesystem::create_directories(file.url.parent_path());
  std::filesystem::create_symlink(real, file.url);
  ASSERT_FALSE(file.install());
  // Renaming a new file over the link would turn it into a regular file and leave the real one out
  // of date.
  EXPECT_TRUE(std::filesystem::is_symlink(file.url));
  EXPECT_TRUE(readJson(real).contains("hooks"));
  ASSERT_FALSE(file.uninstall());
  EXPECT_EQ(readText(real), R"({"model":"x"})");
}

// A settings file that is a link to nothing (a dotfiles link whose file or
// folder is not there) is the user's: the installer stops and tells it like
// a file that cannot be read, and the link stays as it was.
TEST(AgentHookFile, LeavesALinkToNothingToItsOwner) {
  // In the first case the folder exists and only the file is missing; in the second the folder is
  // missing as well.
  for (const char* target : {"dotfiles/claude-settings.json", "gone/claude-settings.json"}) {
    SCOPED_TRACE(target);
    TempHome home;
    const auto file = AgentHooks(home.path()).claude();
    std::filesystem::create_directories(home / "dotfiles");
    std::filesystem::create_directories(file.url.parent_path());
    std::filesystem::create_symlink(home / target, file.url);
    const auto failure = file.install();
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind, AgentHookFailure::Kind::unreadable);
    // The failure names the link, the path the user knows, and not its target.
    EXPECT_EQ(failure->path, file.url);
    EXPECT_EQ(failure->detail, "is a link to a missing file");
    EXPECT_TRUE(file.unreadable());
    EXPECT_EQ(std::filesystem::read_symlink(file.url), home / target);
    // Nothing may have been created at the far end of the link.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(home / target)));
  }
}

TEST(AgentHookFile, MarkerHelpersOnOddValues) {
  // Items of the wrong type must be passed over without an exception: a string in place of an
  // object, a number as the command, a number among the hooks, and a group with no hooks at all.
  const Json list = Json::parse(R"([
    "stray text",
    {"command": 7, "hooks": [{"command": "zarn-nimbar-hook x"}, {"bash": "zarn-nimbar-hook y"}, 3]},
    {"bash": "zarn-nimbar-hook z"},
    {"matcher": "*"}
  ])");
  // Two are found, x and z. Inside a group the marker counts under "command" only, so y is not
  // ours; in a flat item it counts under "bash" too.
  EXPECT_EQ(agentHookEntries(&list).size(), 2u);
  // The group stays because it still has items after x is taken out.
  EXPECT_EQ(agentHooksRemovingMarker(&list), Json::parse(R"([
    "stray text",
    {"command": 7, "hooks": [{"bash": "zarn-nimbar-hook y"}, 3]},
    {"matcher": "*"}
  ])"));
  const Json notList = Json::object();
  // An object in place of the list, or a null pointer as below, gives an empty result.
  EXPECT_TRUE(agentHookEntries(&notList).empty());
  EXPECT_TRUE(agentHooksRemovingMarker(nullptr).empty());
}

// Each dialect with the user's own hooks in it: our entry joins them, theirs
// keep their place, and removal gives the file back as it was.
TEST(AgentHookFile, EveryDialectKeepsTheUsersOwnHooks) {
  TempHome home;
  AgentHooks hooks(home.path());
  struct Case {
    AgentHookFile file;
    std::string text;
    std::vector<std::string> path;  // to the event list holding the user's item
    std::string userCommand;
  };
  // In the antigravity case the user's item lies inside the container with our own name, so that
  // container cannot be taken as wholly ours, and its sibling "user" must stay as it is.
  const std::vector<Case> cases{
      {hooks.gemini(),
       R"({"hooks": {"BeforeTool": [{"matcher": "run_shell_command", "hooks": [{"type": "command", "command": "guard.sh", "timeout": 3000}]}]}, "theme": "Dracula"})",
       {"hooks", "BeforeTool"}, "guard.sh"},
      {hooks.cursor(),
       R"({"version": 1, "hooks": {"stop": [{"command": "./notify.sh"}]}})",
       {"hooks", "stop"}, "./notify.sh"},
      {hooks.zcode(),
       R"({"model": "glm", "hooks": {"enabled": true, "events": {"Stop": [{"hooks": [{"type": "command", "command": "beep", "timeoutMs": 1000}]}]}}})",
       {"hooks", "events", "Stop"}, "beep"},
      {hooks.copilot(),
       R"({"version": 1, "hooks": {"SessionStart": [{"type": "command", "bash": "echo hi", "timeoutSec": 2}]}})",
       {"hooks", "SessionStart"}, "echo hi"},
      {hooks.antigravity(),
       R"({"user": {"Stop": []}, "zarn-nimbar": {"Stop": [{"type": "command", "command": "mine"}]}})",
       {"zarn-nimbar", "Stop"}, "mine"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file.url.string());
    writeText(c.file.url, c.text);
    ASSERT_FALSE(c.file.install());
    Json list = readJson(c.file.url);
    // Walks down one key at a time. The assignment takes its argument by value, so the child is
    // copied before the parent that holds it is dropped.
    for (const auto& key : c.path) list = list[key];
    // The user's item and ours.
    ASSERT_EQ(list.size(), 2u);
    // Taking out the marked entries leaves exactly the first item, so the user's comes first and
    // ours was added after it.
    EXPECT_EQ(Json::array({list[0]}), agentHooksRemovingMarker(&list));
    EXPECT_NE(list[0].dump().find(c.userCommand), std::string::npos);
    EXPECT_TRUE(c.file.complete());
    ASSERT_FALSE(c.file.uninstall());
    EXPECT_EQ(readText(c.file.url), c.text);
  }
}
