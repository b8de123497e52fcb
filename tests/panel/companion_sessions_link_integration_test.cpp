// The companion's agent-session requests through the real terminal access
// and transcript reader: "read" lists a recorded Claude Code transcript's
// items, "send" types into a real tmux pane.
#include "panel/companion_sessions_link.h"

#include "agents/terminal/agent_tmux.h"
#include "companion/sessions/agent_session_bridge.h"
#include "temp_home.h"
#include "required_tools.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>

namespace nimbar {
namespace {

using nlohmann::json;

TEST(CompanionSessionsLink, ReadsTheTranscriptAndTypesIntoTheTmuxPane) {
  if (!agentTmuxPath()) NIMBAR_SKIP_MISSING_TOOL("tmux not installed");
  test::TempHome home;
  // A socket folder of its own gives the test a separate tmux server. The folder must exist before
  // tmux starts, and TMUX is cleared in case the test itself runs inside a session.
  std::filesystem::create_directories(home / "tmux");
  ::setenv("TMUX_TMPDIR", (home / "tmux").c_str(), 1);
  ::unsetenv("TMUX");
  const auto typed = home / "typed.txt";
  // Starts detached and prints the pane's terminal device, which is how the session below is tied
  // to this pane.
  auto tty = agentTmux({"new-session", "-d", "-P", "-F", "#{pane_tty}", "-s", "work", "-x", "100", "-y", "30",
                        "cat > '" + typed.string() + "'"});
  ASSERT_TRUE(tty);
  while (!tty->empty() && tty->back() == '\n') tty->pop_back();

  auto session = agentNewSession("s1", "claude", home.path(), AgentStatus::ready, 0, 0);
  session.tty = *tty;
  session.terminal = "";
  session.transcript =
      (std::filesystem::path(NIMBAR_SOURCE_DIR) / "tests/agents/sources/fixtures/claude.jsonl").string();
  // Only "s1" is known. The lambda refers to the local session, so requests must be made while
  // this test is running.
  setAgentSessionSnapshot([&](const std::string& id) -> std::optional<AgentSession> {
    return id == "s1" ? std::optional(session) : std::nullopt;
  });
  linkCompanionSessions(home.path());

  const json read = agentSessionBridge({{"session", "s1"}, {"command", "read"}});
  ASSERT_TRUE(read.contains("items")) << read.dump();
  EXPECT_NE(read["items"].dump().find("Say hi from the shell"), std::string::npos) << read.dump();

  const json sent = agentSessionBridge({{"session", "s1"}, {"command", "send"}, {"text", "hello pane"}});
  EXPECT_FALSE(sent.contains("error")) << sent.dump();
  // The terminal hands cat a line only once it is ended, so finding the text in the file shows
  // that it was submitted as well as typed.
  EXPECT_TRUE(test::waitUntil([&] { return test::readText(typed).find("hello pane") != std::string::npos; }, 5000))
      << test::readText(typed);
  // Reaches only the server in the temporary folder, leaving the user's own sessions running.
  agentTmux({"kill-server"});
}

}  // namespace
}  // namespace nimbar
