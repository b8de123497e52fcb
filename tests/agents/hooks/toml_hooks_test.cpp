// Managed hook blocks at the end of Kimi Code, Mistral Vibe and CodeWhale
// TOML files; the user's text around them stays byte for byte.

#include "agents/hooks/agent_hooks.h"
#include "agents/hooks/config_file.h"
#include "agents/hooks/toml_hooks.h"
#include "temp_home.h"

#include <gtest/gtest.h>

using namespace nimbar;
using namespace nimbar::test;

namespace {

// The leading line feed belongs to the block: it puts the begin line on a line of its own even
// when the user's text lacks a final line feed.
const std::string begin = "\n# BEGIN zarn-nimbar-hook managed hooks\n";
const std::string end = "# END zarn-nimbar-hook managed hooks\n";

// Each search resumes one character after the last match, so overlapping matches would count too;
// the header lines counted here cannot overlap.
size_t count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// The expected command as it stands in the file: a TOML basic string, hence the backslash before
// each inner quote. The shell runs the hook only if it is executable, and the closing exit 0 hides
// both a missing hook and a failing one from the agent.
std::string quotedCommand(const std::string& argument) {
  return R"("/bin/sh -c '[ -x \"$HOME/.zarn-nimbar/bin/zarn-nimbar-hook\" ] && \"$HOME/.zarn-nimbar/bin/zarn-nimbar-hook\" )" +
         argument + R"(; exit 0'")";
}

}  // namespace

TEST(AgentKimiHooks, BlockHoldsOneEntryPerEvent) {
  TempHome home;
  // The two objects differ only in their path, so the path alone decides which events the block
  // lists: 17 entries under .kimi-code, 13 under .kimi.
  const AgentKimiHooks code{home / ".kimi-code/config.toml"};
  const AgentKimiHooks kimi{home / ".kimi/config.toml"};
  const std::string block = code.block();
  EXPECT_EQ(count(block, "[[hooks]]\n"), 17u);
  EXPECT_EQ(count(kimi.block(), "[[hooks]]\n"), 13u);
  EXPECT_TRUE(block.starts_with(begin + "[[hooks]]\nevent = \"SessionStart\"\ncommand = " +
                                quotedCommand("kimi") + "\ntimeout = 5\n\n[[hooks]]\n"));
  EXPECT_TRUE(block.ends_with("event = \"Interrupt\"\ncommand = " + quotedCommand("kimi") +
                              "\ntimeout = 5\n" + end));
  // Timeouts depend on the event: 5 for the first and last entries, 600 before a tool runs, 86400
  // for a permission request.
  EXPECT_NE(block.find("event = \"PreToolUse\"\ncommand = " + quotedCommand("kimi") + "\ntimeout = 600\n"),
            std::string::npos);
  EXPECT_NE(block.find("event = \"PermissionRequest\"\ncommand = " + quotedCommand("kimi") +
                       "\ntimeout = 86400\n"),
            std::string::npos);
}

TEST(AgentKimiHooks, InstallAppendsAndUninstallCutsOut) {
  TempHome home;
  std::filesystem::create_directories(home / ".kimi");
  const AgentKimiHooks kimi{home / ".kimi/config.toml"};

  // install and uninstall return a failure that tests false when all went well. Here no config
  // file exists yet, so install creates one that holds just the block and has nothing to back up.
  ASSERT_FALSE(kimi.install());
  EXPECT_EQ(readText(kimi.url), kimi.block());
  EXPECT_FALSE(std::filesystem::exists(agentBackupPath(kimi.url)));
  ASSERT_FALSE(kimi.uninstall());
  EXPECT_EQ(readText(kimi.url), "");
  // That removal made the one backup, of the file we had created.
  EXPECT_EQ(readText(agentBackupPath(kimi.url)), kimi.block());
  // Cleared so that the backup compared further down can only come from the install into the
  // user's text.
  std::filesystem::remove(agentBackupPath(kimi.url));

  const std::string user = "default_model = \"k2\"\n[providers.moon]\nkey = \"x\"";  // no final line feed
  writeText(kimi.url, user);
  EXPECT_FALSE(kimi.connected());
  ASSERT_FALSE(kimi.install());
  const std::string once = readText(kimi.url);
  EXPECT_EQ(once, user + kimi.block());
  EXPECT_TRUE(kimi.connected());
  EXPECT_TRUE(kimi.current());
  // A second install must neither add another block nor replace the backup, which has to keep the
  // text from before our block.
  ASSERT_FALSE(kimi.install());
  EXPECT_EQ(readText(kimi.url), once);
  EXPECT_EQ(readText(agentBackupPath(kimi.url)), user);

  // Text the user adds after our block stays, on its own line; our block
  // moves below it.
  writeText(kimi.url, once + "[extra]\nx = 1\n");
  // Cutting a block out of the middle leaves one line feed in its place; without it the user's
  // last key and [extra] would run together on one line.
  ASSERT_FALSE(kimi.install());
  EXPECT_EQ(readText(kimi.url), user + "\n[extra]\nx = 1\n" + kimi.block());
  ASSERT_FALSE(kimi.uninstall());
  EXPECT_EQ(readText(kimi.url), user + "\n[extra]\nx = 1\n");
  EXPECT_FALSE(kimi.connected());
}

TEST(AgentTomlHooks, BrokenBlocksAndInvalidResultsAreNeverWritten) {
  TempHome home;
  std::filesystem::create_directories(home / ".kimi");
  const AgentKimiHooks kimi{home / ".kimi/config.toml"};
  const AgentTomlHooks vibe{home / ".vibe/hooks.toml", AgentTomlHooks::Style::vibe};
  const std::string block = kimi.block();
  struct Case {
    const char* name;
    std::string text;
    bool kimiRefuses;
    bool vibeRefuses;
  };
  // The row with hooks = [] is valid TOML by itself and breaks only once [[hooks]] entries follow,
  // since TOML does not let them extend an inline array. So the merged text has to be checked
  // before it is written, not just the user's.
  const std::vector<Case> cases{
      {"begin line without end line", "a = 1" + begin + "[[hooks]]\n", true, true},
      {"end line without begin line", "a = 1\n" + end, true, true},
      {"two blocks", "a = 1" + block + block, true, false},
      {"user text that is not TOML", "a = = 1\n", true, true},
      {"user text our block would break", "hooks = []\n", true, true},
      {"not UTF-8", "name = \"\xff\"\n", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeText(kimi.url, c.text);
    auto result = kimi.install();
    ASSERT_EQ(bool(result), c.kimiRefuses);
    if (result) {
      EXPECT_EQ(result->kind, AgentHookFailure::Kind::unreadable);
    }
    // Checked without a condition because kimiRefuses is true in every row; a row that kimi
    // accepts would need these checks under the failure branch.
    EXPECT_EQ(readText(kimi.url), c.text);
    EXPECT_FALSE(std::filesystem::exists(agentBackupPath(kimi.url)));

    writeText(vibe.url, c.text);
    ASSERT_EQ(bool(vibe.install()), c.vibeRefuses);
    if (c.vibeRefuses) {
      EXPECT_EQ(readText(vibe.url), c.text);
    }
    std::filesystem::remove(agentBackupPath(vibe.url));
  }
  // Of two blocks Vibe cuts the first and leaves the second.
  writeText(vibe.url, "a = 1" + block + "b = 2\n" + block);
  ASSERT_FALSE(vibe.uninstall());
  EXPECT_EQ(readText(vibe.url), "a = 1\nb = 2\n" + block);
  // A file that is not UTF-8 holds nothing of ours that we could trust.
  writeText(kimi.url, "x = \"\xff\"" + block);
  EXPECT_FALSE(kimi.connected());
  EXPECT_FALSE(kimi.current());
  // Kimi refuses to uninstall from a file it cannot cut cleanly.
  writeText(kimi.url, "a = 1" + block + block);
  ASSERT_TRUE(kimi.uninstall());
  EXPECT_EQ(readText(kimi.url), "a = 1" + block + block);
}

TEST(AgentTomlHooks, VibeAndCodeWhaleBlocks) {
  TempHome home;
  const AgentTomlHooks vibe{home / ".vibe/hooks.toml", AgentTomlHooks::Style::vibe};
  const AgentTomlHooks codewhale{home / ".codewhale/config.toml", AgentTomlHooks::Style::codewhale};
  const std::string vibeBlock = vibe.block("");
  EXPECT_EQ(count(vibeBlock, "[[hooks]]\n"), 7u);
  EXPECT_NE(vibeBlock.find("[[hooks]]\nname = \"zarn-nimbar-pre_tool\"\ntype = \"pre_tool\"\ncommand = " +
                           quotedCommand("vibe") + "\ntimeout = 600\n\n"),
            std::string::npos);

  const std::string gate = "[[hooks.hooks]]\nevent = \"tool_call_before\"\ncommand = " +
                           quotedCommand("codewhale on tool_call_before") +
                           "\ntimeout_secs = 600\nbackground = false\ncontinue_on_error = true\n";
  // TOML lets a table be defined only once, so this header may be written only when the user's
  // text, passed to block, has no [hooks] line of its own.
  const std::string header = "[hooks]\nenabled = true\n\n";
  EXPECT_TRUE(codewhale.block("").starts_with(begin + header + "[[hooks.hooks]]\nevent = \"session_start\""));
  EXPECT_NE(codewhale.block("").find(gate), std::string::npos);
  EXPECT_EQ(count(codewhale.block(""), "[[hooks.hooks]]\n"), 9u);
  EXPECT_EQ(codewhale.block(" \t[hooks]\t\n").find(header), std::string::npos);
  EXPECT_NE(codewhale.block("[hooks] # mine\n").find(header), std::string::npos);

  // The folder is created; installing twice changes nothing; our own header
  // never counts as the user's table.
  for (const auto* hooks : {&vibe, &codewhale}) {
    ASSERT_FALSE(hooks->install());
    const std::string once = readText(hooks->url);
    EXPECT_TRUE(hooks->current());
    ASSERT_FALSE(hooks->install());
    EXPECT_EQ(readText(hooks->url), once);
    ASSERT_FALSE(hooks->uninstall());
    EXPECT_EQ(readText(hooks->url), "");
    EXPECT_FALSE(hooks->current());
  }

  // A user's own hooks table: no header, and the merged file is valid TOML.
  const std::string user = "[hooks]\nenabled = true\n";
  writeText(codewhale.url, user);
  ASSERT_FALSE(codewhale.install());
  EXPECT_EQ(readText(codewhale.url), user + codewhale.block(user));
  // The [[hooks.hooks]] lines do not contain this text, so the one match is the user's own header.
  EXPECT_EQ(count(readText(codewhale.url), "[hooks]\n"), 1u);
  EXPECT_TRUE(codewhale.current());
}

TEST(AgentTomlHooks, TableLines) {
  struct Case {
    std::string text;
    bool found;
  };
  // A line counts only if it is the bare header once spaces and tabs at both ends are gone; a
  // comment behind it, a carriage return, a dotted name or double brackets rule it out. It may
  // stand on any line of the text.
  const std::vector<Case> cases{{"[hooks]", true},        {"a = 1\n  [hooks]  \nb", true},
                                {"\t[hooks]\t", true},     {"[hooks] # note", false},
                                {"[hooks]\r\n", false},    {"[hooks.hooks]", false},
                                {"[[hooks]]", false},      {"", false}};
  for (const auto& c : cases) EXPECT_EQ(agentTomlHasTable(c.text, "hooks"), c.found) << c.text;
}
