// The plug-in command runner with real child processes under a temporary
// home, and the Hermes switch reaching a stub `hermes` through the home's
// login profile.

#include "agents/hooks/agent_run.h"
#include "agents/hooks/hermes_plugin.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <atomic>
#include <memory>
#include <thread>

using namespace nimbar;
using namespace nimbar::test;

TEST(AgentRun, QuotingExitCodesAndTimeOut) {
  TempHome home;
  const auto out = (home / "out").string();
  EXPECT_EQ(agentRun({"sh", "-c", "printf %s \"$1\" > \"$HOME/out\"", "_", "it's"}, home.path()), 0);
  EXPECT_EQ(readText(out), "it's");
  EXPECT_EQ(agentRun({"sh", "-c", "exit 3"}, home.path()), 3);
  EXPECT_EQ(agentRun({"no-such-program-here"}, home.path()), 127);
  EXPECT_EQ(agentRun({"sleep", "30"}, home.path(), 1), -2);
  // The shell and its children are reaped: nothing is left to wait for.
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
  agentCommandsEnabled = false;
  EXPECT_EQ(agentRun({"true"}, home.path()), -1);
  agentCommandsEnabled = true;
}

TEST(AgentRun, OneJobPerKey) {
  // Shared with the jobs, which may outlive a step of the test.
  auto release = std::make_shared<std::atomic<bool>>(false);
  auto runs = std::make_shared<std::atomic<int>>(0);
  agentRunOnce("k", [release, runs] {
    ++*runs;
    while (!*release) std::this_thread::yield();
  });
  agentRunOnce("k", [runs] { ++*runs; });
  *release = true;
  ASSERT_TRUE(waitUntil([&] { return *runs == 1; }));
  // Once the first job has ended, the key is free again.
  ASSERT_TRUE(waitUntil([&] {
    agentRunOnce("k", [runs] { *runs = 100; });
    return *runs == 100;
  }));
}

TEST(AgentRun, HermesIsSwitchedOnThroughTheLoginProfile) {
  TempHome home;
  writeText(home / "bin/hermes",
            "#!/bin/sh\necho \"$*\" >> \"$HOME/hermes-calls\"\n"
            "[ \"$2\" = enable ] && printf 'plugins:\\n  - zarn-nimbar\\n' > \"$HOME/.hermes/config.yaml\"\n");
  std::filesystem::permissions(home / "bin/hermes", std::filesystem::perms::owner_all);
  writeText(home / ".profile", "PATH=\"$HOME/bin:$PATH\"\n");
  std::filesystem::create_directories(home / ".hermes");
  AgentHermesPlugin hermes(home.path());
  ASSERT_FALSE(hermes.install());
  ASSERT_TRUE(waitUntil([&] { return hermes.current(); }, 20000));
  ASSERT_FALSE(hermes.uninstall());
  ASSERT_TRUE(waitUntil([&] { return readText(home / "hermes-calls").find("disable") != std::string::npos; }, 20000));
  EXPECT_EQ(readText(home / "hermes-calls"), "plugins enable zarn-nimbar\nplugins disable zarn-nimbar\n");
}
