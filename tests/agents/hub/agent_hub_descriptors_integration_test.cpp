// At the process's descriptor limit the hub neither spins nor stops: it
// waits a moment between tries and serves again once descriptors are free.
#include "agents/hub/agent_hub.h"
#include "agents/hub/reply_channel.h"
#include "core/language.h"
#include "hub_client.h"
#include "hub_start.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <vector>

using namespace nimbar;
using json = nlohmann::json;

namespace {

// A connection that sends nothing, holding one descriptor on each side. A
// nonblocking one fails at once when the hub's backlog is full.
int idleConnection(const std::filesystem::path& socket, bool nonblocking = false) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | (nonblocking ? SOCK_NONBLOCK : 0), 0);
  if (fd < 0) return -1;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socket.c_str(), sizeof(address.sun_path) - 1);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// The descriptors open now, but for the one that lists them.
std::set<int> openDescriptors() {
  std::set<int> fds;
  DIR* dir = ::opendir("/proc/self/fd");
  if (!dir) return fds;
  while (const dirent* entry = ::readdir(dir))
    if (entry->d_name[0] != '.') fds.insert(std::atoi(entry->d_name));
  fds.erase(::dirfd(dir));
  ::closedir(dir);
  return fds;
}

TEST(HubDescriptors, OutOfDescriptorsNeitherSpinsNorStops) {
#if defined(NIMBAR_SANITIZE_UNDEFINED)
  // UBSan proves an object's vtable readable by writing it into a pipe; with
  // every descriptor taken it reports sound objects as having a bad vptr.
  GTEST_SKIP() << "UBSan's vptr check needs free descriptors";
#endif
  setNimbarEnglish(true);
  test::TempHome home;
  auto hub = AgentHub::create(home.path());
  std::vector<json> events;
  hub->onEvent = [&](const json& e) { events.push_back(e); };
  ASSERT_TRUE(test::startHub(*hub));

  // A low limit, then connections until the hub can no longer accept.
  rlimit before{};
  ::getrlimit(RLIMIT_NOFILE, &before);
  rlimit low = before;
  low.rlim_cur = 64;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  std::vector<int> clients;
  for (int i = 0; i < 200; ++i) {
    const int fd = idleConnection(agentSocketPath(home.path()));
    if (fd < 0) break;
    clients.push_back(fd);
  }
  ASSERT_GT(clients.size(), 20u);
  // Whatever the hub lets go meanwhile (an idle connection it gives up on),
  // this process takes back, so the hub stays out of descriptors.
  std::vector<int> taken;
  const auto takeFree = [&] {
    for (int fd; (fd = ::dup(STDERR_FILENO)) >= 0;) taken.push_back(fd);
  };
  takeFree();
  // The hub may have taken the last descriptor itself, accepting every
  // connection, so that none waits: give one back to this process for a
  // connection that then waits in the backlog.
  const auto oneMoreWaits = [&] {
    if (hub->descriptorWaits().refused > 0) return true;
    auto& given = taken.empty() ? clients : taken;
    if (!given.empty()) {
      ::close(given.back());
      given.pop_back();
    }
    if (const int fd = idleConnection(agentSocketPath(home.path()), true); fd >= 0) clients.push_back(fd);
    takeFree();
    return false;
  };

  // While connections wait, the hub tries to accept once a wait, not in a
  // loop: over twenty waits it fails about twenty times.
  ASSERT_TRUE(test::waitUntil(oneMoreWaits, 10000)) << clients.size() << " connections, " << taken.size() << " taken";
  const auto start = hub->descriptorWaits();
  ASSERT_TRUE(test::waitUntil([&] {
    takeFree();
    return hub->descriptorWaits().waited >= start.waited + 20;
  }, 20000)) << "refused " << hub->descriptorWaits().refused << ", waited " << hub->descriptorWaits().waited;
  const auto end = hub->descriptorWaits();
  EXPECT_LE(end.refused - start.refused, end.waited - start.waited + 1) << "the hub spins while out of descriptors";

  // Descriptors free again: a new event is served.
  for (int fd : taken) ::close(fd);
  for (int fd : clients) ::close(fd);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &before), 0);
  const json send = {{"v", 2}, {"mode", "send"}, {"source", "claude"},
                     {"payload", {{"hook_event_name", "Stop"}, {"session_id", "after"}}}};
  EXPECT_TRUE(test::waitUntil([&] {
    if (int fd = idleConnection(agentSocketPath(home.path())); fd >= 0) {
      const std::string text = send.dump() + "\n";
      (void)::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
      ::close(fd);
    }
    return std::any_of(events.begin(), events.end(),
                       [](const json& e) { return e["payload"]["session_id"] == "after"; });
  }, 10000));
  hub->stop();
}

// A lower descriptor limit while it lives.
class DescriptorLimit {
 public:
  explicit DescriptorLimit(rlim_t limit) {
    ::getrlimit(RLIMIT_NOFILE, &before_);
    rlimit low = before_;
    low.rlim_cur = limit;
    set_ = ::setrlimit(RLIMIT_NOFILE, &low) == 0;
  }
  ~DescriptorLimit() { ::setrlimit(RLIMIT_NOFILE, &before_); }
  bool set() const { return set_; }

 private:
  rlimit before_{};
  bool set_ = false;
};

// Permission requests held one after another, each keeping its connection,
// a watch on it and one on its process: once they near the limit a new one
// is answered at once with nothing and goes out as an event (the agent asks
// in its own terminal), a gated dangerous call is denied, while those held
// stay held, a guard is still answered and descriptors are left for the
// rest of the program.
TEST(HubDescriptors, HeldRequestsStopShortOfTheLimit) {
  setNimbarEnglish(true);
  test::TempHome home;
  auto hub = AgentHub::create(home.path());
  int askedElsewhere = 0;
  std::vector<std::shared_ptr<AgentReplyChannel>> held;
  hub->onEvent = [&](const json& e) { askedElsewhere += e["payload"]["hook_event_name"] == "PermissionRequest"; };
  hub->onRequest = [&](const json&, std::shared_ptr<AgentReplyChannel> channel) { held.push_back(channel); };
  ASSERT_TRUE(test::startHub(*hub));
  constexpr rlim_t kLimit = 256, kReserve = 32;
  const std::string wait =
      json{{"v", 2}, {"mode", "wait"}, {"source", "claude"}, {"pid", ::getppid()},
           {"payload", {{"hook_event_name", "PermissionRequest"}, {"session_id", "s1"}, {"tool_name", "Bash"},
                        {"tool_input", {{"command", "make"}}}}}}
          .dump() + "\n";
  std::vector<std::unique_ptr<test::HubConnection>> clients;
  {
    DescriptorLimit limit(kLimit);
    ASSERT_TRUE(limit.set());
    constexpr int kAskedElsewhere = 5;
    while (askedElsewhere < kAskedElsewhere && clients.size() < kLimit) {
      clients.push_back(std::make_unique<test::HubConnection>(hub->socketPath()));
      ASSERT_TRUE(clients.back()->connected()) << held.size() << " held";
      ASSERT_TRUE(clients.back()->write(wait));
      ASSERT_TRUE(test::waitUntil([&] { return held.size() + askedElsewhere == clients.size(); }))
          << held.size() << " held, " << askedElsewhere << " answered at once, " << clients.size() << " sent";
    }
    ASSERT_EQ(askedElsewhere, kAskedElsewhere);
    ASSERT_GT(held.size(), 10u);
    // Those past the reserve have their empty answer; those held wait on.
    for (size_t i = held.size(); i < clients.size(); ++i) EXPECT_EQ(clients[i]->finish(), "");
    for (const auto& channel : held) EXPECT_TRUE(channel->isOpen());
    // Past the reserve a gated dangerous call is denied with the gate's
    // deny and a reason, never let through with an empty answer.
    for (const char* source : {"droid", "kimi", "grok"}) {
      const std::string gate =
          json{{"v", 2}, {"mode", "gate"}, {"source", source}, {"pid", ::getppid()},
               {"payload", {{"hook_event_name", "PreToolUse"}, {"session_id", "s1"}, {"tool_name", "Bash"},
                            {"tool_input", {{"command", "rm -rf ~/projects"}}}}}}
              .dump() + "\n";
      test::HubConnection gateClient(hub->socketPath());
      ASSERT_TRUE(gateClient.write(gate));
      const std::string answer = gateClient.finish();
      EXPECT_NE(answer.find("deny"), std::string::npos) << source << ": " << answer;
      EXPECT_NE(answer.find("cannot hold"), std::string::npos) << source << ": " << answer;
    }
    const std::string guard =
        json{{"v", 2}, {"mode", "guard"}, {"source", "claude"},
             {"payload", {{"hook_event_name", "PreToolUse"}, {"session_id", "s1"}, {"tool_name", "Bash"},
                          {"tool_input", {{"command", "rm -rf ~/x"}}}}}}
            .dump() + "\n";
    test::HubConnection guardClient(hub->socketPath());
    ASSERT_TRUE(guardClient.write(guard));
    EXPECT_NE(guardClient.finish().find("\"ask\""), std::string::npos);
    EXPECT_LE(test::openDescriptorCount() + kReserve, kLimit);
  }
  for (const auto& channel : held) EXPECT_TRUE(channel->isOpen());
  for (const auto& channel : held) channel->reply(std::nullopt);
  held.clear();
  clients.clear();
  hub->stop();
}

// Connections that never finish until the hub reaches its descriptor
// ceiling: the oldest gives way to a new one. When its first bytes name a
// droid gate it gets the gate's deny with the reason, and the log names the
// ceiling; one whose first bytes name an event is closed with nothing, as
// before.
TEST(HubDescriptors, AGateGivingWayAtTheCeilingIsDenied) {
  setNimbarEnglish(true);
  for (const char* mode : {"gate", "send"}) {
    SCOPED_TRACE(mode);
    const bool gate = std::string(mode) == "gate";
    test::TempHome home;
    auto hub = AgentHub::create(home.path());
    ASSERT_TRUE(test::startHub(*hub));
    const std::string head = R"({"v":2,"source":"droid","mode":")" + std::string(mode) + R"(","payload":{"p":")";
    test::TricklingConnections::Heard oldest;
    const std::string log = test::stderrOf(home, [&] {
      DescriptorLimit limit(256);
      ASSERT_TRUE(limit.set());
      test::TricklingConnections holders(hub->socketPath());
      // One at a time, each read by the hub before the next: each holds a
      // descriptor here and one in the hub, whose ceiling comes before this
      // process runs out.
      const auto gaveWay = [&] { return (oldest = holders.heard(0)).ended; };
      for (size_t n = 1;; ++n) {
        ASSERT_TRUE(holders.add(head)) << n << " connections";
        ASSERT_TRUE(test::waitUntil([&] { return gaveWay() || hub->unfinishedBytes() >= n * head.size(); }));
        if (gaveWay()) break;
      }
    });
    if (gate) {
      EXPECT_TRUE(oldest.answer.find("\"deny\"") != std::string::npos &&
                  oldest.answer.find("too many open file descriptors") != std::string::npos)
          << oldest.answer;
      EXPECT_NE(log.find("gave way at the descriptor ceiling"), std::string::npos) << log;
    } else {
      EXPECT_EQ(oldest.answer, "");
      EXPECT_EQ(log.find("denied"), std::string::npos) << log;
    }
  }
}

// Whatever becomes of a connection (dropped, answered at once, delivered,
// held and answered, held and let go, still being read when the hub goes),
// its descriptor goes with it.
TEST(HubDescriptors, EveryWayAConnectionEndsGivesItsDescriptorBack) {
  setNimbarEnglish(true);
  test::TempHome home;
  auto hub = AgentHub::create(home.path());
  int events = 0;
  std::vector<std::shared_ptr<AgentReplyChannel>> held;
  hub->onEvent = [&](const json&) { ++events; };
  hub->onStatusLine = [&](const json&) { ++events; };
  hub->onRequest = [&](const json&, std::shared_ptr<AgentReplyChannel> channel) { held.push_back(channel); };
  ASSERT_TRUE(test::startHub(*hub));
  const auto envelope = [](const std::string& mode, json payload) {
    return json{{"v", 2}, {"mode", mode}, {"source", "claude"}, {"payload", std::move(payload)}}.dump() + "\n";
  };
  const json bash = {{"hook_event_name", "PreToolUse"}, {"session_id", "s1"}, {"tool_name", "Bash"},
                     {"tool_input", {{"command", "ls"}}}};
  const json permission = {{"hook_event_name", "PermissionRequest"}, {"session_id", "s1"}, {"tool_name", "Bash"},
                           {"tool_input", {{"command", "ls"}}}};
  // The first client process sets up what Qt keeps for every later one.
  test::exchange(hub->socketPath(), "halfclose", envelope("send", {{"hook_event_name", "Stop"}}));
  ASSERT_TRUE(test::waitUntil([&] { return events == 1; }));
  const size_t before = test::openDescriptorCount();

  for (const std::string& data :
       {std::string("hello\n"), envelope("wait", {{"hook_event_name", "PermissionRequest"}, {"sessionId", "x"}}),
        envelope("guard", bash), envelope("gate", bash), envelope("statusline", {{"session_id", "s1"}}),
        envelope("send", {{"hook_event_name", "Stop"}})})
    test::exchange(hub->socketPath(), "halfclose", data);
  for (size_t i = 0; i < 2; ++i) {
    test::HubClient client(hub->socketPath(), "halfclose", envelope("wait", permission));
    ASSERT_TRUE(test::waitUntil([&] { return held.size() == i + 1; }));
    if (i == 0)
      held[i]->reply(std::string("{}"));
    else
      held[i].reset();  // let go without an answer
    EXPECT_TRUE(client.finish());
  }
  held.clear();
  EXPECT_TRUE(test::waitUntil([&] { return test::openDescriptorCount() == before; }))
      << test::openDescriptorCount() << " open, " << before << " before";

  // A connection still being read when the hub goes is closed with it.
  const auto open = openDescriptors();
  const int idle = idleConnection(agentSocketPath(home.path()));
  ASSERT_GE(idle, 0);
  std::set<int> added;
  ASSERT_TRUE(test::waitUntil([&] {
    added.clear();
    for (int fd : openDescriptors())
      if (!open.count(fd) && fd != idle) added.insert(fd);
    return added.size() == 1;
  }));
  const int accepted = *added.begin();
  hub.reset();
  EXPECT_FALSE(openDescriptors().count(accepted));
  ::close(idle);
}

}  // namespace
