// The danger guard preference reaches the running agent hub: switching it in
// a running panel decides the very next guard envelope.
#include "agents/hooks/agent_hooks.h"
#include "core/paths.h"
#include "core/preferences_entry.h"
#include "model/nimbar_model.h"
#include "panel/hub_agents.h"
#include "panel/nimbar_controller.h"
#include "stand_in_desktop.h"
#include "temp_home.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <chrono>
#include <thread>

namespace nimbar {
namespace {

// Sends a guard envelope for `command` and reads the hub's whole answer,
// running the main loop meanwhile.
std::string guardAnswer(const std::filesystem::path& home, const std::string& command) {
  const nlohmann::json envelope = {
      {"v", 2}, {"mode", "guard"}, {"source", "claude"},
      {"payload", {{"hook_event_name", "PreToolUse"}, {"session_id", "s1"}, {"tool_name", "Bash"},
                   {"tool_input", {{"command", command}}}}}};
  const std::string line = envelope.dump() + "\n";
  std::optional<std::string> answer;
  std::thread client([&] {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, agentSocketPath(home).c_str(), sizeof address.sun_path - 1);
    std::string got = "(no connection)";
    // The hub starts listening on its own queue, after the controller is
    // made: a first guard waits for it.
    int fd = -1;
    for (int attempt = 0; attempt < 200; ++attempt) {
      fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) break;
      ::close(fd);
      fd = -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    if (fd >= 0) {
      got.clear();
      ::send(fd, line.data(), line.size(), MSG_NOSIGNAL);
      ::shutdown(fd, SHUT_WR);
      char buffer[512];
      for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) got.append(buffer, size_t(n));
      ::close(fd);
    }
    answer = got;
  });
  EXPECT_TRUE(test::waitUntil([&] { return answer.has_value(); }, 10000));
  client.join();
  return answer.value_or("(no answer)");
}

bool asks(const std::string& answer) { return answer.find("\"permissionDecision\":\"ask\"") != std::string::npos; }

TEST(DangerGuardPreference, ReachesTheRunningHubAfterEveryChange) {
  test::TempHome home;
  ASSERT_FALSE(AgentHooks(home.path()).install("claude"));  // the hub starts with hooks in place
  ManualScheduler scheduler;
  NimbarCompactMetrics metrics;
  metrics.statusTextWidth = [](const std::string& t) { return 7.0 * static_cast<double>(t.size()); };
  metrics.badgeTextWidth = [](int) { return 5.0; };
  NimbarControllerServices services = test::standInDesktop();
  services.agents = std::make_unique<NimbarHubAgents>(home.path());
  services.scheduler = &scheduler;
  services.metrics = &metrics;
  services.screens = [] {
    return std::vector<NimbarScreenInfo>{{QRectF(0, 0, 1280, 800), QRectF(0, 0, 1280, 800), 0, {}, {}}};
  };
  services.pointerLocation = [] { return QPointF(10, 10); };
  NimbarController controller(nullptr, std::move(services));
  auto& owner = controller.nimbarModel().preferencesOwner();
  ASSERT_TRUE(controller.nimbarModel().pref->agentDangerGuard);
  ASSERT_TRUE(asks(guardAnswer(home.path(), "git push -f")));

  for (bool on : {false, true, false}) {
    SCOPED_TRACE(on);
    ASSERT_FALSE(updatePreferences(owner, {{"agentDangerGuard", on}}));
    EXPECT_EQ(asks(guardAnswer(home.path(), "git push -f")), on);
  }
}

}  // namespace
}  // namespace nimbar
