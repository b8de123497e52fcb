// The plan of hook entries a remote host gets and the installer script that
// carries it: the here-document words must never end an embedded text
// early, and the host name is written quoted.

#include "agents/hooks/hook_events.h"
#include "agents/hooks/hook_script.h"
#include "agents/remote/agent_remote_installer.h"

#include <gtest/gtest.h>

using namespace nimbar;
using Json = nlohmann::json;

TEST(AgentRemoteHookPlan, OneEntryPerEventInListOrder) {
  const Json plan = agentRemoteHookPlan();
  EXPECT_EQ(plan["marker"], agentHookMarker);
  const std::pair<std::string, const AgentHookEvents*> sources[] = {{"claude", &agentHookEvents()},
                                                                      {"codex", &codexHookEvents()}};
  for (const auto& [source, events] : sources) {
    const Json& list = plan[source];
    ASSERT_EQ(list.size(), events->size()) << source;
    for (size_t i = 0; i < events->size(); ++i) {
      const auto& event = (*events)[i];
      Json expected = {{"event", event.name},
                       {"command", agentHookCommand(source)},
                       {"timeout", agentHookTimeout(source, event.name)}};
      if (event.matcher) expected["matcher"] = *event.matcher;  // "" stays present
      EXPECT_EQ(list[i], expected) << source << " " << event.name;
    }
  }
  // Codex's PreToolUse has an empty matcher, Claude's UserPromptSubmit none.
  EXPECT_EQ(plan["codex"][2]["matcher"], "");
  EXPECT_FALSE(plan["claude"][1].contains("matcher"));
  EXPECT_EQ(plan["codex"][4]["timeout"], 7200);
}

TEST(AgentRemoteInstaller, EmbeddedTextsCannotEndTheirHereDocumentsEarly) {
  const std::string plan = agentRemoteHookPlan().dump();
  const std::string_view texts[] = {agentHookScript, agentRemoteMergeProgram, plan};
  for (const auto text : texts) {
    EXPECT_EQ(text.find(agentRemoteHookWord), std::string_view::npos);
    EXPECT_EQ(text.find(agentRemotePythonWord), std::string_view::npos);
  }
  // The plan sits in a raw triple-quoted literal.
  EXPECT_EQ(plan.find("'''"), std::string::npos);
  EXPECT_NE(plan.back(), '\'');
  EXPECT_NE(plan.back(), '\\');
  EXPECT_TRUE(agentHookScript.ends_with('\n'));
}

TEST(AgentRemoteInstaller, ScriptCarriesTheHookScriptAndTheQuotedHostName) {
  const std::string script = agentRemoteInstaller("me@jump@dev.example");
  EXPECT_TRUE(script.starts_with("set -e\n"));
  const std::string open = "cat > \"$HOME/.zarn-nimbar/bin/zarn-nimbar-hook\" <<'ZARN_NIMBAR_HOOK'\n";
  const auto begin = script.find(open);
  ASSERT_NE(begin, std::string::npos);
  EXPECT_EQ(script.substr(begin + open.size(), agentHookScript.size() + 17),
            std::string(agentHookScript) + "ZARN_NIMBAR_HOOK\n");
  EXPECT_NE(script.find("printf '%s' 'dev.example' > \"$HOME/.zarn-nimbar/host\"\n"), std::string::npos);
  EXPECT_NE(script.find("python3 - <<'ZARN_NIMBAR_PY'\n"), std::string::npos);
  EXPECT_EQ(script.find("@PLAN@"), std::string::npos);
  EXPECT_TRUE(script.ends_with("echo \"ZARN_NIMBAR_HOME=$HOME\"\n"));
  // A name that could never come from the host list is still one word.
  EXPECT_NE(agentRemoteInstaller("x'; rm -rf ~; '").find("printf '%s' 'x'\\''; rm -rf ~; '\\'''"),
            std::string::npos);
}
