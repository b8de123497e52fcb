/*
 * Checks how a request to start an agent becomes something to run: a quoted command line, then a
 * link, a tmux command or a terminal's argument list, depending on the target. The environment
 * filter, the list of recent folders and the choice of a default target are covered alongside. The
 * last case runs the generated line in a real shell with a stub agent, so that the quoting is
 * proven by what arrives and not by its spelling.
 */
#include "agents/terminal/agent_launcher.h"
#include "agents/terminal/launch_plan.h"
#include "core/process_run.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace nimbar {
namespace {

TEST(LaunchPlan, QuotingAndCommandLines) {
  struct Case {
    std::string source, prompt;
    bool ascii;
    std::string line;
  };
  // A blank prompt adds no argument, a newline becomes a space, and the unlisted "gemini" falls
  // back to claude. In ASCII mode a plain prompt stays as it is, but one with other bytes goes
  // through printf in octal: é is c3 a9, hence \303\251. Characters that printf or the quoting
  // would read specially, such as % and ', are written in octal too.
  const std::vector<Case> cases{
      {"claude", "  \t", false, "claude"},
      {"codex", "it's done", false, "codex 'it'\\''s done'"},
      {"claude", "fix\nthe tests", false, "claude 'fix the tests'"},
      {"gemini", "x", false, "claude 'x'"},
      {"claude", "plain", true, "claude 'plain'"},
      {"claude", "h\xc3\xa9llo", true, "claude \"$(printf 'h\\303\\251llo')\""},
      {"claude", "\xc3\xa9-%'\\", true, "claude \"$(printf '\\303\\251\\055\\045\\047\\134')\""},
  };
  for (const auto& c : cases) EXPECT_EQ(agentLaunchCommand(c.source, c.prompt, c.ascii), c.line) << c.prompt;
}

TEST(LaunchPlan, StepsPerTarget) {
  AgentLaunchRequest request{"codex", "/home/me/app", "", AgentLaunchTarget::claudeDesktop, ""};
  // Codex cannot be started in Claude's desktop application, so there is no plan at all.
  EXPECT_FALSE(agentLaunchPlan(request));
  request.source = "claude";
  // The plus sign has to be escaped, since a query may read a bare one as a space; the slashes of
  // the folder stay as they are.
  request.prompt = "a+b";
  EXPECT_EQ(agentLaunchPlan(request)->url, "claude://code/new?folder=/home/me/app&q=a%2Bb");
  request.prompt = "";
  EXPECT_EQ(agentLaunchPlan(request)->url, "claude://code/new?folder=/home/me/app");
  request.target = AgentLaunchTarget::tmux;
  request.prompt = "it's";
  auto tmux = agentLaunchPlan(request);
  EXPECT_EQ(tmux->kind, AgentLaunchStep::Kind::tmux);
  EXPECT_EQ(tmux->command, "claude 'it'\\''s'");
  request.target = AgentLaunchTarget::terminal;
  auto terminal = agentLaunchPlan(request);
  ASSERT_EQ(terminal->argv.size(), 6u);
  EXPECT_EQ(terminal->argv[0], "x-terminal-emulator");
  EXPECT_EQ(terminal->argv[1], "-e");
  // Compares the start only, because the shell named after exec is not fixed here.
  EXPECT_EQ(terminal->argv[5].rfind("cd '/home/me/app' && claude 'it'\\''s'; exec ", 0), 0u);
  request.target = AgentLaunchTarget::iterm;
  EXPECT_FALSE(agentLaunchPlan(request));
}

TEST(LaunchPlan, EnvironmentFilter) {
  // The session markers and our own variables are dropped, while the two settings that locate
  // configuration stay. CODEXY is kept although it begins with CODEX, so a bare prefix is not
  // enough to drop a name.
  const std::map<std::string, std::string> in{{"CLAUDECODE", "1"},       {"CLAUDE_CONFIG_DIR", "/c"},
                                              {"CODEX_HOME", "/x"},      {"CODEX_SANDBOX", "1"},
                                              {"ZARN_NIMBAR_SOCKET", "s"}, {"PATH", "/bin"},
                                              {"CODEXY", "kept"}};
  const std::map<std::string, std::string> out{
      {"CLAUDE_CONFIG_DIR", "/c"}, {"CODEX_HOME", "/x"}, {"PATH", "/bin"}, {"CODEXY", "kept"}};
  EXPECT_EQ(agentLaunchEnvironment(in), out);
}

TEST(LaunchPlan, RecentFoldersAndDefaultTarget) {
  auto make = [](std::string cwd, double updated, std::string terminal) {
    auto s = agentNewSession(cwd, "claude", cwd, AgentStatus::idle, 0, updated);
    s.terminal = std::move(terminal);
    return s;
  };
  auto remote = make("/srv/remote", 9, "tmux");
  remote.host = "box";
  // The worktree path is folded back to /home/me/app. The temporary folder, the root and the
  // remote session are left out although they are newer. Sessions come first by their update time,
  // 5 before 1, then launched folders not yet listed.
  std::vector<AgentSession> sessions{make("/home/me/app/.claude/worktrees/x/src", 5, "tmux"), make("/tmp/t", 6, ""),
                                     make("/", 7, ""), remote, make("/home/me/old", 1, "ghostty")};
  EXPECT_EQ(agentRecentDirs(sessions, {"/home/me/launched", "/home/me/app"}),
            (std::vector<std::string>{"/home/me/app", "/home/me/old", "/home/me/launched"}));
  EXPECT_EQ(agentRecentDirs(sessions, {}, 1), (std::vector<std::string>{"/home/me/app"}));
  using T = AgentLaunchTarget;
  EXPECT_EQ(agentLaunchDefaultTarget(sessions, {T::ghostty, T::tmux}), T::tmux);
  // Tmux is not on offer here, so the choice passes to the older ghostty session.
  EXPECT_EQ(agentLaunchDefaultTarget(sessions, {T::claudeDesktop, T::ghostty}), T::ghostty);
  EXPECT_EQ(agentLaunchDefaultTarget({}, {T::claudeDesktop}), T::terminal);
  sessions[0].bundle = "kitty-ish";
  EXPECT_EQ(agentTmuxOuter(sessions), "kitty-ish");
}

// The terminal line, run by a real shell with a stub agent that records
// its arguments, folder and environment.
TEST(LaunchPlan, TerminalLineRunsInAStrangeFolder) {
  test::TempHome home;
  const auto bin = home / "bin";
  const auto log = home / "argv.log";
  test::writeText(bin / "claude", "#!/bin/sh\n{ pwd; for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done; "
                                  "echo \"secret=${ZARN_NIMBAR_TOKEN-none}\"; } > '" + log.string() + "'\n");
  ::chmod((bin / "claude").c_str(), 0755);
  const auto folder = home / "a b \"q\" 'c'\nnl";
  std::filesystem::create_directories(folder);
  AgentLaunchRequest request{"claude", folder.string(), "it's -x", AgentLaunchTarget::terminal, ""};
  auto step = agentLaunchPlan(request);
  ASSERT_TRUE(step);
  // Run the line with /bin/sh in place of the terminal, without its final
  // interactive shell.
  auto line = step->argv[5];
  // Cuts at the last "; exec ", so the same text earlier in the line would not shorten it.
  line = line.substr(0, line.rfind("; exec "));
  ProcessRunRequest run;
  run.executable = "/bin/sh";
  run.arguments = {"-c", line};
  run.environment = {"PATH=" + bin.string() + ":/usr/bin:/bin"};
  // The token must be filtered out, so the stub prints "none"; HOME passes through.
  for (const auto& [name, value] : agentLaunchEnvironment({{"ZARN_NIMBAR_TOKEN", "t"}, {"HOME", home.path()}}))
    run.environment.push_back(name + "=" + value);
  auto result = processRun(run);
  EXPECT_EQ(result.code, 0) << result.err;
  // A single bracketed line shows that the prompt arrived as one argument, and the first part that
  // the folder survived its quotes and newline.
  EXPECT_EQ(test::readText(log), folder.string() + "\n[it's -x]\nsecret=none\n");
}

}  // namespace
}  // namespace nimbar
