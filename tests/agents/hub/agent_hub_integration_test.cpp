#include "agents/hub/agent_hub.h"
#include "agents/hub/envelope_buffer.h"
#include "agents/hub/reply_channel.h"
#include "agents/requests/answer_body.h"
#include "core/language.h"
#include "core/serial_queue.h"
#include "heap_in_use.h"
#include "hostile_inputs.h"
#include "hub_client.h"
#include "hub_start.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <QProcess>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <future>
#include <thread>
#include <vector>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace nimbar;
using nimbar::test::exchange;
using nimbar::test::HubClient;
using nimbar::test::TempHome;
using nimbar::test::waitUntil;
using json = nlohmann::json;

namespace {

std::string line(const json& envelope) { return envelope.dump() + "\n"; }

json envelope(const std::string& mode, const std::string& source, json payload) {
  return {{"v", 2}, {"mode", mode}, {"source", source}, {"payload", std::move(payload)}};
}

json bash(const std::string& event, const std::string& command) {
  return {{"hook_event_name", event}, {"session_id", "s1"}, {"tool_name", "Bash"},
          {"tool_input", {{"command", command}}}};
}

// A Bash call as the hook script writes it, source and mode before the
// payload, its command padded to make the line about `bytes` long.
std::string hookCall(const std::string& mode, const std::string& source, size_t bytes = 0) {
  nlohmann::ordered_json call = {{"v", 2}, {"source", source}, {"mode", mode}, {"host", ""}};
  const std::string command = "rm -rf ~/projects # ";
  call["payload"] = {{"session_id", "s1"}, {"hook_event_name", "PreToolUse"}, {"tool_name", "Bash"},
                     {"tool_input", {{"command", command + std::string(bytes, 'a')}}}};
  return call.dump() + "\n";
}

bool holds(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

mode_t modeOf(const std::filesystem::path& path) {
  struct stat st {};
  ::lstat(path.c_str(), &st);
  return st.st_mode & 0777;
}

class HubTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setNimbarEnglish(true);
    hub = AgentHub::create(home.path());
    hub->onEvent = [this](const json& e) { events.push_back(e); };
    hub->onRequest = [this](const json& e, std::shared_ptr<AgentReplyChannel> channel) {
      channel->onHangup = [this] { ++hangUps; };
      requests.push_back({e, channel});
    };
    hub->onStatusLine = [this](const json& e) { statusLines.push_back(e); };
    ASSERT_TRUE(test::startHub(*hub));
  }

  // Sends one more event and waits for it: everything the hub read before
  // has reached the main thread by then. An answer comes before its event is
  // passed on, so that event may still arrive while this waits: only the
  // marker itself ends the wait.
  void settle() {
    exchange(hub->socketPath(), "halfclose", line({{"mode", "send"}, {"marker", true}}));
    ASSERT_TRUE(waitUntil([&] { return !events.empty() && events.back().contains("marker"); }));
    events.pop_back();
  }

  struct Held {
    json envelope;
    std::shared_ptr<AgentReplyChannel> channel;
  };
  TempHome home;
  std::shared_ptr<AgentHub> hub;
  std::vector<json> events;
  std::vector<Held> requests;
  std::vector<json> statusLines;
  int hangUps = 0;
};

TEST_F(HubTest, ListensOnPrivateFilesAndRemovesThemWhenStopped) {
  EXPECT_EQ(modeOf(home / ".zarn-nimbar"), 0700u);
  EXPECT_EQ(modeOf(hub->socketPath()), 0600u);
  EXPECT_EQ(test::readText(hub->pidPath()), std::to_string(::getpid()));
  EXPECT_TRUE(hub->ownsSocket());
  EXPECT_TRUE(test::startHub(*hub));  // a second start while listening does nothing
  EXPECT_TRUE(hub->ownsSocket());
  ASSERT_TRUE(test::stopHub(*hub));
  EXPECT_FALSE(hub->listening());
  EXPECT_FALSE(std::filesystem::exists(hub->socketPath()));
  EXPECT_FALSE(std::filesystem::exists(hub->pidPath()));
  EXPECT_EQ(test::takeSocketBack(*hub), false);  // stopped hubs stay stopped
}

TEST_F(HubTest, AnswersAndDeliversEachModeAsItsTableSays) {
  const std::string ask =
      R"({"hookSpecificOutput":{"hookEventName":"PreToolUse","permissionDecision":"ask",)"
      R"("permissionDecisionReason":"Zarn Nimbar: Recursive delete: rm -rf ~\/x"}})"
      "\n";
  struct Case {
    const char* name;
    json envelope;
    std::string answer;
    size_t events;
    size_t statusLines;
  };
  const Case cases[] = {
      {"send", envelope("send", "claude", bash("PostToolUse", "ls")), "", 1, 0},
      {"no mode", json{{"source", "codex"}, {"payload", json::object()}}, "", 1, 0},
      {"unknown mode", envelope("shout", "claude", json::object()), "", 1, 0},
      {"statusline", envelope("statusline", "claude", {{"model", "m"}}), "", 0, 1},
      {"guard flags", envelope("guard", "claude", bash("PreToolUse", "rm -rf ~/x")), ask, 1, 0},
      {"guard harmless", envelope("guard", "claude", bash("PreToolUse", "ls -la")), "", 1, 0},
      {"guard other source", envelope("guard", "codex", bash("PreToolUse", "rm -rf ~/x")), "", 1, 0},
      {"gate harmless plug-in", envelope("gate", "pi", bash("PreToolUse", "ls")), "{}\n", 0, 0},
      {"gate harmless hook", envelope("gate", "droid", bash("PreToolUse", "ls")), "{}\n", 1, 0},
      {"gate non-gate source", envelope("gate", "claude", bash("PreToolUse", "rm -rf /")), "{}\n", 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    events.clear();
    statusLines.clear();
    EXPECT_EQ(exchange(hub->socketPath(), "halfclose", line(c.envelope)), c.answer);
    settle();
    EXPECT_EQ(events.size(), c.events);
    EXPECT_EQ(statusLines.size(), c.statusLines);
    EXPECT_TRUE(requests.empty());
  }
  // The event passed on is the prepared envelope.
  events.clear();
  json folder = envelope("send", "claude", {{"session_id", "s"}});
  folder["event"] = "Stop";
  folder["dir"] = "/work";
  exchange(hub->socketPath(), "halfclose", line(folder));
  settle();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["payload"]["hook_event_name"], "Stop");
  EXPECT_EQ(events[0]["payload"]["cwd"], "/work");
}

TEST_F(HubTest, GuardIsAnsweredHoweverItsModeIsWritten) {
  const std::string payload = bash("PreToolUse", "rm -rf ~/x").dump();
  const std::string lines[] = {
      R"({"mo\u0064e":"guard","source":"claude","payload":)" + payload + "}\n",
      R"({"mode":"gu\u0061rd","source":"claude","payload":)" + payload + "}\n",
      R"({"mode":"send","source":"claude","mode":"guard","payload":)" + payload + "}\n",
  };
  for (const auto& text : lines) {
    SCOPED_TRACE(text);
    events.clear();
    EXPECT_NE(exchange(hub->socketPath(), "halfclose", text).find("\"permissionDecision\":\"ask\""),
              std::string::npos);
    settle();
    EXPECT_EQ(events.size(), 1u);
  }
}

// The second piece comes once the hub has read the first and waits on the
// connection: its envelope still gets its answer and reaches the main thread
// with no other connection to follow it.
TEST_F(HubTest, EnvelopeWrittenInTwoPiecesIsServedWhenItsLastPieceComes) {
  const std::string ask = "\"permissionDecision\":\"ask\"";
  struct Case {
    const char* name;
    json envelope;
    const char* answerHolds;
  } cases[] = {
      {"send", envelope("send", "claude", bash("PostToolUse", "ls")), ""},
      {"guard", envelope("guard", "claude", bash("PreToolUse", "rm -rf ~/x")), ask.c_str()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    events.clear();
    const std::string text = line(c.envelope);
    test::HubConnection connection(hub->socketPath());
    ASSERT_TRUE(connection.write(text.substr(0, text.size() / 2)));
    ASSERT_TRUE(waitUntil([&] { return connection.allRead(); }));
    ASSERT_TRUE(connection.write(text.substr(text.size() / 2)));
    const std::string answer = connection.finish();
    if (*c.answerHolds)
      EXPECT_NE(answer.find(c.answerHolds), std::string::npos);
    else
      EXPECT_EQ(answer, "");
    ASSERT_TRUE(waitUntil([&] { return events.size() == 1; }));
    EXPECT_EQ(events[0]["payload"]["tool_name"], "Bash");
  }
}

TEST_F(HubTest, BurstOfClientsIsDeliveredWholeAndInEachClientsOrder) {
  constexpr int kClients = 8;
  constexpr int kEach = 12;
  std::vector<std::thread> clients;
  std::atomic<int> failed{0};
  for (int c = 0; c < kClients; ++c) {
    clients.emplace_back([&, c] {
      for (int i = 0; i < kEach; ++i) {
        test::HubConnection connection(hub->socketPath());
        if (!connection.write(line({{"mode", "send"}, {"client", c}, {"index", i}}))) ++failed;
        connection.finish();
      }
    });
  }
  const bool all = waitUntil([&] { return events.size() >= kClients * kEach; });
  for (auto& client : clients) client.join();
  EXPECT_EQ(failed.load(), 0);
  ASSERT_TRUE(all);
  settle();
  ASSERT_EQ(events.size(), static_cast<size_t>(kClients * kEach));
  std::vector<int> next(kClients, 0);
  for (const auto& event : events) {
    const int client = event["client"].get<int>();
    EXPECT_EQ(event["index"], next[client]++) << "client " << client;
  }
}

// A main thread that takes nothing for a while: the hub stops accepting
// once its backlog is full, the senders wait, and when the main thread runs
// again every event arrives, in order.
TEST_F(HubTest, AMainThreadThatFallsBehindHoldsTheSendersBackAndLosesNothing) {
  constexpr int kEvents = 2 * static_cast<int>(AgentHub::kMainBacklog) + 500;
  std::atomic<int> sent{0};
  std::thread sender([&] {
    for (int i = 0; i < kEvents; ++i) {
      test::HubConnection connection(hub->socketPath());
      connection.write(line({{"mode", "send"}, {"index", i}}));
      connection.finish();
      ++sent;
    }
  });
  // The main thread runs no events here: what the hub hands over waits.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (hub->mainPauses() == 0 && sent < kEvents && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(hub->mainPauses(), 1u);
  EXPECT_LT(sent.load(), kEvents);
  EXPECT_LE(hub->waitingForMain(), AgentHub::kMainBacklog + 64);

  const bool all = waitUntil([&] { return events.size() >= static_cast<size_t>(kEvents); }, 120000);
  sender.join();
  ASSERT_TRUE(all) << events.size();
  for (int i = 0; i < kEvents; ++i) ASSERT_EQ(events[i]["index"], i);
  EXPECT_EQ(hub->waitingForMain(), 0u);
}

TEST_F(HubTest, GuardSwitchedOffLetsEverythingThrough) {
  hub->setDangerGuard(false);
  EXPECT_EQ(exchange(hub->socketPath(), "halfclose",
                     line(envelope("guard", "claude", bash("PreToolUse", "rm -rf ~")))),
            "");
  EXPECT_EQ(exchange(hub->socketPath(), "halfclose",
                     line(envelope("gate", "kimi", bash("PreToolUse", "rm -rf ~")))),
            "{}\n");
  settle();
  EXPECT_EQ(events.size(), 2u);  // the guard event and the kimi gate event
  EXPECT_TRUE(requests.empty());
}

TEST_F(HubTest, DropsUnusableInputWithoutAnswer) {
  std::string huge = R"({"mode":"send","pad":")" + std::string(9 * 1024 * 1024, 'a') + "\"}";
  struct Case {
    const char* name;
    const char* how;
    std::string data;
  } cases[] = {
      {"closes at once", "halfclose", ""},
      {"silent for a second", "send", ""},
      {"array", "halfclose", "[1,2]\n"},
      {"two objects", "halfclose", "{\"mode\":\"send\"}{\"mode\":\"send\"}"},
      {"not JSON", "halfclose", "hello\n"},
      {"unfinished object", "halfclose", "{\"mode\":\"send\""},
      {"over 8 MiB", "send", huge},
      {"nested too deeply", "halfclose", "{\"mode\":\"send\",\"a\":" + std::string(100000, '[') + std::string(100000, ']') + "}"},
      {"duplicate firing held", "halfclose",
       line(envelope("wait", "claude", {{"hook_event_name", "PermissionRequest"}, {"sessionId", "x"}}))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(exchange(hub->socketPath(), c.how, c.data), "");
  }
  settle();
  EXPECT_TRUE(events.empty());
  EXPECT_TRUE(requests.empty());
  EXPECT_TRUE(statusLines.empty());
}

// A gate whose envelope cannot be read whole, past the 8 MiB cap or silent
// halfway for a second, is denied with its gate's deny and the reason, and
// the log names the limit it met. One whose first bytes name no gate source
// is closed with nothing, as before.
TEST_F(HubTest, AGateThatCannotBeReadWholeIsDeniedWithTheReason) {
  const auto half = [](const std::string& text) { return text.substr(0, text.size() / 2); };
  struct Case {
    const char* name;
    std::string data;
    const char* reason;  // none: closed with nothing
    const char* logged;
  } cases[] = {
      {"droid, past the cap", hookCall("gate", "droid", 9'000'000), "larger than the 8 MiB", "passed the 8 MiB cap"},
      {"grok, silent halfway", half(hookCall("gate", "grok")), "stopped arriving for 1 second", "fell silent for 1 s"},
      {"no gate source, past the cap", hookCall("gate", "claude", 9'000'000), nullptr, nullptr},
      {"no gate source, silent halfway", half(hookCall("gate", "claude")), nullptr, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string answer;
    const std::string log = test::stderrOf(home, [&] {
      HubClient client(hub->socketPath(), "send", c.data);
      client.finish(60000);  // a sanitizer build reads 9 MB for many seconds
      answer = client.answer();
    });
    if (!c.reason) {
      EXPECT_EQ(answer, "");
      EXPECT_FALSE(holds(log, "denied")) << log;
      continue;
    }
    EXPECT_TRUE(holds(answer, "\"deny\"") && holds(answer, c.reason)) << answer;
    EXPECT_TRUE(holds(log, c.logged)) << log;
  }
  settle();
  EXPECT_TRUE(requests.empty());
}

// Connections whose first bytes name a droid gate and that never finish
// fill the bound on unfinished bytes; an honest gate larger than any of
// theirs then comes in two pieces: the oldest of them give way, each with
// its gate's deny, and the honest gate is held. Connections whose first
// bytes name an event give way with nothing, as before.
TEST_F(HubTest, GatesThatNeverFinishGiveWayToAGateInPiecesWithTheirDeny) {
  if (test::kSkipVolumeTests) GTEST_SKIP() << test::kTooMuchForThreadSanitizer;
  constexpr size_t kEach = 1024 * 1024 - 1024;
  constexpr int kHolders = int(AgentHub::kUnfinishedBytesCap / (1024 * 1024));
  const std::string honest = hookCall("gate", "droid", 3 * 1024 * 1024);
  for (const char* mode : {"gate", "send"}) {
    SCOPED_TRACE(mode);
    const bool gates = std::string(mode) == "gate";
    requests.clear();
    test::TricklingConnections holders(hub->socketPath());
    const std::string head = hookCall(mode, "droid", 2 * kEach).substr(0, kEach);
    for (int i = 0; i < kHolders; ++i) ASSERT_TRUE(holders.add(head));
    // Long enough for a sanitizer build on a loaded machine.
    ASSERT_TRUE(waitUntil([&] { return hub->unfinishedBytes() >= kHolders * kEach; }, 60000))
        << hub->unfinishedBytes();
    const std::string log = test::stderrOf(home, [&] {
      test::HubConnection connection(hub->socketPath());
      ASSERT_TRUE(connection.write(honest.substr(0, honest.size() / 2)));
      ASSERT_TRUE(waitUntil([&] { return connection.allRead(); }, 30000));
      ASSERT_TRUE(connection.write(honest.substr(honest.size() / 2)));
      ASSERT_TRUE(waitUntil([&] { return requests.size() == 1; }, 30000)) << "the honest gate was not held";
      requests[0].channel->reply(std::string("{}"));
      EXPECT_EQ(connection.finish(), "{}\n");
    });
    int denied = 0, closed = 0;
    for (size_t i = 0; i < holders.size(); ++i) {
      const auto heard = holders.heard(i);
      denied += holds(heard.answer, "reading too many unfinished calls");
      closed += heard.ended && heard.answer.empty();
    }
    EXPECT_EQ(denied > 0, gates) << denied << " denied";
    EXPECT_EQ(closed > 0, !gates) << closed << " closed with nothing";
    EXPECT_EQ(holds(log, "gave way to the bound on unfinished bytes"), gates) << log;
  }
}

TEST_F(HubTest, ReadsALargeEnvelopeInManyPieces) {
  json big = envelope("send", "claude", {{"prompt", std::string(3 * 1024 * 1024, 'x')}});
  big["braces"] = "}}}{{\"\\\"";  // braces and quotes inside strings do not count
  exchange(hub->socketPath(), "halfclose", line(big));
  settle();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["payload"]["prompt"].get_ref<const std::string&>().size(), 3u * 1024 * 1024);
}

// The process's resident memory in KiB.
long residentKiB() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return 0;
}

// Senders that each hold 7.5 MiB of an unfinished envelope (and keep adding
// a byte now and then, so that none falls silent): together they hold no
// more than the hub's bound, the newest being refused, and what they held
// is given back to the system once they are gone.
TEST_F(HubTest, UnfinishedEnvelopesHoldABoundedTotalAndGiveTheirMemoryBack) {
  if (test::kSkipVolumeTests) GTEST_SKIP() << test::kTooMuchForThreadSanitizer;
  constexpr int kSenders = 24;
  const std::string unfinished =
      R"({"mode":"send","payload":{"p":")" + std::string(AgentEnvelopeBuffer::kCap / 16 * 15, 'x');
  const int fitting = int(AgentHub::kUnfinishedBytesCap / unfinished.size());
  const long before = residentKiB();
  const std::size_t heapBefore = test::heapInUse();
  std::atomic<bool> stop{false};
  std::atomic<int> refused{0};
  std::vector<std::thread> senders;
  for (int i = 0; i < kSenders; ++i) {
    const int fd = test::connectToHub(hub->socketPath());
    ASSERT_GE(fd, 0);
    senders.emplace_back([&, fd] {
      const auto sent = [&](std::string_view data) {
        for (size_t done = 0; done < data.size();) {
          const ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
          if (n <= 0) return false;
          done += size_t(n);
        }
        return true;
      };
      bool open = sent(unfinished);
      while (open && !stop) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        open = sent("x");
      }
      if (!open) ++refused;
      ::close(fd);
    });
  }
  // Long enough for a sanitizer build on a loaded machine, whose hub reads
  // the senders' 180 MiB many times slower; it returns as soon as they are
  // refused.
  EXPECT_TRUE(waitUntil([&] { return refused >= kSenders - fitting; }, 60000)) << refused << " refused";
  EXPECT_LE(hub->unfinishedBytes(), AgentHub::kUnfinishedBytesCap);
  stop = true;
  for (auto& sender : senders) sender.join();
  // Under a sanitizer freed memory stays resident (the address sanitizer's
  // quarantine, the thread sanitizer's shadow): there what the hub held must
  // at least be freed. The wait
  // is long for such a build, whose hub drains what the senders left in
  // their sockets many times slower.
  const auto givenBack = [&] {
    if (test::kSanitizerHoldsFreedMemory) return test::heapInUse() < heapBefore + 16 * 1024 * 1024;
    return residentKiB() < before + 64 * 1024;
  };
  EXPECT_TRUE(waitUntil([&] { return hub->unfinishedBytes() == 0 && givenBack(); }, 60000))
      << hub->unfinishedBytes() << " unfinished bytes, " << residentKiB() << " KiB resident, " << before << " before, "
      << test::heapInUse() << " heap bytes, " << heapBefore << " before";
}

// Connects, writes, shuts down its writing side and reads the answer
// without the main thread's event loop, which the hub must not need for it.
// Gives up after 20 s: a guard answered that late has long failed its hook.
std::string guardAnswer(const std::filesystem::path& socket, const std::string& data) {
  const int fd = test::connectToHub(socket);
  if (fd < 0) return "";
  timeval limit{20, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  std::string answer;
  if (::send(fd, data.data(), data.size(), MSG_NOSIGNAL) == ssize_t(data.size()) && ::shutdown(fd, SHUT_WR) == 0) {
    char buffer[4096];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) answer.append(buffer, size_t(n));
  }
  ::close(fd);
  return answer;
}

// Large events until the main thread (which runs no events here) has the
// whole hand-over budget to take: the senders of events wait, a guard that
// comes meanwhile is answered, and once the main thread runs again every
// event arrives, in order.
TEST_F(HubTest, AGuardIsAnsweredWhileEventsWaitForTheMainThread) {
  if (test::kSkipVolumeTests) GTEST_SKIP() << test::kTooMuchForThreadSanitizer;
  constexpr std::size_t kEventBytes = 4 * 1024 * 1024;
  constexpr int kEvents = int(AgentHub::kMainBacklogBytes / kEventBytes) + 4;
  const std::string prompt(kEventBytes, 'x');
  std::atomic<int> sent{0};
  std::thread sender([&] {
    for (int i = 0; i < kEvents; ++i) {
      // Made before connecting: a connection that stays silent for a second
      // (as while a sanitizer build writes out 4 MiB of JSON on a loaded
      // machine) is given up.
      const std::string event = line({{"mode", "send"}, {"index", i}, {"payload", {{"prompt", prompt}}}});
      test::HubConnection connection(hub->socketPath());
      connection.write(event);
      connection.finish();
      ++sent;
    }
  });
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (hub->mainPauses() == 0 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(hub->mainPauses(), 1u);
  const std::string answer =
      guardAnswer(hub->socketPath(), line(envelope("guard", "claude", bash("PreToolUse", "rm -rf ~/x"))));
  EXPECT_NE(answer.find("\"permissionDecision\":\"ask\""), std::string::npos);
  EXPECT_LT(sent.load(), kEvents);

  const bool all = waitUntil([&] { return events.size() >= size_t(kEvents) + 1; }, 120000);
  sender.join();
  ASSERT_TRUE(all) << events.size();
  int next = 0;
  for (const auto& event : events) {
    if (event.contains("index")) {
      EXPECT_EQ(event["index"], next++);
    }
  }
  EXPECT_EQ(next, kEvents);
}

// One sender holds unfinished envelopes up to the bound, a byte now and
// then keeping each alive; another's guard then comes in two pieces, the
// first past what the bound has left: the guard is answered, and one of the
// large envelopes gives way.
TEST_F(HubTest, OneSendersUnfinishedBytesNeverRefuseAnothersGuard) {
  if (test::kSkipVolumeTests) GTEST_SKIP() << test::kTooMuchForThreadSanitizer;
  constexpr size_t kEach = AgentEnvelopeBuffer::kCap - 1024;
  constexpr int kSenders = int(AgentHub::kUnfinishedBytesCap / AgentEnvelopeBuffer::kCap);
  std::string unfinished = R"({"mode":"send","payload":{"p":")";
  unfinished.resize(kEach, 'x');
  std::atomic<bool> stop{false};
  std::atomic<int> unconnected{0};
  std::vector<std::thread> senders;
  // Every sender stops and is joined however the test ends.
  struct Joined {
    std::atomic<bool>& stop;
    std::vector<std::thread>& threads;
    ~Joined() {
      stop = true;
      for (auto& thread : threads) thread.join();
    }
  } joined{stop, senders};
  for (int i = 0; i < kSenders; ++i) {
    senders.emplace_back([&] {
      // Each connects as it starts sending: a connection left silent for a
      // second is given up.
      const int fd = test::connectToHub(hub->socketPath());
      if (fd < 0) {
        ++unconnected;
        return;
      }
      const auto sent = [&](std::string_view data) {
        for (size_t done = 0; done < data.size();) {
          const ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
          if (n <= 0) return false;
          done += size_t(n);
        }
        return true;
      };
      // A byte every 250 ms keeps it well inside the hub's 1 s silence
      // limit, and its 1,024 bytes of room last over four minutes, past
      // the slowest fill of a sanitizer build on a loaded machine (a byte
      // every 100 ms filled a sender's envelope there before the last
      // sender's first bytes were read).
      for (bool open = sent(unfinished); open && !stop;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        open = sent("x");
      }
      ::close(fd);
    });
  }
  // Long enough for a sanitizer build on a loaded machine, whose hub reads
  // the senders' 128 MiB many times slower.
  EXPECT_TRUE(waitUntil([&] { return hub->unfinishedBytes() >= kSenders * kEach; }, 120000)) << hub->unfinishedBytes();
  EXPECT_EQ(unconnected, 0);

  const std::string guard = line(envelope("guard", "claude", bash("PreToolUse", "rm -rf ~/x # " + std::string(60000, 'a'))));
  test::HubConnection connection(hub->socketPath());
  ASSERT_TRUE(connection.write(guard.substr(0, guard.size() / 2)));
  ASSERT_TRUE(waitUntil([&] { return connection.allRead(); }, 30000));
  connection.write(guard.substr(guard.size() / 2));
  EXPECT_NE(connection.finish().find("\"permissionDecision\":\"ask\""), std::string::npos);
  EXPECT_LE(hub->unfinishedBytes(), AgentHub::kUnfinishedBytesCap);
}

TEST_F(HubTest, HeldRequestTakesExactlyOneAnswerAfterAHalfClose) {
  HubClient client(hub->socketPath(), "halfclose",
                   line(envelope("wait", "claude", bash("PermissionRequest", "make"))));
  ASSERT_TRUE(waitUntil([&] { return requests.size() == 1; }));
  auto channel = requests[0].channel;
  settle();  // the half-close has been seen by now
  EXPECT_EQ(hangUps, 0);
  EXPECT_TRUE(channel->isOpen());
  const std::string answer = agentDecision(true, "claude", std::nullopt, std::nullopt, std::nullopt);
  EXPECT_TRUE(channel->reply(answer));
  EXPECT_FALSE(channel->reply(std::string("{\"second\":true}")));
  EXPECT_FALSE(channel->isOpen());
  ASSERT_TRUE(client.finish());
  EXPECT_EQ(client.answer(),
            R"({"hookSpecificOutput":{"decision":{"behavior":"allow"},"hookEventName":"PermissionRequest"}})"
            "\n");
  EXPECT_TRUE(events.empty());  // a held request is not delivered as an event
}

// A held request's envelope reaches the main thread as the hub parsed it:
// a handler that keeps it holds the one tree of its large input there, with
// no copy of it left in the hand-over.
TEST_F(HubTest, HandsAHeldRequestsEnvelopeOverWithoutCopyingIt) {
  json payload = bash("PermissionRequest", "make");
  payload["tool_input"]["objects"] = json::array();
  for (int i = 0; i < 200000; ++i) payload["tool_input"]["objects"].push_back(json::object());
  const std::string text = line(envelope("wait", "claude", payload));
  payload = json();
  std::size_t tree = 0;
  {
    const std::size_t before = test::heapInUse();
    const json parsed = json::parse(text);
    tree = test::heapInUse() - before;
  }
  json kept;
  std::size_t inUse = 0;
  hub->onRequest = [&](json envelope, std::shared_ptr<AgentReplyChannel> channel) {
    kept = std::move(envelope);
    inUse = test::heapInUse();
    requests.push_back({json(), channel});
  };
  const std::size_t before = test::heapInUse();
  HubClient client(hub->socketPath(), "halfclose", text);
  ASSERT_TRUE(waitUntil([&] { return requests.size() == 1; }, 30000));
  EXPECT_EQ(kept["payload"]["tool_input"]["objects"].size(), 200000u);
  EXPECT_LT(inUse, before + tree * 3 / 2) << inUse - before << " heap bytes for a tree of " << tree;
  requests[0].channel->reply(std::nullopt);
  EXPECT_TRUE(client.finish());
}

TEST_F(HubTest, DangerousGateIsHeldAsAPermissionRequest) {
  HubClient client(hub->socketPath(), "send", line(envelope("gate", "kimi", bash("PreToolUse", "rm -rf src"))));
  ASSERT_TRUE(waitUntil([&] { return requests.size() == 1 && events.size() == 1; }));
  EXPECT_EQ(requests[0].envelope["payload"]["hook_event_name"], "PermissionRequest");
  EXPECT_EQ(events[0]["payload"]["hook_event_name"], "PreToolUse");
  requests[0].channel->reply(agentDecision(false, "kimi", std::nullopt, std::nullopt, std::nullopt));
  ASSERT_TRUE(client.finish());
  EXPECT_EQ(client.answer(),
            R"({"hookSpecificOutput":{"hookEventName":"PreToolUse","permissionDecision":"deny",)"
            R"("permissionDecisionReason":"Denied from Zarn Nimbar"}})"
            "\n");
}

TEST_F(HubTest, RequestWithoutHandlerIsClosedWithoutAnswer) {
  hub->onRequest = nullptr;
  EXPECT_EQ(exchange(hub->socketPath(), "send",
                     line(envelope("wait", "claude", bash("PermissionRequest", "make")))),
            "");
}

// A pid no process can hold: the kernel hands out pids below pid_max. (A
// reaped child's pid could already belong to a new process.)
pid_t deadPid() {
  const std::string max = test::readText("/proc/sys/kernel/pid_max");
  return static_cast<pid_t>(std::stol(max.empty() ? "4194304" : max));
}

TEST_F(HubTest, HangsUpWhenTheSenderGoesAway) {
  if (test::kSkipQProcessTests) GTEST_SKIP() << test::kQProcessSpoilsThreadSanitizer;
  QProcess sleeper, remoteSleeper, fractionSleeper;
  for (QProcess* p : {&sleeper, &remoteSleeper, &fractionSleeper}) {
    p->start("sleep", {"60"});
    ASSERT_TRUE(p->waitForStarted());
  }
  struct Case {
    const char* name;
    const char* how;
    json extra;
    std::function<void(HubClient&)> then;
  } cases[] = {
      {"sender exits; a remote sender's ids are not watched", "send",
       {{"host", "build-box"}, {"pid", remoteSleeper.processId()}},
       [&](HubClient& client) {
         remoteSleeper.kill();
         remoteSleeper.waitForFinished();
         settle();
         EXPECT_EQ(hangUps, 0);
         client.kill();
       }},
      {"a pid with a fraction names no process", "send",
       {{"pid", static_cast<double>(fractionSleeper.processId()) + 0.7}},
       [&](HubClient& client) {
         fractionSleeper.kill();
         fractionSleeper.waitForFinished();
         settle();
         EXPECT_EQ(hangUps, 0);
         client.kill();
       }},
      {"watched process exits", "send", {{"pid", sleeper.processId()}}, [&](HubClient&) { sleeper.kill(); }},
      {"watched process already gone", "send", {{"ppid", deadPid()}}, [](HubClient&) {}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    requests.clear();
    hangUps = 0;
    json wait = envelope("wait", "codex", bash("PermissionRequest", "make"));
    wait.erase("pid");
    wait.update(c.extra);
    HubClient client(hub->socketPath(), c.how, line(wait));
    ASSERT_TRUE(waitUntil([&] { return requests.size() == 1; }));
    c.then(client);
    ASSERT_TRUE(waitUntil([&] { return hangUps == 1; }));
    EXPECT_FALSE(requests[0].channel->isOpen());
    EXPECT_FALSE(requests[0].channel->reply(std::string("{}")));
    ASSERT_TRUE(client.finish());
    EXPECT_EQ(client.answer(), "");  // closed without an answer
    settle();
    EXPECT_EQ(hangUps, 1);
  }
}

TEST_F(HubTest, SlowSenderDoesNotDelayAGuardVerdict) {
  // It never pauses for a full second, so only a hub that reads connections
  // side by side can answer the guard while it is still connected.
  HubClient slow(hub->socketPath(), "trickle", "{\"mode\":\"send\",");
  HubClient guard(hub->socketPath(), "halfclose",
                  line(envelope("guard", "claude", bash("PreToolUse", "git push -f"))));
  ASSERT_TRUE(guard.finish());
  EXPECT_TRUE(slow.running());
  EXPECT_NE(guard.answer().find("\"permissionDecision\":\"ask\""), std::string::npos);
}

TEST(HubSocket, PathOfUpTo107BytesIsServed) {
  // A short private root of its own: a long TMPDIR leaves no room for the
  // padding that makes the path exactly 107 and 108 bytes.
  std::string root = "/tmp/nimbar-XXXXXX";
  ASSERT_NE(::mkdtemp(root.data()), nullptr);
  struct Remove {
    std::string path;
    ~Remove() { std::filesystem::remove_all(path); }
  } removeRoot{root};
  const std::string tail = "/.zarn-nimbar/agents.sock";
  for (size_t length : {107u, 108u}) {
    SCOPED_TRACE(length);
    auto home = root + "/";
    home += std::string(length - home.size() - tail.size(), 'h');
    auto hub = AgentHub::create(home);
    EXPECT_EQ(test::startHub(*hub), length == 107);
    ASSERT_EQ(hub->socketPath().string().size(), length);
    test::stopHub(*hub);
  }
}

// Another process takes the socket path over the way a second hub would:
// its id goes into the pid file and a fresh socket is bound at the path.
class OtherOwner {
 public:
  explicit OtherOwner(AgentHub& hub) {
    process_.start("sh", {"-c", "rm -f \"$1\"; printf %s $$ > \"$2\"; exec nc -lU \"$1\"", "sh",
                          QString::fromStdString(hub.socketPath().string()),
                          QString::fromStdString(hub.pidPath().string())});
    process_.waitForStarted();
    // The pid file first: the path can vanish between the existence check and
    // the ownership check while the other process is still replacing it.
    const std::string pid = std::to_string(process_.processId());
    bound_ = waitUntil(
        [&] {
          return test::readText(hub.pidPath()) == pid && std::filesystem::exists(hub.socketPath()) &&
                 !hub.ownsSocket();
        },
        60000);
  }
  ~OtherOwner() { end(); }
  bool bound() const { return bound_; }
  void end() {
    process_.kill();
    process_.waitForFinished();
  }

 private:
  QProcess process_;
  bool bound_ = false;
};

TEST_F(HubTest, TakesTheSocketBackOnlyFromAProcessThatIsGone) {
  if (test::kSkipQProcessTests) GTEST_SKIP() << test::kQProcessSpoilsThreadSanitizer;
  OtherOwner other(*hub);
  ASSERT_TRUE(other.bound());
  EXPECT_EQ(test::takeSocketBack(*hub), false);  // the other process lives
  EXPECT_FALSE(hub->ownsSocket());
  other.end();
  EXPECT_EQ(test::takeSocketBack(*hub), true);
  EXPECT_TRUE(hub->ownsSocket());
  EXPECT_EQ(test::readText(hub->pidPath()), std::to_string(::getpid()));
  EXPECT_EQ(test::takeSocketBack(*hub), false);
  exchange(hub->socketPath(), "halfclose", line(envelope("send", "claude", json::object())));
  settle();
  EXPECT_EQ(events.size(), 1u);

  // A path taken while the pid file names no live process is taken back.
  for (const std::string& pidText : std::vector<std::string>{"", "junk", "0", "-1", std::to_string(::getpid()),
                                                          std::to_string(deadPid())}) {
    SCOPED_TRACE(pidText);
    ::unlink(hub->socketPath().c_str());
    test::writeText(hub->socketPath(), "");
    test::writeText(hub->pidPath(), pidText);
    EXPECT_FALSE(hub->ownsSocket());
    EXPECT_EQ(test::takeSocketBack(*hub), true);
    EXPECT_TRUE(hub->ownsSocket());
  }
}

// A pid file that is no file (a FIFO nobody writes would block the read for
// good) names no owner: the hub takes its removed socket back at once.
TEST_F(HubTest, APidFileThatIsNoFileDoesNotStopTheHubServing) {
  for (auto kind : {test::NotAFile::fifo, test::NotAFile::deviceLink}) {
    SCOPED_TRACE(test::notAFileName(kind));
    ::unlink(hub->socketPath().c_str());
    test::placeNotAFile(hub->pidPath(), kind);
    EXPECT_EQ(test::takeSocketBack(*hub), true);
    EXPECT_TRUE(hub->ownsSocket());
    EXPECT_EQ(test::readText(hub->pidPath()), std::to_string(::getpid()));
  }
  exchange(hub->socketPath(), "halfclose", line(envelope("send", "claude", json::object())));
  settle();
  EXPECT_EQ(events.size(), 1u);
}

// Holds a serial queue with a task, as a large envelope being read does,
// until released; at the latest after 30 s, so that a caller that waits for
// the queue shows as a failure rather than a hang.
class QueueHold {
 public:
  explicit QueueHold(SerialQueue& queue) {
    queue.async([released = release_.get_future().share(), holding = holding_] {
      released.wait_for(std::chrono::seconds(30));
      *holding = false;
    });
  }
  ~QueueHold() { release(); }
  bool holding() const { return *holding_; }
  void release() {
    if (released_) return;
    released_ = true;
    release_.set_value();
  }

 private:
  std::promise<void> release_;
  std::shared_ptr<std::atomic<bool>> holding_ = std::make_shared<std::atomic<bool>>(true);
  bool released_ = false;
};

// The main thread never waits for the hub's queue: while the queue is busy,
// every call the main thread makes returns at once, and what it asked for
// is done once the queue is free.
TEST(HubQueue, TheMainThreadNeverWaitsForIt) {
  test::TempHome home;
  auto queue = agentSharedQueue("zarn.nimbar.agents.test");
  auto hub = AgentHub::create(home.path(), queue);
  std::optional<bool> started, restarted;
  bool stopped = false;
  {
    QueueHold hold(*queue);
    hub->start([&](bool on) { started = on; });
    EXPECT_FALSE(hub->listening());
    EXPECT_FALSE(hub->ownsSocket());
    hub->ensureListening([&](bool again) { restarted = again; });
    EXPECT_TRUE(hold.holding());
  }
  ASSERT_TRUE(test::waitUntil([&] { return started && restarted; }));
  EXPECT_TRUE(*started);
  EXPECT_FALSE(*restarted);
  EXPECT_TRUE(hub->listening());
  EXPECT_TRUE(hub->ownsSocket());
  {
    QueueHold hold(*queue);
    hub->stop([&] { stopped = true; });
    EXPECT_TRUE(hub->listening());
    EXPECT_TRUE(hold.holding());
  }
  ASSERT_TRUE(test::waitUntil([&] { return stopped; }));
  EXPECT_FALSE(hub->listening());
  EXPECT_FALSE(std::filesystem::exists(hub->socketPath()));
}

}  // namespace
