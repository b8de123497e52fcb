// The hub under load, on a real socket: while the main thread is behind,
// what goes to it keeps the order of acceptance and its backlog bound holds
// for guards and requests too; events are read whole and the descriptors of
// senders that left are given back; hang-ups are handled between accepts;
// unfinished guards outlast the senders that trickle bytes; past the bound
// on what waits, the session holding the most gives way, and what is never
// dropped has a bound of its own.
#include "agents/hub/agent_hub.h"
#include "agents/hub/envelope_buffer.h"
#include "agents/hub/reply_channel.h"
#include "core/language.h"
#include "core/serial_queue.h"
#include "hub_client.h"
#include "hub_start.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace nimbar;
using nimbar::test::waitUntil;
using json = nlohmann::json;

namespace {

// A sanitizer build parses each 4 MiB envelope many times slower: there
// five large guards show as well as twenty that none adds to the main
// thread's backlog.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int kLargeGuards = 5;
#else
constexpr int kLargeGuards = 20;
#endif

std::string line(const json& envelope) { return envelope.dump() + "\n"; }

std::string send(const std::string& event, const std::string& session, json extra = json::object()) {
  json payload = {{"hook_event_name", event}, {"session_id", session}};
  payload.update(extra);
  return line({{"v", 2}, {"mode", "send"}, {"source", "claude"}, {"payload", payload}});
}

std::string asked(const std::string& mode, const std::string& source, const std::string& command,
                  const std::string& session = "x") {
  return line({{"v", 2},
               {"mode", mode},
               {"source", source},
               {"payload",
                {{"hook_event_name", mode == "wait" ? "PermissionRequest" : "PreToolUse"},
                 {"session_id", session},
                 {"tool_name", "Bash"},
                 {"tool_input", {{"command", command}}}}}});
}

// Waits without running the main thread's event loop, so that nothing the
// hub hands over is taken meanwhile.
bool waitOffMain(const std::function<bool()>& done, int timeoutMs) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Sends all of `data`; false (errno says why) when the hub closed first.
bool sendAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(size_t(n));
  }
  return true;
}

std::string answerTo(int fd) {
  ::shutdown(fd, SHUT_WR);
  std::string answer;
  char buffer[4096];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) answer.append(buffer, size_t(n));
  return answer;
}

// What reached the main thread, in its order: each event's session and
// name (then "#n" for a payload's "n"), "request:<session>" for a held
// request, "hangup:<session>" for one whose sender went.
class LoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setNimbarEnglish(true);
    queue = agentSharedQueue("test.agents");
    hub = limits ? AgentHub::create(home.path(), queue, *limits) : AgentHub::create(home.path(), queue);
    hub->onEvent = [this](const json& e) {
      std::string arrival = e["payload"].value("session_id", "") + ":" + e["payload"].value("hook_event_name", "");
      if (auto n = e["payload"].find("n"); n != e["payload"].end()) arrival += "#" + n->dump();
      arrivals.push_back(arrival);
    };
    hub->onRequest = [this](const json& e, std::shared_ptr<AgentReplyChannel> channel) {
      const std::string session = e["payload"].value("session_id", "");
      arrivals.push_back("request:" + session);
      channel->onHangup = [this, session] { arrivals.push_back("hangup:" + session); };
      held.push_back(channel);
    };
    ASSERT_TRUE(test::startHub(*hub));
  }
  void TearDown() override {
    stopFlood = true;
    // The flood's last sender waits for the main thread to take its event,
    // also when a test stopped early: run it until the flood has ended.
    waitUntil([&] { return floodEnded.load(); }, 120000);
    if (flood.joinable()) flood.join();
    for (auto& channel : held) channel->reply(std::nullopt);
  }

  // Large events from one sender until the main thread, which runs nothing
  // meanwhile, is behind; the sender goes on (held back) until stopped.
  void floodUntilBehind() {
    floodEnded = false;
    flood = std::thread([this] {
      const std::string prompt(4 * 1024 * 1024, 'x');
      for (int i = 0; !stopFlood; ++i) {
        const std::string event = send("PostToolUse", "flood" + std::to_string(i), {{"prompt", prompt}});
        test::HubConnection connection(hub->socketPath());
        connection.write(event);
        connection.finish();
      }
      floodEnded = true;
    });
    ASSERT_TRUE(waitOffMain([&] { return hub->mainPauses() > 0; }, 120000));
  }

  size_t position(const std::string& arrival) const {
    return size_t(std::find(arrivals.begin(), arrivals.end(), arrival) - arrivals.begin());
  }

  test::TempHome home;
  std::optional<AgentHub::Limits> limits;  // the hub's own unless set
  std::shared_ptr<SerialQueue> queue;
  std::shared_ptr<AgentHub> hub;
  std::vector<std::string> arrivals;
  std::vector<std::shared_ptr<AgentReplyChannel>> held;
  std::atomic<bool> stopFlood{false};
  std::atomic<bool> floodEnded{true};  // until a flood starts
  std::thread flood;
};

// While the main thread is behind, a prompt, then a permission request of
// the same session, then large guards: the guards are answered at once, but
// nothing of theirs nor the request adds to the main thread's backlog
// before it catches up, and all of it reaches it in the order the hub took
// the connections. A request whose sender went while it waited is taken,
// then hangs up, once.
TEST_F(LoadTest, WhatWaitsForTheMainThreadKeepsTheOrderOfAcceptance) {
  floodUntilBehind();
  const size_t backlog = hub->waitingForMain();
  test::HubConnection prompt(hub->socketPath());
  ASSERT_TRUE(prompt.write(send("UserPromptSubmit", "x")));
  test::HubConnection request(hub->socketPath());
  ASSERT_TRUE(request.write(asked("wait", "claude", "make")));
  {
    // Its sender goes while it waits its turn.
    test::HubConnection gone(hub->socketPath());
    ASSERT_TRUE(gone.write(asked("wait", "claude", "make", "gone")));
    ASSERT_TRUE(waitOffMain([&] { return gone.allRead(); }, 30000));
  }
  const std::string large(4 * 1024 * 1024, 'a');
  for (int i = 0; i < kLargeGuards; ++i) {
    const int fd = test::connectToHub(hub->socketPath());
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(sendAll(fd, asked("guard", "claude", "rm -rf ~/x # " + large))) << std::strerror(errno);
    EXPECT_NE(answerTo(fd).find("\"permissionDecision\":\"ask\""), std::string::npos);
    ::close(fd);
  }
  EXPECT_EQ(hub->waitingForMain(), backlog);

  stopFlood = true;
  ASSERT_TRUE(waitUntil([&] { return position("request:x") < arrivals.size(); }, 120000));
  ASSERT_TRUE(waitUntil([&] {
    return std::count(arrivals.begin(), arrivals.end(), "x:PreToolUse") == kLargeGuards;
  }, 120000));
  EXPECT_LT(position("x:UserPromptSubmit"), position("request:x"));
  EXPECT_LT(position("request:x"), position("x:PreToolUse"));
  ASSERT_TRUE(waitUntil([&] { return position("hangup:gone") < arrivals.size(); }));
  EXPECT_LT(position("request:gone"), position("hangup:gone"));
  EXPECT_EQ(std::count(arrivals.begin(), arrivals.end(), "hangup:gone"), 1);
  // The flood's events before the prompt, in their order.
  int next = 0;
  for (size_t i = 0; i < position("x:UserPromptSubmit"); ++i)
    EXPECT_EQ(arrivals[i], "flood" + std::to_string(next++) + ":PostToolUse");
  EXPECT_EQ(hub->droppedEvents(), 0u);
}

// While the main thread is behind, an event larger than the socket's buffer
// is read whole within the hook's 2 s idle limit (it would be cut there),
// and senders that have left give their descriptors back before the main
// thread catches up; their events all arrive after.
TEST_F(LoadTest, HeldBackEventsAreReadWholeAndTheirSendersLeaveFreely) {
  floodUntilBehind();
  const int large = test::connectToHub(hub->socketPath());
  ASSERT_GE(large, 0);
  timeval idle{2, 0};
  ::setsockopt(large, SOL_SOCKET, SO_SNDTIMEO, &idle, sizeof idle);
  EXPECT_TRUE(sendAll(large, send("PostToolUse", "large", {{"output", std::string(4 * 1024 * 1024, 'o')}})));
  ::close(large);

  const size_t before = test::openDescriptorCount();
  constexpr int kLeft = 200;
  for (int i = 0; i < kLeft; ++i) {
    test::HubConnection connection(hub->socketPath());
    ASSERT_TRUE(connection.write(send("Stop", "left" + std::to_string(i))));
  }
  EXPECT_TRUE(waitOffMain([&] { return test::openDescriptorCount() <= before; }, 30000))
      << test::openDescriptorCount() << " open, " << before << " before";
  // Every held-back event was read to its end.
  EXPECT_TRUE(waitOffMain([&] { return hub->unfinishedBytes() == 0; }, 30000)) << hub->unfinishedBytes();

  stopFlood = true;
  ASSERT_TRUE(waitUntil([&] { return position("left" + std::to_string(kLeft - 1) + ":Stop") < arrivals.size(); },
                        120000));
  EXPECT_LT(position("large:PostToolUse"), position("left0:Stop"));
  for (int i = 1; i < kLeft; ++i)
    EXPECT_LT(position("left" + std::to_string(i - 1) + ":Stop"), position("left" + std::to_string(i) + ":Stop"));
}

// A request is held; a few thousand events wait in the listener's backlog
// while the hub's queue is busy; its sender goes once the hub has begun to
// take them: the hang-up is handled among the first of them, not after the
// whole backlog.
TEST_F(LoadTest, AHangUpIsHandledBetweenAccepts) {
  auto sender = std::make_unique<test::HubConnection>(hub->socketPath());
  ASSERT_TRUE(sender->write(asked("wait", "claude", "make")));
  ASSERT_TRUE(waitUntil([&] { return held.size() == 1; }));

  std::promise<void> go;
  queue->async([ready = go.get_future().share()] { ready.wait(); });
  constexpr int kEvents = 3000;
  for (int i = 0; i < kEvents; ++i) {
    test::HubConnection connection(hub->socketPath());
    ASSERT_TRUE(connection.write(send("Stop", "e" + std::to_string(i))));
  }
  go.set_value();
  ASSERT_TRUE(waitOffMain([&] { return hub->waitingForMain() > 0; }, 10000));
  sender.reset();
  ASSERT_TRUE(waitUntil([&] { return position("e" + std::to_string(kEvents - 1) + ":Stop") < arrivals.size(); },
                        60000));
  ASSERT_TRUE(waitUntil([&] { return position("hangup:x") < arrivals.size(); }));
  EXPECT_LT(position("hangup:x"), position("e" + std::to_string(kEvents / 2) + ":Stop"));
}

// Many senders hold unfinished events of 100 KB each, a byte now and then
// keeping each alive, up to the bound on unfinished bytes; a guard then
// comes in two pieces, its first larger than any of theirs: an event
// gives way, and the guard is answered.
TEST_F(LoadTest, TricklingEventsGiveWayToAGuardInPieces) {
  constexpr size_t kEach = 100 * 1024;
  constexpr size_t kSenders = AgentHub::kUnfinishedBytesCap / kEach + 16;
  rlimit limit{};
  ::getrlimit(RLIMIT_NOFILE, &limit);
  if (limit.rlim_max < 3 * kSenders) GTEST_SKIP() << "needs " << 3 * kSenders << " descriptors";
  const rlimit before = limit;
  limit.rlim_cur = std::max<rlim_t>(limit.rlim_cur, 3 * kSenders);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);
  struct Restored {
    rlimit limit;
    ~Restored() { ::setrlimit(RLIMIT_NOFILE, &limit); }
  } restored{before};

  std::string unfinished = R"({"mode":"send","payload":{"p":")";
  unfinished.resize(kEach, 'x');
  std::atomic<bool> stop{false};
  std::atomic<size_t> connected{0};
  std::thread senders([&] {
    std::vector<int> fds;
    // A byte on each connection well within the hub's silence limit, also
    // while the later ones still connect (slowly, on a busy machine).
    auto trickled = std::chrono::steady_clock::now();
    const auto trickle = [&] {
      for (int fd : fds) (void)::send(fd, "x", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
      trickled = std::chrono::steady_clock::now();
    };
    for (size_t i = 0; i < kSenders && !stop; ++i) {
      const int fd = test::connectToHub(hub->socketPath());
      if (fd < 0 || !sendAll(fd, unfinished)) break;
      fds.push_back(fd);
      ++connected;
      if (std::chrono::steady_clock::now() - trickled > std::chrono::milliseconds(200)) trickle();
    }
    while (!stop) {
      trickle();
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    for (int fd : fds) ::close(fd);
  });
  struct Joined {
    std::atomic<bool>& stop;
    std::thread& thread;
    ~Joined() {
      stop = true;
      thread.join();
    }
  } joined{stop, senders};
  ASSERT_TRUE(waitUntil([&] { return connected == kSenders; }, 120000)) << connected;
  ASSERT_TRUE(waitUntil([&] { return hub->unfinishedBytes() + kEach > AgentHub::kUnfinishedBytesCap; }, 60000))
      << hub->unfinishedBytes() << " bytes unfinished";

  const std::string guard = asked("guard", "claude", "rm -rf ~/x # " + std::string(600 * 1024, 'a'));
  test::HubConnection connection(hub->socketPath());
  ASSERT_TRUE(connection.write(guard.substr(0, 400 * 1024)));
  ASSERT_TRUE(waitUntil([&] { return connection.allRead(); }, 30000));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_TRUE(connection.write(guard.substr(400 * 1024)));
  EXPECT_NE(connection.finish().find("\"permissionDecision\":\"ask\""), std::string::npos);
  EXPECT_LE(hub->unfinishedBytes(), AgentHub::kUnfinishedBytesCap);
}

// The bound on what waits for the main thread, made small: the main thread
// is behind once four envelopes wait there; 32 KiB may be held back, 16 KiB
// of it requests, guards' and gates' events. Each sender stays connected
// until the hub has read it (and, for an event held back, until its event
// goes).
class HeldBackTest : public LoadTest {
 protected:
  static constexpr size_t kBound = 32 * 1024;
  static constexpr size_t kKeptBound = 16 * 1024;

  HeldBackTest() { limits = AgentHub::Limits{4, AgentHub::kMainBacklogBytes, kBound, kKeptBound}; }

  // The main thread, which runs nothing meanwhile, falls behind.
  void fallBehind() {
    for (int i = 0; i < 4; ++i) {
      test::HubConnection connection(hub->socketPath());
      ASSERT_TRUE(connection.write(send("Stop", "open" + std::to_string(i))));
      connection.finish();
      expected.push_back("open" + std::to_string(i) + ":Stop");
    }
    ASSERT_TRUE(waitOffMain([&] { return hub->mainPauses() > 0; }, 30000));
  }

  // Sends `data` on a connection of its own, once the hub has read the one
  // before; the connection is kept.
  test::HubConnection& sent(const std::string& data) {
    auto& connection = *senders.emplace_back(std::make_unique<test::HubConnection>(hub->socketPath()));
    EXPECT_TRUE(connection.write(data));
    EXPECT_TRUE(waitOffMain([&] { return connection.allRead(); }, 30000));
    return connection;
  }

  // Whether the hub closed the connection (answered it) within `ms`.
  static bool answeredWithin(int fd, int ms) {
    pollfd ready{fd, POLLIN, 0};
    return ::poll(&ready, 1, ms) == 1;
  }

  void settle() { queue->sync([] {}); }

  std::vector<std::unique_ptr<test::HubConnection>> senders;
  std::vector<std::string> expected;  // what reaches the main thread, in order
};

// A session floods small prompts while a quiet session's events, a guard
// and a held request wait among them, one of the quiet events arriving once
// the bound is full: only the flood's oldest events give way, counted and
// logged, and the rest reaches the main thread in the order it came.
TEST_F(HeldBackTest, TheFloodingSessionGivesWayNeverAQuietOne) {
  fallBehind();
  constexpr int kFlood = 40;
  const auto prompt = [&](int i) { return send("UserPromptSubmit", "flood", {{"n", i}}); };
  const std::string log = test::stderrOf(home, [&] {
    sent(send("SessionStart", "quiet"));
    for (int i = 0; i < 30; ++i) sent(prompt(i));
    EXPECT_NE(sent(asked("guard", "claude", "rm -rf ~/x")).finish().find("\"ask\""), std::string::npos);
    sent(asked("wait", "claude", "make", "asker"));
    sent(send("SessionStart", "late"));
    for (int i = 30; i < kFlood; ++i) sent(prompt(i));
    settle();
  });
  // Each entry counts as 1 KiB: 44 held back, 12 past the bound.
  EXPECT_EQ(hub->heldBackBytes(), kBound);
  const size_t dropped = hub->droppedEvents();
  EXPECT_EQ(dropped, 12u);
  for (const char* count : {"1", "8"})
    EXPECT_NE(log.find(std::string("what waits for it fills 32 KiB; ") + count + " events dropped so far"),
              std::string::npos)
        << log;

  expected.push_back("quiet:SessionStart");
  for (int i = int(dropped); i < 30; ++i) expected.push_back("flood:UserPromptSubmit#" + std::to_string(i));
  expected.push_back("x:PreToolUse");
  expected.push_back("request:asker");
  expected.push_back("late:SessionStart");
  for (int i = std::max(30, int(dropped)); i < kFlood; ++i)
    expected.push_back("flood:UserPromptSubmit#" + std::to_string(i));
  ASSERT_TRUE(waitUntil([&] { return arrivals.size() >= expected.size(); }, 30000)) << arrivals.size();
  EXPECT_EQ(arrivals, expected);
}

// Held requests fill their share of the bound: the next permission
// request is answered at once with nothing (its agent asks in its terminal)
// and a gate's dangerous call is denied, saying why. Guards' events past
// that share wait as other events do, and give way past the whole bound.
TEST_F(HeldBackTest, WhatIsNeverDroppedHasABoundOfItsOwn) {
  fallBehind();
  const size_t kHeld = kKeptBound / AgentHub::kHeldBackEntryBytes;
  for (size_t i = 0; i < kHeld; ++i) sent(asked("wait", "claude", "make", "r" + std::to_string(i)));
  auto& refused = sent(asked("wait", "claude", "make", "refused"));
  ASSERT_TRUE(answeredWithin(refused.fd(), 30000));
  EXPECT_EQ(refused.finish(), "");
  EXPECT_NE(sent(asked("gate", "kimi", "rm -rf src", "gated")).finish().find("too many calls waiting for it"),
            std::string::npos);
  constexpr int kGuards = 40;
  const std::string input(2000, 'a');
  for (int i = 0; i < kGuards; ++i)
    EXPECT_NE(sent(asked("guard", "claude", "rm -rf ~/x # " + input)).finish().find("\"ask\""), std::string::npos);
  settle();
  EXPECT_LE(hub->heldBackBytes(), kBound);
  const size_t dropped = hub->droppedEvents();
  EXPECT_GT(dropped, 0u);

  for (size_t i = 0; i < kHeld; ++i) expected.push_back("request:r" + std::to_string(i));
  expected.push_back("refused:PermissionRequest");
  expected.push_back("gated:PreToolUse");
  for (size_t i = dropped; i < kGuards; ++i) expected.push_back("x:PreToolUse");
  ASSERT_TRUE(waitUntil([&] { return arrivals.size() >= expected.size(); }, 30000)) << arrivals.size();
  EXPECT_EQ(arrivals, expected);
}

}  // namespace
