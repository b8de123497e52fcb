#include "agents/hooks/agent_hooks.h"
#include "child_process.h"
#include "core/files.h"
#include "core/paths.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>

namespace nimbar {
namespace {

// Runs the installed hook script as an agent tool would, with the event on
// its standard input.
int runHook(const test::TempHome& home, const std::string& event) {
  test::writeText(home / "event.json", event);
  std::string command = "HOME='" + home.path().string() + "' '" +
                        (hooksHome(home.path()) / "bin" / "zarn-nimbar-hook").string() +
                        "' claude < '" + (home / "event.json").string() + "' > /dev/null 2>&1";
  return std::system(command.c_str());
}

// Headless, with the agent hooks installed: the application serves the agent
// socket, keeps the sessions that arrive, and cleans up when it quits.
TEST(AgentSocket, HeadlessApplicationServesTheSocketAndCleansUpOnQuit) {
  test::TempHome home;
  AgentHooks hooks(home.path());
  ASSERT_FALSE(hooks.install());
  ASSERT_TRUE(hooks.installed());

  auto env = test::environmentWith({{"HOME", home.path().string()},
                                    {"XDG_CONFIG_HOME", home.configHome().string()},
                                    {"QT_QPA_PLATFORM", "offscreen"}});
  env.erase("DISPLAY");
  test::ChildProcess app(test::binaryDir() / "ZarnNimbar", {}, env, home / "app.log");
  ASSERT_TRUE(app.started());
  const auto socket = agentSocketPath(home.path());
  const auto pidFile = agentPidPath(home.path());
  ASSERT_TRUE(test::waitUntil(
      [&] {
        auto pid = readFile(pidFile);
        return !app.running() || (pid && std::atoi(pid->c_str()) == app.pid() && std::filesystem::exists(socket));
      },
      20000));
  ASSERT_TRUE(app.running()) << test::readText(home / "app.log");

  ASSERT_EQ(runHook(home, R"({"hook_event_name":"SessionStart","session_id":"s-app-1","cwd":"/tmp"})"), 0);
  ASSERT_EQ(runHook(home, R"({"hook_event_name":"UserPromptSubmit","session_id":"s-app-1","prompt":"hello"})"), 0);
  const auto sessions = hooksHome(home.path()) / "sessions.json";
  ASSERT_TRUE(test::waitUntil(
      [&] { return test::readText(sessions).find("s-app-1") != std::string::npos; }, 20000))
      << test::readText(home / "app.log");

  app.signal(SIGTERM);
  EXPECT_EQ(app.wait(), 0) << test::readText(home / "app.log");
  EXPECT_FALSE(std::filesystem::exists(socket));
  EXPECT_FALSE(std::filesystem::exists(pidFile));
  EXPECT_NE(test::readText(sessions).find("hello"), std::string::npos);
}

}  // namespace
}  // namespace nimbar
