/*
 * Checks the decisions behind jumping to an agent's session and behind telling whether that
 * session is already in front. A session's terminal, tty, bundle, folder and source go in; a list
 * of steps or a probe comes out and is compared by value, so the planning cases need no desktop.
 * Resolving a probe does ask the platform, which one case replaces with a fake. The web hook and
 * that platform are shared by the process, so the cases that change them set them again before
 * they end.
 */
#include "agents/list/agent_session_places.h"
#include "agents/terminal/agent_tmux.h"
#include "agents/terminal/desktop_send.h"
#include "agents/terminal/front_probe.h"
#include "agents/terminal/jump_plan.h"
#include "agents/terminal/terminal_hooks.h"
#include "platform/desktop_apps.h"
#include "temp_home.h"

#include <gtest/gtest.h>

namespace nimbar {
namespace {

using Step = AgentJumpStep;
using TK = AgentTerminalTarget::Kind;

// The fixed values come back in the expected plans: the id "s1" in the Codex thread step and the
// folder "/home/me/app" in Ghostty's script step. Changing them here breaks those expectations.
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
  // Ghostty's script step needs a folder to look for; without one the plan keeps the window step,
  // which needs the tty alone.
  ghosttyNoCwd.cwd = "";
  auto vscode = session("vscode", "", "com.exafunction.windsurf");
  // The host process ids are carried unchanged into the editor step.
  vscode.hostPids = std::vector<int32_t>{10, 11};
  auto warpBad = session("WarpTerminal");
  warpBad.focusURL = "not a focus";
  struct Case {
    const char* name;
    AgentSession s;
    AgentJumpPlan plan;
  };
  // Steps run from the most exact to the least, and each plan in this table ends with an activate
  // step, even one with an empty list when no application is known. The session's own bundle leads
  // the list and is not repeated: Apple_Terminal with bundle com.apple.Terminal still gives one
  // entry. For the editor, the terminal step also names com.microsoft.VSCodeInsiders, which the
  // activate step leaves out.
  const std::vector<Case> cases{
      {"terminal without tty", session("Apple_Terminal"), {Step::activate({"com.apple.Terminal"})}},
      {"terminal bundle once", session("Apple_Terminal", "", "com.apple.Terminal"),
       {Step::activate({"com.apple.Terminal"})}},
      {"iterm by tty", iterm,
       {Step::terminal({TK::iterm, "/dev/pts/3", "", ""}), Step::terminalWindow("/dev/pts/3"),
        Step::activate({"com.googlecode.iterm2"})}},
      {"ghostty's script, then the window owning its tty", session("ghostty", "/dev/pts/5"),
       {Step::terminal({TK::ghostty, "/dev/pts/5", "", "/home/me/app"}), Step::terminalWindow("/dev/pts/5"),
        Step::activate({ghosttyBundle})}},
      {"ghostty without a tty keeps only its script", session("ghostty"),
       {Step::terminal({TK::ghostty, "", "", "/home/me/app"}), Step::activate({ghosttyBundle})}},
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
  // The folder name decides here: although the session has tmux and a tty, the plan is the single
  // window step, with no activate after it.
  inApp.cwd = "/home/me/zarn-calendar-agent-7";
  EXPECT_EQ(agentJumpPlan(inApp), AgentJumpPlan{Step::zarnWindow()});

  auto codex = session("iTerm.app", "/dev/pts/2");
  codex.source = "codex";
  auto plan = agentJumpPlan(codex);
  // The thread step is put in front of the ordinary iTerm plan: 1 + 3 steps make 4. The assertion
  // stops the test before the indexing below could run past a shorter plan.
  ASSERT_EQ(plan.size(), 4u);
  EXPECT_EQ(plan[0], Step::codexThread("s1"));
  EXPECT_EQ(plan[1].kind, Step::Kind::terminal);

  // With no source given, the desktop record alone is enough to choose Claude and to open the
  // session by its id.
  ClaudeDesktopRecord record{"local_1", false};
  EXPECT_EQ(agentOffNimbarJumpPlan("x", std::nullopt, record),
            (AgentJumpPlan{Step::claudeDesktop("x"), Step::activate({claudeDesktopBundle})}));
  EXPECT_EQ(agentOffNimbarJumpPlan("x", std::string("codex"), std::nullopt),
            (AgentJumpPlan{Step::codexThread("x"), Step::activate({"com.openai.codex"})}));
  // A Claude source without a record has no session to open, so the plan only brings the
  // application forward.
  EXPECT_EQ(agentOffNimbarJumpPlan("x", std::string("claude"), std::nullopt),
            (AgentJumpPlan{Step::activate({claudeDesktopBundle})}));
  // With neither source nor record the plan is empty; there is no bare activate step as in
  // agentJumpPlan.
  EXPECT_TRUE(agentOffNimbarJumpPlan("x", std::nullopt, std::nullopt).empty());
}

TEST(JumpPlan, WebHookReplacesThePlan) {
  auto& hooks = agentTerminalHooks();
  // Returning nullopt declines the session and lets the ordinary plan through, which the session
  // without a source checks below while the hook is still set.
  hooks.agentWebJumpPlan = [](const AgentSession& s) -> std::optional<AgentJumpPlan> {
    if (s.source.rfind("web:", 0) != 0) return std::nullopt;
    return AgentJumpPlan{Step::browserTab({"b", 1, 2, "https://x", "firefox"})};
  };
  auto web = session("");
  web.source = "web:chat";
  EXPECT_EQ(agentJumpPlan(web).front().kind, Step::Kind::browserTab);
  EXPECT_EQ(agentJumpPlan(session("")).back().kind, Step::Kind::activate);
  // The hooks are shared by the process, so one left behind would also answer in later tests.
  hooks.agentWebJumpPlan = nullptr;
}

TEST(TmuxListings, PanesAndClients) {
  // The tty has to match the whole first field, so "pts/4" finds nothing. Extra spaces before the
  // pane id are skipped, and what follows the id is kept whole, spaces included.
  EXPECT_EQ(agentTmuxPane("/dev/pts/4", "/dev/pts/3 %1 other\n/dev/pts/4  %12 my project\n"),
            (AgentTmuxPane{"%12", "my project"}));
  EXPECT_FALSE(agentTmuxPane("pts/4", "/dev/pts/4 %12 s\n"));
  // The first number is returned and the second ranks the clients. For "work", pts/1 and pts/2 tie
  // at 100 and the earlier line wins; pts/3 is dropped because "x" is not a number, despite its
  // 999. For a session with no client, the best of the whole listing is taken: pts/6 with 500, as
  // the "zz" line is dropped too.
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
  // With no frontmost application known, the answer is no and nothing further is asked.
  EXPECT_EQ(agentFrontProbe(session("WezTerm"), std::nullopt, own), AgentFrontProbe::no());
  EXPECT_EQ(agentFrontProbe(inApp, own, own), AgentFrontProbe::yes());
  EXPECT_EQ(agentFrontProbe(inApp, std::string("kitty"), own), AgentFrontProbe::no());
  EXPECT_EQ(agentFrontProbe(session("Apple_Terminal", "/dev/ttys1"), std::string("com.googlecode.iterm2"), own),
            AgentFrontProbe::no());
  // The right application in front does not show which tab is selected, so the result is a
  // question about the tty and not a yes.
  EXPECT_EQ(agentFrontProbe(session("Apple_Terminal", "/dev/ttys1"), std::string("com.apple.Terminal"), own),
            AgentFrontProbe::terminal({TK::appleTerminal, "/dev/ttys1", "", ""}));
  // This session has no tty to ask about, so its application being in front is enough here. The
  // alert probe below, with its last argument true, turns the same case into a no.
  EXPECT_EQ(agentFrontProbe(session("WezTerm"), std::string(weztermBundle), own), AgentFrontProbe::yes());
  EXPECT_EQ(agentAlertProbe(session("WezTerm"), std::string(weztermBundle), own, true), AgentFrontProbe::no());
  auto terminal = agentAlertProbe(session("Apple_Terminal", "/dev/ttys1"), std::string("com.apple.Terminal"), own, true);
  // In this mode a terminal probe is wrapped as exact and the original is kept in inner, which is
  // resolved separately below.
  EXPECT_EQ(terminal.kind, AgentFrontProbe::Kind::exact);
  // A terminal's tab cannot be read here: not in front, with or without
  // the preference, so the alert is not swallowed.
  EXPECT_FALSE(resolveAgentFrontProbe(terminal, "/nonexistent"));
  EXPECT_FALSE(resolveAgentFrontProbe(*terminal.inner, "/nonexistent"));
  EXPECT_TRUE(resolveAgentFrontProbe(AgentFrontProbe::yes(), "/nonexistent"));
}

TEST(FrontProbe, TerminalsWithoutScriptsAskForTheWindowOfTheirTty) {
  const std::optional<std::string> own = std::string("ZarnNimbar");
  // A terminal no application stands for (xterm, a desktop's own terminal).
  EXPECT_EQ(agentFrontProbe(session("xterm", "/dev/pts/9"), std::string("firefox"), own),
            AgentFrontProbe::terminalWindow("/dev/pts/9"));
  // A known terminal in front asks for its window; another application in
  // front settles it at once.
  EXPECT_EQ(agentFrontProbe(session("kitty", "/dev/pts/3"), std::string(kittyBundle), own),
            AgentFrontProbe::terminalWindow("/dev/pts/3"));
  EXPECT_EQ(agentFrontProbe(session("kitty", "/dev/pts/3"), std::string("firefox"), own), AgentFrontProbe::no());
  // Ghostty keeps its own probe, answered by the window of its tty here.
  EXPECT_EQ(agentFrontProbe(session("ghostty", "/dev/pts/4"), std::string(ghosttyBundle), own),
            AgentFrontProbe::terminal({TK::ghostty, "/dev/pts/4", "", "/home/me/app"}));
  // Without a window manager nothing can tell: not in front.
  EXPECT_FALSE(resolveAgentFrontProbe(AgentFrontProbe::terminalWindow("/dev/pts/9"), "/nonexistent"));
}

TEST(CodexThreadName, TheLastNamedEntryOfTheIdWins) {
  test::TempHome home;
  const auto index = codexSessionIndex(home.path());
  std::filesystem::create_directories(index.parent_path());
  // For t1 the answer is "second": neither the broken line nor the later empty name replaces it.
  // t10 has its own name and must not be mixed up with t1, and t2, which has just an empty name,
  // counts as unnamed.
  test::writeText(index,
                  "{\"id\":\"t1\",\"thread_name\":\"first\"}\n"
                  "not json t1\n"
                  "{\"id\":\"t1\",\"thread_name\":\"second\"}\n"
                  "{\"id\":\"t1\",\"thread_name\":\"\"}\n"
                  "{\"id\":\"t10\",\"thread_name\":\"other\"}\n"
                  "\n{\"id\":\"t2\",\"thread_name\":\"\"}\n");
  EXPECT_EQ(codexThreadName("t1", index), "second");
  EXPECT_EQ(codexThreadName("t10", index), "other");
  EXPECT_EQ(codexThreadName("t2", index), std::nullopt);
  EXPECT_EQ(codexThreadName("", index), std::nullopt);
  EXPECT_EQ(codexThreadName("t1", home / "missing.jsonl"), std::nullopt);
}

// The desktop as the front probe sees it: only the active window is known.
struct FrontDesktop : DesktopApps {
  // Set by the test between calls and returned by activeWindow(), so one instance serves the whole
  // table. The remaining overrides report failure or nothing found.
  std::optional<ActiveWindow> active;
  bool running(const std::string&) override { return false; }
  bool runningWithPrefix(const std::string&) override { return false; }
  bool activate(const std::string&) override { return false; }
  bool activatePid(int32_t) override { return false; }
  std::optional<int32_t> windowOwner(const std::vector<int32_t>&) override { return std::nullopt; }
  std::vector<uint32_t> windowsOf(int32_t) override { return {}; }
  std::optional<uint32_t> ownedWindowHolding(int32_t, uint32_t) override { return std::nullopt; }
  bool activateWindow(uint32_t) override { return false; }
  bool raiseWindow(int32_t, const std::string&) override { return false; }
  std::optional<std::string> bundleOf(int32_t) override { return std::nullopt; }
  std::optional<ActiveWindow> activeWindow() override { return active; }
};

TEST(FrontProbe, TheCodexThreadIsInFrontWhenTheActiveWindowShowsItsName) {
  test::TempHome home;
  const auto index = codexSessionIndex(home.path());
  std::filesystem::create_directories(index.parent_path());
  test::writeText(index, "{\"id\":\"t1\",\"thread_name\":\"Fix the tests\"}\n");
  auto desktop = std::make_shared<FrontDesktop>();
  // The platform is set for the whole process. The test keeps its own shared pointer so that it
  // can still change the active window after handing the desktop over.
  setAgentTerminalPlatform(desktop, nullptr);
  const auto probe = AgentFrontProbe::codexDesktop("t1");
  struct Case {
    const char* name;
    std::optional<DesktopApps::ActiveWindow> active;
    // Three outcomes: true and false are definite answers, while nullopt means that the active
    // window says nothing about the thread.
    std::optional<bool> known;
  };
  // The window's program is checked before its title. Firefox showing the very same title gives no
  // answer, while Codex with "fix the tests" gives a definite no, because the comparison respects
  // case.
  const Case cases[] = {
      {"its window, its thread", DesktopApps::ActiveWindow{7, codexDesktopBundle, "Fix the tests"}, true},
      {"its window, another thread", DesktopApps::ActiveWindow{7, codexDesktopBundle, "fix the tests"}, false},
      {"another program's window", DesktopApps::ActiveWindow{8, "firefox", "Fix the tests"}, std::nullopt},
      {"no active window", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    desktop->active = c.active;
    EXPECT_EQ(agentFrontKnown(probe, home.path()), c.known) << c.name;
  }
  desktop->active = DesktopApps::ActiveWindow{7, codexDesktopBundle, "Fix the tests"};
  // A thread without a name in the index has nothing to compare with the title, so the result is
  // unknown and not false.
  EXPECT_EQ(agentFrontKnown(AgentFrontProbe::codexDesktop("unnamed"), home.path()), std::nullopt);
  // Replaces the fake, so that later tests do not get their answers from its last active window.
  setAgentTerminalPlatform(makeDesktopApps(), nullptr);
}

TEST(DesktopAccess, CardAndButtons) {
  // The label may be in either text field and may be followed by a keyboard shortcut, but
  // "sessions" is a different label, and another role with the right text does not count.
  EXPECT_TRUE(agentDesktopAccessButtonMatch("AXButton", "Allow for this session ⌘↵", ""));
  EXPECT_TRUE(agentDesktopAccessButtonMatch("AXButton", "", "Allow for this session"));
  EXPECT_FALSE(agentDesktopAccessButtonMatch("AXButton", "Allow for this sessions", ""));
  EXPECT_FALSE(agentDesktopAccessButtonMatch("AXStaticText", "Allow for this session", ""));
  using I = AgentAccessItem;
  // The allow button alone does not make a card; a Deny button has to be present as well.
  EXPECT_TRUE(agentDesktopAccessCard({I{"AXButton", "Deny", ""}, I{"AXButton", "Allow for this session", ""}}));
  EXPECT_FALSE(agentDesktopAccessCard({I{"AXButton", "Allow for this session", ""}}));
  EXPECT_TRUE(agentDesktopIsStop("AXButton", "停止", ""));
  // A field holding just blanks, or its own placeholder with blanks around it, counts as empty.
  // Other text is a draft.
  EXPECT_TRUE(agentDesktopPromptEmpty("  \n", "Reply"));
  EXPECT_TRUE(agentDesktopPromptEmpty(" Reply ", "Reply"));
  EXPECT_FALSE(agentDesktopPromptEmpty("draft", "Reply"));
  // Without an Accessibility tree a desktop app cannot be typed into.
  EXPECT_EQ(agentSendToDesktop(AgentDesktopApp::claude, "hi", "s1"), AgentDesktopSend::notRunning);
  EXPECT_FALSE(agentScrollDesktopAccessCard("s1"));
}

}  // namespace
}  // namespace nimbar
