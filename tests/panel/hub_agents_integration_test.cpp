#include "agents/hub/agent_hub.h"
#include "agents/hub/agent_store.h"
#include "agents/hub/reply_channel.h"
#include "agents/requests/pending_request.h"
#include "model/nimbar_model.h"
#include "core/paths.h"
#include "core/serial_queue.h"
#include "panel/hub_agents.h"
#include "core/main_queue.h"
#include "hostile_inputs.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace nimbar {
namespace {

// Sends one line on the agent socket and reads until the hub closes.
std::optional<std::string> exchange(const std::filesystem::path& socket, const std::string& line) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, socket.c_str(), sizeof addr.sun_path - 1);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return std::nullopt;
  }
  ::send(fd, line.data(), line.size(), MSG_NOSIGNAL);
  std::string answer;
  char buf[256];
  ssize_t n;
  while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) answer.append(buf, static_cast<size_t>(n));
  ::close(fd);
  return answer;
}

// Sends a held request on its own thread and waits for the answer.
std::string heldAnswer(const std::filesystem::path& home) {
  const std::string wait = R"({"v":2,"mode":"wait","source":"claude","payload":{"hook_event_name":"PermissionRequest","session_id":"s1","tool_name":"Bash","tool_input":{"command":"ls"}}})";
  std::optional<std::string> answer;
  std::thread client([&] { answer = exchange(agentSocketPath(home), wait + "\n"); });
  EXPECT_TRUE(test::waitUntil([&] { return answer.has_value(); }, 10000));
  client.join();
  return answer.value_or("(no answer)");
}

TEST(HubAgents, HeldRequestsAreClosedWithoutAnAnswer) {
  test::TempHome home;
  auto owned = std::make_unique<NimbarModel>(nullptr);
  NimbarModel& model = *owned;
  NimbarHubAgents agents(home.path());
  agents.wire(model);
  agents.startHub();
  ASSERT_TRUE(test::waitUntil([&] { return agents.hub().listening(); }));

  // With in-panel approvals off (the default) a request is closed at once, with no data.
  EXPECT_EQ(heldAnswer(home.path()), "");
  EXPECT_TRUE(model.agentRequests->empty());

  // Requests the model holds are closed when the agents stop.
  std::vector<std::optional<std::string>> delivered;
  auto queue = agentSharedQueue("zarn.nimbar.agents");
  std::vector<std::shared_ptr<AgentPendingRequest>> held;
  for (int i = 0; i < 2; ++i) {
    auto request = std::make_shared<AgentPendingRequest>();
    request->channel = AgentReplyChannel::detached(queue, [&](std::optional<std::string> data) {
      onMain([&delivered, data] { delivered.push_back(data); });
    });
    held.push_back(request);
  }
  model.agentRequests = held;
  agents.closePendingRequests(model);
  ASSERT_TRUE(test::waitUntil([&] { return delivered.size() == 2; }));
  EXPECT_EQ(delivered[0], std::nullopt);
  EXPECT_FALSE(held[1]->channel->isOpen());

  // With the model gone nobody can answer.
  NimbarPreferences p = *model.pref;
  p.agentApprovals = true;
  model.pref = p;
  owned.reset();
  EXPECT_EQ(heldAnswer(home.path()), "");

  agents.stopHub();
  EXPECT_TRUE(test::waitUntil([&] { return !agents.hub().listening(); }));
  EXPECT_FALSE(std::filesystem::exists(agentSocketPath(home.path())));
  EXPECT_FALSE(std::filesystem::exists(agentPidPath(home.path())));
}

// Threads of this process whose name starts as the hub's queue's does (the
// system keeps the first 15 bytes).
int hubQueueThreads() {
  int count = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task"))
    if (test::readText(task.path() / "comm").rfind("zarn.nimbar.age", 0) == 0) ++count;
  return count;
}

// At quit the hub is asked to stop, and the agents go at once: when that
// stop still waits on the hub's queue (behind a flood of connections) it
// holds the hub. The hub and its queue's thread must still be gone when the
// agents are, before the application object goes, or that thread serves the
// socket while the application is destroyed.
TEST(HubAgents, TheHubAndItsThreadGoWithTheAgentsThoughWorkStillHoldsIt) {
  test::TempHome home;
  const int before = hubQueueThreads();
  std::weak_ptr<AgentHub> hub;
  {
    NimbarHubAgents agents(home.path());
    agents.startHub();
    ASSERT_TRUE(test::waitUntil([&] { return agents.hub().listening(); }));
    hub = agents.hub().weak_from_this();
    agents.hub().queue().async([] { std::this_thread::sleep_for(std::chrono::milliseconds(300)); });
    agents.stopHub();
  }
  EXPECT_TRUE(hub.expired());
  // A joined thread may still be listed for a moment while the kernel lets
  // it go; one still serving would stay.
  EXPECT_TRUE(test::waitUntil([&] { return hubQueueThreads() == before; }, 2000)) << hubQueueThreads() << " left";
}

// At the descriptor limit the sessions file cannot be opened at start: it
// is kept, nothing is saved over it while it still cannot be, and the
// first save that can read it keeps its sessions beside the new ones.
TEST(HubAgents, SessionsThatCannotBeOpenedAtStartAreKeptAndJoinedLater) {
  if (!test::descriptorsCanBeTaken) GTEST_SKIP() << "UBSan's vptr check needs free descriptors";
  test::TempHome home;
  const auto url = agentSessionsURL(home.path());
  const AgentDate now = agentNow();
  const auto alive = [](const std::string&) { return true; };
  saveAgentSessions({{"earlier", agentNewSession("earlier", "claude", "/tmp", AgentStatus::ready, now - 60, now - 60)}},
                    url);
  const std::string stored = test::readText(url);
  NimbarModel model(nullptr);
  NimbarHubAgents agents(home.path());
  {
    test::DescriptorsTaken taken;
    agents.loadSessions(model);
  }
  EXPECT_TRUE(model.agents().empty());
  model.setAgent(agentNewSession("new", "codex", "/tmp", AgentStatus::working, now, now));
  {
    test::DescriptorsTaken taken;
    agents.saveSessions(model);
  }
  EXPECT_EQ(test::readText(url), stored);
  EXPECT_FALSE(std::filesystem::exists(url.string() + ".bad"));
  agents.saveSessions(model);
  EXPECT_TRUE(model.agents().contains("earlier"));
  EXPECT_TRUE(model.agents().contains("new"));
  EXPECT_EQ(loadAgentSessions(url, agentNow(), 0, alive), model.agents());
}

}  // namespace
}  // namespace nimbar
