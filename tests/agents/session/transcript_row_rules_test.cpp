#include "agents/session/tool_summary.h"
#include "agents/session/transcript_row_rules.h"
#include "core/language.h"

#include <gtest/gtest.h>

using namespace nimbar;

namespace {

AgentTranscriptItem tool(const std::string& name) {
  AgentTranscriptItem item;
  item.role = AgentTranscriptItem::Role::tool;
  item.tool = name;
  item.text = name + "  detail";
  return item;
}

std::vector<AgentTranscriptItem> tools(std::initializer_list<const char*> names) {
  std::vector<AgentTranscriptItem> items;
  for (const char* name : names) items.push_back(tool(name));
  return items;
}

}  // namespace

TEST(TranscriptRowRules, DecimalTextAndCacheKeys) {
  struct Case {
    double value;
    const char* text;
  } cases[] = {{126, "126.0"}, {80.8, "80.8"}, {12.5, "12.5"}, {0, "0.0"}, {-3, "-3.0"}, {1e21, "1e+21"}};
  for (const auto& c : cases) EXPECT_EQ(agentDecimalText(c.value), c.text) << c.value;

  EXPECT_NEAR(agentUserBubbleMaxWidth(126), 80.8, 1e-9);
  EXPECT_EQ(agentUserBubbleKey(81, "#ff1c1c1e", "hi|there"), "81.0|#ff1c1c1e|hi|there");
  EXPECT_EQ(agentReplyKey(11.5, true, 300, "**x**"), "11.5|true|300.0|**x**");
  EXPECT_EQ(agentReplyKey(11.5, false, 300, "**x**"), "11.5|false|300.0|**x**");
  // Everything that changes the layout changes the key.
  EXPECT_NE(agentUserBubbleKey(80, "#ff000000", "a"), agentUserBubbleKey(80, "#ffffffff", "a"));
  EXPECT_NE(agentReplyKey(11.5, true, 300, "a"), agentReplyKey(12.5, true, 300, "a"));
}

TEST(TranscriptRowRules, CachesEmptyWholeWhenAMissFindsMoreThanTheLimit) {
  for (const size_t limit : {agentUserBubbleCacheLimit, agentReplyCacheLimit}) {
    SCOPED_TRACE(limit);
    AgentTextCache<int> cache(limit);
    for (size_t i = 0; i < limit + 1; ++i) cache.store("k" + std::to_string(i), int(i));
    EXPECT_EQ(cache.size(), limit + 1);
    ASSERT_TRUE(cache.find("k0"));  // a hit keeps everything
    EXPECT_EQ(*cache.find("k0"), 0);
    EXPECT_EQ(cache.size(), limit + 1);
    cache.store("new", -1);  // the next distinct entry empties it and stays alone
    EXPECT_EQ(cache.size(), 1u);
    EXPECT_TRUE(cache.contains("new"));
    EXPECT_FALSE(cache.find("k0"));
  }
  EXPECT_EQ(agentUserBubbleCacheLimit, 200u);
  EXPECT_EQ(agentReplyCacheLimit, 400u);
}

TEST(TranscriptRowRules, ToolLineAndHiddenSessionsText) {
  EXPECT_EQ(agentToolLineText("Bash  npm test"), "\u203A Bash  npm test");
  struct Case {
    int count;
    const char* english;
    const char* chinese;
  } cases[] = {
      {1, "1 other session hidden · click here, press Esc or pinch to collapse",
       "其余 1 个会话已隐藏 · 点这里、按 Esc 或双指缩小收起"},
      {3, "3 other sessions hidden · click here, press Esc or pinch to collapse",
       "其余 3 个会话已隐藏 · 点这里、按 Esc 或双指缩小收起"},
      {0, "Click here, press Esc or pinch to collapse", "点这里、按 Esc 或双指缩小收起"},
      {-2, "Click here, press Esc or pinch to collapse", "点这里、按 Esc 或双指缩小收起"},
  };
  for (const auto& c : cases) {
    setNimbarEnglish(true);
    EXPECT_EQ(agentHiddenSessionsText(c.count), c.english);
    setNimbarEnglish(false);
    EXPECT_EQ(agentHiddenSessionsText(c.count), c.chinese);
  }
  setNimbarEnglish(true);
}

TEST(ToolSummary, CommandsAndOtherToolsInBothLanguages) {
  struct Case {
    std::vector<AgentTranscriptItem> items;
    const char* english;
    const char* chinese;
  } cases[] = {
      {tools({"Bash"}), "Ran a command", "运行了 1 条命令"},
      {tools({"Read"}), "Used a tool", "用了 1 个工具"},
      {tools({"Read", "Grep", "Edit"}), "Used 3 tools", "用了 3 个工具"},
      {tools({"exec_command", "exec_command", "Read", "Grep", "Edit"}), "Ran 2 commands, used 3 tools",
       "运行了 2 条命令，用了 3 个工具"},
      {tools({"Bash", "Bash", "Read"}), "Ran 2 commands, used a tool", "运行了 2 条命令，用了 1 个工具"},
      {tools({"bash"}), "Used a tool", "用了 1 个工具"},  // the names are case-sensitive
      {{}, "Ran 0 commands", "运行了 0 条命令"},
  };
  for (const auto& c : cases) {
    setNimbarEnglish(true);
    EXPECT_EQ(agentToolSummary(c.items), c.english);
    setNimbarEnglish(false);
    EXPECT_EQ(agentToolSummary(c.items), c.chinese);
  }
  setNimbarEnglish(true);
  for (const char* name : {"Bash", "exec_command", "shell", "shell_command", "local_shell", "container.exec",
                           "run_shell_command", "Shell"})
    EXPECT_TRUE(agentCommandTool(name)) << name;
  for (const char* name : {"bash", "SHELL", "Read", "", "exec_command "}) EXPECT_FALSE(agentCommandTool(name)) << name;
}
