#include "agents/list/agent_session_places.h"
#include "agents/terminal/agent_tmux.h"
#include "agents/terminal/desktop_send.h"
#include "agents/terminal/front_probe.h"
#include "agents/terminal/jump_plan.h"
#include "agents/terminal/terminal_hooks.h"

#include <gtest/gtest.h>

namespace nimbar {
namespace {

using Step = AgentJumpStep;
using TK = AgentTerminalTarget::Kind;

AgentSession session(std::string terminal, std::string tty = "", std::string bundle = "") {
  auto s = agentNewSession("s1", "claude", "/home/me/app", AgentStatus::working, 1, 1);
  s.terminal = std::move(terminal);
  s.tty = std::move(tty);
  s.bundle = std::move(bundle);
  return s;
}

TEST(JumpPlan, TerminalRowsGiveTheirStepThenActivate) {
  auto iterm = session("iTerm.app", "/dev/pts/3");
  auto ghosttyNoCwd = session("ghostty", "/dev/pts/4");
  ghosttyNoCwd.cwd = "";
  auto vscode = session("vscode", "", "com.exafunction.windsurf");
  vscode.hostPids = std::vector<int32_t>{10, 11};
  auto warpBad = session("WarpTerminal");
  warpBad.focusURL = "not a focus";
  struct Case {
    const char* name;
    AgentSession s;
    AgentJumpPlan plan;
  };
  const std::vector<Case> cases{
      {"terminal without tty", session("Apple_Terminal"), {Step::activate({"com.apple.Terminal"})}},
      {"terminal bundle once", session("Apple_Terminal", "", "com.apple.Terminal"),
       {Step::activate({"com.apple.Terminal"})}},
      {"iterm by tty", iterm,
       {Step::terminal({TK::iterm, "/dev/pts/3", "", ""}), Step::activate({"com.googlecode.iterm2"})}},
      {"ghostty without cwd falls back to the tty window", ghosttyNoCwd,
       {Step::terminalWindow("/dev/pts/4"), Step::activate({ghosttyBundle})}},
      {"tmux", session("tmux", "/dev/pts/7"), {Step::tmux("/dev/pts/7"), Step::activate({})}},
      {"editor", vscode,
       {Step::editorTerminal({"com.exafunction.windsurf", "com.microsoft.VSCode", "com.todesktop.230313mzl4w4u92",
                              "com.microsoft.VSCodeInsiders"},
                             {10, 11}),
        Step::activate({"com.exafunction.windsurf", "com.microsoft.VSCode", "com.todesktop.230313mzl4w4u92"})}},
      {"warp without a valid focus", warpBad, {Step::activate({"dev.warp.Warp-Stable"})}},
      {"linux terminal with a tty", session("", "/dev/pts/9"), {Step::terminalWindow("/dev/pts/9"), Step::activate({})}},
      {"nothing known", session(""), {Step::activate({})}},
      {"kitty", session("kitty"), {Step::activate({kittyBundle})}},
  };
  for (const auto& c : cases) EXPECT_EQ(agentJumpPlan(c.s), c.plan) << c.name;
}

TEST(JumpPlan, InAppCodexAndOffNimbarPlans) {
  auto inApp = session("tmux", "/dev/pts/1");
  inApp.cwd = "/home/me/zarn-calendar-agent-7";
  EXPECT_EQ(agentJumpPlan(inApp), AgentJumpPlan{Step::zarnWindow()});

  auto codex = session("iTerm.app", "/dev/pts/2");
  codex.source = "codex";
  auto plan = agentJumpPlan(codex);
  ASSERT_EQ(plan.size(), 3u);
  EXPECT_EQ(plan[0], Step::codexThread("s1"));
  EXPECT_EQ(plan[1].kind, Step::Kind::terminal);

  ClaudeDesktopRecord record{"local_1", false};
  EXPECT_EQ(agentOffNimbarJumpPlan("x", std::nullopt, record),
            (AgentJumpPlan{Step::claudeDesktop("x"), Step::activate({claudeDesktopBundle})}));
  EXPECT_EQ(agentOffNimbarJumpPlan("x", std::string("codex"), std::nullopt),
            (AgentJumpPlan{Step::codexThread("x"), Step::activate({"com.openai.codex"})}));
  EXPECT_EQ(agentOffNimbarJumpPlan("x", std::string("claude"), std::nullopt),
            (AgentJumpPlan{Step::activate({claudeDesktopBundle})}));
  EXPECT_TRUE(agentOffNimbarJumpPlan("x", std::nullopt, std::nullopt).empty());
}

TEST(JumpPlan, WebHookReplacesThePlan) {
  auto& hooks = agentTerminalHooks();
  hooks.agentWebJumpPlan = [](const AgentSession& s) -> std::optional<AgentJumpPlan> {
    if (s.source.rfind("web:", 0) != 0) return std::nullopt;
    return AgentJumpPlan{Step::browserTab({"b", 1, 2, "https://x", "firefox"})};
  };
  auto web = session("");
  web.source = "web:chat";
  EXPECT_EQ(agentJumpPlan(web).front().kind, Step::Kind::browserTab);
  EXPECT_EQ(agentJumpPlan(session("")).back().kind, Step::Kind::activate);
  hooks.agentWebJumpPlan = nullptr;
}

TEST(TmuxListings, PanesAndClients) {
  EXPECT_EQ(agentTmuxPane("/dev/pts/4", "/dev/pts/3 %1 other\n/dev/pts/4  %12 my project\n"),
            (AgentTmuxPane{"%12", "my project"}));
  EXPECT_FALSE(agentTmuxPane("pts/4", "/dev/pts/4 %12 s\n"));
  const std::string clients =
      "/dev/pts/1 100 100 work\n/dev/pts/2 200 100 work\n/dev/pts/3 x 999 work\n/dev/pts/5 300 zz other\n"
      "/dev/pts/6 400 500 other\n";
  EXPECT_EQ(agentTmuxClient("work", clients), (AgentTmuxClient{"/dev/pts/1", 100}));
  EXPECT_EQ(agentTmuxClient("none", clients), (AgentTmuxClient{"/dev/pts/6", 400}));
  EXPECT_FALSE(agentTmuxClient("work", "garbage\n"));
}

TEST(FrontProbe, DecidesFromTheFrontmostApplication) {
  const std::optional<std::string> own = std::string("ZarnNimbar");
  auto inApp = session("");
  inApp.cwd = "/x/zarn-calendar-agent-1";
  EXPECT_EQ(agentFrontProbe(session("WezTerm"), std::nullopt, own), AgentFrontProbe::no());
  EXPECT_EQ(agentFrontProbe(inApp, own, own), AgentFrontProbe::yes());
  EXPECT_EQ(agentFrontProbe(inApp, std::string("kitty"), own), AgentFrontProbe::no());
  EXPECT_EQ(agentFrontProbe(session("Apple_Terminal", "/dev/ttys1"), std::string("com.googlecode.iterm2"), own),
            AgentFrontProbe::no());
  EXPECT_EQ(agentFrontProbe(session("Apple_Terminal", "/dev/ttys1"), std::string("com.apple.Terminal"), own),
            AgentFrontProbe::terminal({TK::appleTerminal, "/dev/ttys1", "", ""}));
  EXPECT_EQ(agentFrontProbe(session("WezTerm"), std::string(weztermBundle), own), AgentFrontProbe::yes());
  EXPECT_EQ(agentAlertProbe(session("WezTerm"), std::string(weztermBundle), own, true), AgentFrontProbe::no());
  auto terminal = agentAlertProbe(session("Apple_Terminal", "/dev/ttys1"), std::string("com.apple.Terminal"), own, true);
  EXPECT_EQ(terminal.kind, AgentFrontProbe::Kind::exact);
  // A terminal's tab cannot be read here: not in front, with or without
  // the preference, so the alert is not swallowed.
  EXPECT_FALSE(resolveAgentFrontProbe(terminal, "/nonexistent"));
  EXPECT_FALSE(resolveAgentFrontProbe(*terminal.inner, "/nonexistent"));
  EXPECT_TRUE(resolveAgentFrontProbe(AgentFrontProbe::yes(), "/nonexistent"));
}

TEST(DesktopAccess, CardAndButtons) {
  EXPECT_TRUE(agentDesktopAccessButtonMatch("AXButton", "Allow for this session ⌘↵", ""));
  EXPECT_TRUE(agentDesktopAccessButtonMatch("AXButton", "", "Allow for this session"));
  EXPECT_FALSE(agentDesktopAccessButtonMatch("AXButton", "Allow for this sessions", ""));
  EXPECT_FALSE(agentDesktopAccessButtonMatch("AXStaticText", "Allow for this session", ""));
  using I = AgentAccessItem;
  EXPECT_TRUE(agentDesktopAccessCard({I{"AXButton", "Deny", ""}, I{"AXButton", "Allow for this session", ""}}));
  EXPECT_FALSE(agentDesktopAccessCard({I{"AXButton", "Allow for this session", ""}}));
  EXPECT_TRUE(agentDesktopIsStop("AXButton", "停止", ""));
  EXPECT_TRUE(agentDesktopPromptEmpty("  \n", "Reply"));
  EXPECT_TRUE(agentDesktopPromptEmpty(" Reply ", "Reply"));
  EXPECT_FALSE(agentDesktopPromptEmpty("draft", "Reply"));
  // Without an Accessibility tree a desktop app cannot be typed into.
  EXPECT_EQ(agentSendToDesktop(AgentDesktopApp::claude, "hi", "s1"), AgentDesktopSend::notRunning);
  EXPECT_FALSE(agentScrollDesktopAccessCard("s1"));
}

}  // namespace
}  // namespace nimbar
