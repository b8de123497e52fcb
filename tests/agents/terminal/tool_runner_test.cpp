// The tool runner the launcher and the tmux calls share: an empty output is
// not a failure, a hung tool is ended and reaped, a large output is drained.
#include "agents/terminal/launch_plan.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace nimbar {
namespace {

// Children of this process left as zombies.
int zombieChildren() {
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    const auto close = line.rfind(')');
    if (close == std::string::npos || close + 4 > line.size()) continue;
    std::istringstream fields(line.substr(close + 2));
    std::string state;
    long ppid = 0;
    if ((fields >> state >> ppid) && state == "Z" && ppid == ::getpid()) ++count;
  }
  return count;
}

TEST(ToolRunner, EmptyOutputTimeOutAndLargeOutput) {
  EXPECT_EQ(agentRunTool("/bin/sh", {"-c", "exit 0"}), "");
  EXPECT_FALSE(agentRunTool("/bin/sh", {"-c", "echo partial; exit 3"}));
  EXPECT_FALSE(agentRunTool("/nonexistent/tool", {}));
  EXPECT_EQ(agentRunTool("/bin/sh", {"-c", "printf '  ok \\n'"}), "ok");

  EXPECT_FALSE(agentRunTool("/bin/sh", {"-c", "trap '' TERM; sleep 30"}, 0.3));
  EXPECT_EQ(zombieChildren(), 0);

  auto big = agentRunTool("/bin/sh", {"-c", "head -c 1048576 /dev/zero | tr '\\0' x"});
  ASSERT_TRUE(big);
  EXPECT_EQ(big->size(), 1048576u);
}

}  // namespace
}  // namespace nimbar
