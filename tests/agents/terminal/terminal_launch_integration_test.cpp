// The terminal launch with a real xterm as x-terminal-emulator (found on a
// PATH entry in the temporary home) on a private X server: a stub agent
// records the folder, its arguments and whether our variables reached it.
#include "agents/terminal/launch_plan.h"
#include "temp_home.h"
#include "xvfb_server.h"
#include "required_tools.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace nimbar {
namespace {

TEST(TerminalLaunch, RealXtermOpensAStrangeFolderWithTheAgent) {
  if (std::system("command -v xterm >/dev/null 2>&1") != 0) NIMBAR_SKIP_MISSING_TOOL("xterm is not installed");
  test::XvfbServer x;
  if (!x.ok()) NIMBAR_SKIP_MISSING_TOOL("Xvfb is not installed");
  test::TempHome home;
  const auto bin = home / "bin";
  const auto log = home / "argv.log";
  std::filesystem::create_directories(bin);
  std::filesystem::create_symlink("/usr/bin/xterm", bin / "x-terminal-emulator");
  // The record is written whole, then renamed into place.
  test::writeText(bin / "claude", "#!/bin/sh\n{ pwd; for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done; "
                                  "echo \"token=${ZARN_NIMBAR_TOKEN-none} config=${CLAUDE_CONFIG_DIR-none}\"; } > '" +
                                      log.string() + ".part' && mv '" + log.string() + ".part' '" + log.string() +
                                      "'\n");
  ::chmod((bin / "claude").c_str(), 0755);
  const auto folder = home / "a b \"q\" 'c'\nnl";
  std::filesystem::create_directories(folder);

  ::setenv("DISPLAY", x.display().c_str(), 1);
  ::setenv("PATH", (bin.string() + ":/usr/bin:/bin").c_str(), 1);
  ::setenv("SHELL", "/bin/sh", 1);
  ::setenv("ZARN_NIMBAR_TOKEN", "secret", 1);
  ::setenv("CLAUDE_CONFIG_DIR", (home / "cfg").c_str(), 1);

  AgentLaunchRequest request{"claude", folder.string(), "it's \"x\" -y", AgentLaunchTarget::terminal, ""};
  auto step = agentLaunchPlan(request);
  ASSERT_TRUE(step);
  EXPECT_TRUE(runAgentLaunch(*step));

  // Waits for the xterm to start its shell and the stub to write (polling;
  // the X server's end closes the xterm).
  for (int i = 0; i < 200 && !std::filesystem::exists(log); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(test::readText(log), folder.string() + "\n[it's \"x\" -y]\ntoken=none config=" + (home / "cfg").string() + "\n");

  // Without a display the terminal can't start: reported as a failure.
  ::unsetenv("DISPLAY");
  EXPECT_FALSE(runAgentLaunch(*step));
}

}  // namespace
}  // namespace nimbar
