// The installer script run by a real /bin/sh and python3 on this machine,
// with a temporary folder as the remote home: what it writes, what it keeps
// and what it leaves alone.

#include "agents/hooks/hook_script.h"
#include "agents/remote/agent_remote_installer.h"
#include "temp_home.h"

#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace nimbar;
using namespace nimbar::test;
using Json = nlohmann::json;
namespace fs = std::filesystem;

namespace {

struct ShellRun {
  int status = -1;
  std::string output;
};

// Feeds the installer to "sh -s" on standard input. The environment starts empty and gets only
// HOME and PATH, so whatever the script writes under $HOME lands in the temporary folder. Closing
// the write channel gives the shell its end of input; without that it would wait for more commands
// until the 60 seconds are up. Errors and normal output arrive merged in one text.
ShellRun install(const fs::path& home, const std::string& host = "dev") {
  QProcess shell;
  QProcessEnvironment environment;
  environment.insert("HOME", QString::fromStdString(home.string()));
  environment.insert("PATH", "/usr/bin:/bin");
  shell.setProcessEnvironment(environment);
  shell.setProcessChannelMode(QProcess::MergedChannels);
  shell.start("/bin/sh", {"-s"});
  const std::string script = agentRemoteInstaller(host);
  shell.write(script.data(), static_cast<qint64>(script.size()));
  shell.closeWriteChannel();
  shell.waitForFinished(60000);
  return {shell.exitCode(), shell.readAll().toStdString()};
}

// The groups ours adds for one source, as the merge writes them.
Json ours(const std::string& source) {
  // Derived from the same plan the script carries, so these tests check the merging and need no
  // edit when an event is added to the plan.
  Json groups = Json::object();
  const Json plan = agentRemoteHookPlan();
  for (const auto& entry : plan[source]) {
    Json group = {{"hooks", {{{"type", "command"}, {"command", entry["command"]}, {"timeout", entry["timeout"]}}}}};
    if (entry.contains("matcher")) group["matcher"] = entry["matcher"];
    // A missing event starts as null, and push_back turns null into an array, so several entries
    // for one event collect in a single list.
    groups[entry["event"].get<std::string>()].push_back(group);
  }
  return groups;
}

// The mask also keeps the setuid, setgid and sticky bits, so a stray one shows up. If the path is
// missing the struct stays zeroed and the mode reads 0, which fails the comparison.
mode_t modeOf(const fs::path& path) {
  struct stat info {};
  ::stat(path.c_str(), &info);
  return info.st_mode & 07777;
}

// Mixes the cases the merge has to tell apart: a group with only our hook, a group where ours sits
// beside the user's, a group without a hooks list, and an event whose single group is ours.
const char* kUserSettings = R"({
  "model": "opus", "note": "café/ok",
  "hooks": {
    "Stop": [{"hooks": [{"type": "command", "command": "/old/zarn-nimbar-hook claude"}]},
             {"matcher": "", "hooks": [{"type": "command", "command": "my-stop"}]}],
    "PreToolUse": [{"matcher": "Bash", "hooks": [{"type": "command", "command": "guard.sh"},
                                                 {"type": "command", "command": "sh zarn-nimbar-hook x"}]}],
    "Custom": [{"matcher": "keep"}],
    "Gone": [{"hooks": [{"command": "zarn-nimbar-hook"}]}]
  }
})";

}  // namespace

TEST(AgentRemoteMerge, ReplacesOurEntriesKeepsTheUsersAndTheFirstBackup) {
  TempHome home;
  const fs::path settings = home / ".claude/settings.json";
  writeText(settings, kUserSettings);
  ::chmod(settings.c_str(), 0640);
  // A backup that is already there holds the user's oldest text, so neither of the two runs below
  // may replace it.
  writeText(home / ".claude/settings.json.zarn-nimbar.bak", "first backup");

  const ShellRun run = install(home.path());
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(run.output, "ZARN_NIMBAR_HOME=" + home.path().string() + "\n");

  // Starts from our groups and puts the user's in front, because the merge adds ours last. The
  // Bash group keeps guard.sh and loses only our command, Custom gains an empty list, and Gone has
  // no entry because nothing was left in it.
  Json expected = ours("claude");
  expected["Stop"].insert(expected["Stop"].begin(), Json{{"matcher", ""}, {"hooks", {{{"type", "command"}, {"command", "my-stop"}}}}});
  expected["PreToolUse"].insert(expected["PreToolUse"].begin(),
                                Json{{"matcher", "Bash"}, {"hooks", {{{"type", "command"}, {"command", "guard.sh"}}}}});
  expected["Custom"] = Json::array({{{"matcher", "keep"}, {"hooks", Json::array()}}});
  const Json written = Json::parse(readText(settings));
  EXPECT_EQ(written["hooks"], expected);
  EXPECT_EQ(written["model"], "opus");
  // Sorted keys, two-space indent, the user's text as it was.
  EXPECT_EQ(readText(settings).rfind("{\n  \"hooks\": {\n    \"Custom\": [", 0), 0u);
  EXPECT_NE(readText(settings).find("\"note\": \"café/ok\""), std::string::npos);
  EXPECT_EQ(modeOf(settings), 0640u);
  EXPECT_EQ(readText(home / ".claude/settings.json.zarn-nimbar.bak"), "first backup");

  // Once more: nothing of ours twice; the group that gained an empty list
  // now counts as emptied and goes.
  ASSERT_EQ(install(home.path()).status, 0);
  expected.erase("Custom");
  EXPECT_EQ(Json::parse(readText(settings))["hooks"], expected);
  EXPECT_EQ(readText(home / ".claude/settings.json.zarn-nimbar.bak"), "first backup");
}

TEST(AgentRemoteMerge, WritesTheScriptHostAndCodexOnlyWhereCodexLives) {
  TempHome bare, codex;
  fs::create_directories(codex / ".codex");
  // The two homes differ only in the .codex folder, so any difference in the results comes from
  // that. The host "me@a@box" has two "@" signs, and just "box" may reach the host file.
  for (auto* home : {&bare, &codex}) ASSERT_EQ(install(home->path(), "me@a@box").status, 0);

  EXPECT_EQ(readText(bare / ".zarn-nimbar/bin/zarn-nimbar-hook"), std::string(agentHookScript));
  EXPECT_EQ(modeOf(bare / ".zarn-nimbar/bin/zarn-nimbar-hook"), 0755u);
  EXPECT_EQ(modeOf(bare / ".zarn-nimbar"), 0700u);
  EXPECT_EQ(readText(bare / ".zarn-nimbar/host"), "box");
  // Neither the .claude folder nor the settings existed here, so the installer has to create both,
  // unlike .codex, which it leaves out.
  EXPECT_EQ(Json::parse(readText(bare / ".claude/settings.json")), Json({{"hooks", ours("claude")}}));
  EXPECT_FALSE(fs::exists(bare / ".codex"));
  EXPECT_FALSE(fs::exists(bare / ".claude/settings.json.zarn-nimbar.bak"));  // nothing to back up

  EXPECT_EQ(Json::parse(readText(codex / ".codex/hooks.json")), Json({{"hooks", ours("codex")}}));
}

TEST(AgentRemoteMerge, WritesThroughALinkAndBacksUpAnEmptyFile) {
  TempHome home;
  // Blank text is no valid JSON, yet it counts as empty settings and not as an error. The file
  // does exist, so it is still backed up character for character.
  writeText(home / "dotfiles/claude.json", "  \n");
  fs::create_directories(home / ".claude");
  fs::create_symlink(home / "dotfiles/claude.json", home / ".claude/settings.json");
  ASSERT_EQ(install(home.path()).status, 0);
  // Moving a new file over the link would leave a plain file here and the user's dotfile out of
  // date. The link must stay and its target must change.
  EXPECT_TRUE(fs::is_symlink(home / ".claude/settings.json"));
  EXPECT_EQ(Json::parse(readText(home / "dotfiles/claude.json")), Json({{"hooks", ours("claude")}}));
  EXPECT_EQ(readText(home / ".claude/settings.json.zarn-nimbar.bak"), "  \n");
}

TEST(AgentRemoteMerge, SettingsItCannotReadAreLeftAsTheyWere) {
  // One text is cut off, one is valid JSON but not an object, and one is an object whose hooks are
  // a list. Each must stop the run before anything is written to the settings.
  const std::string cases[] = {"{ \"hooks\": ", "[1, 2]", "{\"hooks\": [1]}"};
  for (const auto& text : cases) {
    TempHome home;
    writeText(home / ".claude/settings.json", text);
    const ShellRun run = install(home.path());
    EXPECT_NE(run.status, 0) << text;
    // A good run reports the home in this line, so a failed one must not print it.
    EXPECT_EQ(run.output.find("ZARN_NIMBAR_HOME="), std::string::npos) << text;
    EXPECT_TRUE(run.output.starts_with("~/.claude/settings.json: ")) << run.output;  // one line, not a traceback
    // The first newline is also the last character, so the output is exactly one line.
    EXPECT_EQ(run.output.find('\n'), run.output.size() - 1) << run.output;
    EXPECT_EQ(readText(home / ".claude/settings.json"), text);
    for (const auto& entry : fs::directory_iterator(home / ".claude"))  // no temporary file left
      EXPECT_FALSE(entry.path().filename().string().starts_with(".zarn-nimbar-")) << text;
  }
}
