// The constants every settings-based integration is written from.

#include "agents/hooks/hook_events.h"
#include "agents/hooks/hook_script.h"
#include "agents/requests/agent_sources.h"

#include <gtest/gtest.h>

#include <regex>

using namespace nimbar;

TEST(AgentHookEvents, TimeOuts) {
  struct Case {
    const char* source;
    const char* event;
    int seconds;
  };
  // The same event has different limits by source, 600 s for one tool and 5 s for another, and
  // event names are spelled as the tool spells them: PreToolUse, preToolUse, pre_tool.
  for (const Case& c : std::vector<Case>{{"droid", "PreToolUse", 600},
                                         {"antigravity", "PreToolUse", 600},
                                         {"claude", "PreToolUse", 5},
                                         {"codex", "PermissionRequest", 7200},
                                         {"gemini", "PermissionRequest", 86400},
                                         {"droid", "PermissionRequest", 86400},
                                         {"cursor", "preToolUse", 5},
                                         {"vibe", "pre_tool", 5},
                                         {"claude", "Stop", 5}})
    EXPECT_EQ(agentHookTimeout(c.source, c.event), c.seconds) << c.source << " " << c.event;
}

TEST(AgentHookEvents, CommandRunsTheScriptOnlyWhenItIsThereAndAlwaysSucceeds) {
  const std::string script = "\"$HOME/.zarn-nimbar/bin/zarn-nimbar-hook\"";
  // "exit 0" stands after the && chain, so the status is 0 both when the script is missing and
  // when it fails.
  EXPECT_EQ(agentHookCommand("claude"),
            "/bin/sh -c '[ -x " + script + " ] && " + script + " claude; exit 0'");
  EXPECT_EQ(agentHookCommand("antigravity", std::string("PreToolUse")),
            "/bin/sh -c '[ -x " + script + " ] && " + script + " antigravity on PreToolUse; exit 0'");
  // The marker must be in the command for any source name, since installed entries are recognised
  // by it.
  EXPECT_NE(agentHookCommand("x").find(agentHookMarker), std::string::npos);
}

TEST(AgentHookEvents, ListsAndTheScriptAgree) {
  EXPECT_EQ(agentHookEvents().size(), 15u);
  EXPECT_EQ(codexHookEvents()[2], (AgentHookEvent{"PreToolUse", std::string()}));
  EXPECT_EQ(qoderWorkHookEvents().size(), 12u);
  EXPECT_EQ(antigravityHookEvents()[2], (AgentHookEvent{"PreToolUse", std::string("run_command")}));
  // The script decides gates and waits by the application's own source sets.
  const std::string script(agentHookScript);
  // Gives the words of the shell case label whose branch starts with `tail`: for "a|b) gate=1" and
  // the tail "gate=1" it gives {a, b}. Without a match the set is empty, which then differs from
  // any list that has sources. The set also makes the order in the script irrelevant.
  const auto listBefore = [&](const std::string& tail) {
    std::smatch match;
    std::set<std::string> words;
    if (!std::regex_search(script, match, std::regex(R"(\n\s*([a-z |]+)\) )" + tail))) return words;
    const std::string list = match[1];
    const std::regex word(R"([a-z]+)");
    for (auto it = std::sregex_iterator(list.begin(), list.end(), word); it != std::sregex_iterator(); ++it)
      words.insert(it->str());
    return words;
  };
  EXPECT_EQ(listBefore("gate=1"), agentGateHookSources());
  // Here the label's own branch is empty and the default branch right after it sets mode=send, so
  // the label lists the sources that are exempt from that.
  EXPECT_EQ(listBefore(";;\n\\s*\\*\\) mode=send"), agentApprovalSources());
}
