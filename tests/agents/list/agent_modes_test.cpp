/*
 * Checks which permission modes a session can step through, how they are named and read back from
 * terminal text, and when switching is refused with a reason. One helper builds a Claude session,
 * and the tests then change single fields on it. Both tests choose English first, because the
 * labels and reasons are compared word for word.
 */
#include "agents/list/agent_modes.h"

#include "core/language.h"

#include <gtest/gtest.h>

using namespace nimbar;

namespace {

AgentSession claude(std::optional<std::string> mode, std::string terminal = "tmux") {
  auto s = agentNewSession("s", "claude", "/w", AgentStatus::ready, 0, 0);
  s.permissionMode = std::move(mode);
  s.terminal = std::move(terminal);
  return s;
}

using Modes = std::vector<std::string>;

}  // namespace

TEST(AgentModes, CycleLabelsAndScreens) {
  setNimbarEnglish(true);
  // The three basic modes keep their order. The session's current mode, or one listed in
  // cycleModes, is added at the end when it is not among them.
  EXPECT_EQ(agentModeCycle(claude("plan")), (Modes{"default", "acceptEdits", "plan"}));
  EXPECT_EQ(agentModeCycle(claude("bypassPermissions")), (Modes{"default", "acceptEdits", "plan", "bypassPermissions"}));
  auto seen = claude("default");
  seen.cycleModes = Modes{"auto"};
  EXPECT_EQ(agentModeCycle(seen), (Modes{"default", "acceptEdits", "plan", "auto"}));
  EXPECT_EQ(agentModeLabel("dontAsk"), "Don't ask");
  EXPECT_EQ(agentModeLabel("weird"), "weird");
  // Two lines name a mode; the lower one wins, and letter case does not matter.
  EXPECT_EQ(agentModeFromScreen("⏸ plan mode on\n\n>> ACCEPT EDITS ON (shift+tab)\n"), "acceptEdits");
  EXPECT_EQ(agentModeFromScreen("nothing here"), std::nullopt);
}

TEST(AgentModes, SwitchBlockers) {
  setNimbarEnglish(true);
  auto remote = claude("plan");
  remote.host = "box";
  auto desktop = claude("plan", "");
  desktop.bundle = "claude-desktop";
  auto codex = claude("plan");
  codex.source = "codex";
  // The first three sessions have a known mode in the cycle, so their refusal comes only from
  // where or in what they run.
  const std::vector<std::pair<AgentSession, std::optional<std::string>>> cases = {
      {remote, "Switch remote sessions on that machine"},
      {desktop, "Switch it in Claude Desktop"},
      {codex, "Only Claude Code in a terminal can be switched from the nimbar"},
      {claude(std::nullopt), "The current mode isn't known yet; try after its next activity"},
      {claude("dontAsk"), "The current mode isn't in the Shift+Tab cycle"},
      {claude("plan", "Apple_Terminal"), "This terminal can't be switched from the nimbar; press Shift+Tab there"},
      {claude("plan", "iTerm.app"), std::nullopt},
      {claude("plan", "tmux"), std::nullopt},
  };
  for (const auto& [session, blocker] : cases) EXPECT_EQ(agentModeSwitchBlocker(session), blocker) << session.terminal;
}
