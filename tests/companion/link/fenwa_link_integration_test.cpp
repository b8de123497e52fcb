// The companion link against a real stand-in companion on a real Unix
// socket, installed through a desktop entry under a temporary home.
#include "link_fixture.h"

#include "companion/fenwa/fenwa_identity.h"

#include <gtest/gtest.h>

#include <QTimer>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

using nlohmann::json;
namespace fs = std::filesystem;

namespace nimbar::test {
namespace {

bool hasLine(const std::vector<json>& lines, const json& wanted) {
  return std::find(lines.begin(), lines.end(), wanted) != lines.end();
}

int countType(const std::vector<json>& lines, const std::string& action) {
  int n = 0;
  for (const auto& l : lines)
    if (l.value("t", "") == "action" && l["v"].value("action", "") == action) ++n;
  return n;
}

TEST(FenwaLink, HelloFirstThenWelcomeSnapshotsCallsAndSticky) {
  LinkFixture f;
  f.makeBridge();
  // While down: sticky lines are kept, requests acknowledged, notices posted.
  f.bridge->outgoing(R"({"action":"agent-state","version":1})");
  f.bridge->outgoing(R"({"action":"agent-state","version":2})");
  f.bridge->outgoing(R"({"action":"dock","n":1})");
  f.bridge->outgoing(R"({"action":"create","requestId":"r1"})");
  f.bridge->outgoing(R"({"action":"create"})");
  f.bridge->outgoing(R"({"action":"agent-notify","title":"T","body":"B","session":"s","sound":true})");
  f.bridge->outgoing(R"(["action"])");
  ASSERT_TRUE(waitUntil([&] { return f.acks.size() == 1; }));
  EXPECT_EQ(json::parse(f.acks[0]), json::parse(R"({"requestId":"r1","error":"fenwa unavailable","code":"fenwa"})"));
  EXPECT_EQ(f.notices, std::vector<std::string>{"T|B|s|sound"});

  f.startCompanion();
  f.bridge->start();
  ASSERT_TRUE(waitUntil([&] { return !f.readLines().empty(); }));
  EXPECT_EQ(f.readLines()[0], json::parse(R"({"t":"hello","v":{"protocol":1,"version":"1.2.3"}})"));
  EXPECT_TRUE(f.links.empty());

  f.send("{\"t\":\"welcome\"}\n");
  ASSERT_TRUE(waitUntil([&] { return f.bridge->connected(); }));
  ASSERT_TRUE(waitUntil([&] { return countType(f.readLines(), "dock") == 1; }));
  auto lines = f.readLines();
  EXPECT_EQ(countType(lines, "agent-state"), 1);
  EXPECT_TRUE(hasLine(lines, json::parse(R"({"t":"action","v":{"action":"agent-state","version":2}})")));
  EXPECT_EQ(countType(lines, "create"), 0);
  EXPECT_EQ(f.links, std::vector<bool>{true});

  // Fast path only for the compact form; lines split over reads, several in one.
  f.send("{\"t\":\"snapshot\",\"v\":{\"a\":\"x\\/y\"}}\n{\"t\": \"snapshot\",\"v\":{}}\n"
         "{\"v\":{},\"t\":\"snapshot\"}\n{\"t\":\"snapshot\",\"v\":{}}\r\n"
         "{\"t\":\"plugins\",\"v\":[]}\n{\"t\":\"snapshot\",\"v\":{\"b\":");
  f.send("2}}\n{\"t\":\"ack\",\"v\":\"text\"}\n{\"t\":\"open-agent\",\"v\":{\"session\":\"s1\"}}\n");
  ASSERT_TRUE(waitUntil([&] { return f.opened.size() == 1; }));
  // Snapshots that arrive while one waits for the main thread replace it:
  // the newest always arrives, an older one may not.
  ASSERT_FALSE(f.updates.empty());
  EXPECT_EQ(f.updates.back(), R"({"b":2})");
  for (const auto& update : f.updates) EXPECT_TRUE(update == R"({"a":"x\/y"})" || update == R"({"b":2})") << update;
  EXPECT_EQ(f.plugins, std::vector<std::string>{"[]"});
  EXPECT_EQ(f.acks.back(), "null");
  EXPECT_EQ(json::parse(f.opened[0]), json::parse(R"({"session":"s1"})"));

  // Calls: unknown method gets null, a string id nothing.
  f.send("{\"t\":\"call\",\"id\":\"6\",\"m\":\"nope\",\"v\":{}}\n{\"t\":\"call\",\"id\":7,\"m\":\"nope\",\"v\":{}}\n"
         "{\"t\":\"call\",\"id\":8,\"m\":\"preferences\",\"v\":{\"k\":1}}\n"
         "{\"t\":\"call\",\"id\":9,\"m\":\"agent-session\",\"v\":{\"session\":\"a/b\"}}\n");
  ASSERT_TRUE(waitUntil([&] {
    auto l = f.readLines();
    return hasLine(l, json::parse(R"({"t":"reply","id":9,"v":{"echo":{"session":"a/b"}}})")) &&
           hasLine(l, json::parse(R"({"t":"reply","id":8,"v":{"asked":{"k":1}}})"));
  }));
  lines = f.readLines();
  EXPECT_TRUE(hasLine(lines, json::parse(R"({"t":"reply","id":7,"v":null})")));
  for (const auto& l : lines) EXPECT_NE(l.value("id", json()), json("6"));
  // Slashes are written escaped.
  EXPECT_NE(f.readLog().find(R"("a\/b")"), std::string::npos);

  // Connected: actions go out; plug-in presses too.
  f.bridge->outgoing(R"({"action":"create","requestId":"r2"})");
  f.bridge->plugin(R"({"id":"c","command":"go"})");
  ASSERT_TRUE(waitUntil([&] { return hasLine(f.readLines(), json::parse(R"({"t":"plugin","v":{"id":"c","command":"go"}})")); }));
  EXPECT_EQ(countType(f.readLines(), "create"), 1);
  EXPECT_EQ(f.acks.size(), 2u);  // the "text" ack only
}

TEST(FenwaLink, EndedLinkAcknowledgesReconnectsAndResendsStickyOnce) {
  LinkFixture f;
  f.makeBridge();
  f.startCompanion();
  f.bridge->start();
  f.send("{\"t\":\"welcome\"}\n");
  ASSERT_TRUE(waitUntil([&] { return f.bridge->connected(); }));
  f.bridge->outgoing(R"({"action":"agent-state","version":5})");
  f.command("close");
  ASSERT_TRUE(waitUntil([&] { return f.links.size() == 2; }));
  EXPECT_FALSE(f.bridge->connected());
  f.bridge->outgoing(R"({"action":"create","requestId":"r3"})");
  f.bridge->outgoing(R"({"action":"agent-notify","title":"still"})");
  ASSERT_TRUE(waitUntil([&] { return f.acks.size() == 1; }));
  EXPECT_EQ(f.notices.size(), 1u);
  auto hellos = [&] {
    int n = 0;
    for (const auto& l : f.readLines()) n += l.value("t", "") == "hello";
    return n;
  };
  ASSERT_TRUE(waitUntil([&] { return hellos() == 2; }));
  const size_t before = f.readLines().size();
  EXPECT_EQ(f.readLines().back().value("t", ""), "hello");
  f.send("{\"t\":\"welcome\"}\n");
  ASSERT_TRUE(waitUntil([&] { return f.readLines().size() == before + 1; }));
  EXPECT_EQ(f.readLines().back(), json::parse(R"({"t":"action","v":{"action":"agent-state","version":5}})"));
  ASSERT_TRUE(waitUntil([&] { return f.links.size() == 3; }));
  EXPECT_EQ(f.links, (std::vector<bool>{true, false, true}));
}

TEST(FenwaLink, SixtyFourMebibytesWithoutLineFeedDisconnects) {
  LinkFixture f;
  f.makeBridge();
  f.startCompanion();
  f.bridge->start();
  ASSERT_TRUE(waitUntil([&] { return !f.readLog().empty(); }));
  f.send(std::string(67108864 + 10, 'x'));
  ASSERT_TRUE(waitUntil([&] { return f.accepts() == 2; }, 30000));
  EXPECT_TRUE(f.updates.empty());
}

// Polls `done` without running the main thread's events (the main thread
// is busy as far as the link can tell).
bool waitBusy(const std::function<bool()>& done, int timeoutMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return done();
}

// A companion that writes faster than the main thread takes its lines: of
// snapshots only the newest waits, and other lines stop the reader once the
// main thread has a backlog, so the companion's writes wait in the socket
// instead of in the panel's memory. Nothing is lost once the main thread
// runs again.
TEST(FenwaLink, FloodWhileTheMainThreadIsBusyKeepsTheNewestSnapshotAndPushesBack) {
  LinkFixture f;
  f.makeBridge();
  f.startCompanion();
  f.bridge->start();
  ASSERT_TRUE(waitUntil([&] { return !f.readLog().empty(); }));
  f.send("{\"t\":\"welcome\"}\n");
  ASSERT_TRUE(waitUntil([&] { return f.bridge->connected(); }));

  const std::string filler(64 << 10, 'z');
  std::string snapshots;
  for (int i = 0; i < 300; ++i) snapshots += R"({"t":"snapshot","v":{"n":)" + std::to_string(i) + R"(,"f":")" + filler + "\"}}\n";
  writeText(f.control() / "out.tmp", snapshots);
  fs::rename(f.control() / "out.tmp", f.control() / "out");
  ASSERT_TRUE(waitBusy([&] { return !fs::exists(f.control() / "out"); }, 20000));
  ASSERT_TRUE(waitUntil([&] { return !f.updates.empty() && f.updates.back().find(R"("n":299)") != std::string::npos; }));
  EXPECT_LE(f.updates.size(), 2u);

  constexpr int kAcks = 5000;
  std::string acks;
  for (int i = 0; i < kAcks; ++i) acks += R"({"t":"ack","v":{"i":)" + std::to_string(i) + R"(,"f":")" + std::string(1000, 'a') + "\"}}\n";
  writeText(f.control() / "out.tmp", acks);
  fs::rename(f.control() / "out.tmp", f.control() / "out");
  EXPECT_FALSE(waitBusy([&] { return !fs::exists(f.control() / "out"); }, 2000));
  ASSERT_TRUE(waitUntil([&] { return f.acks.size() == size_t(kAcks); }, 20000));
  EXPECT_NE(f.acks.back().find(R"("i":4999)"), std::string::npos);
}

// A path of `size` bytes under the home folder.
std::string pathOfSize(const LinkFixture& f, size_t size) {
  std::string base = (f.home / "p").string() + "/";
  std::string path = base + std::string(size - base.size(), 's');
  fs::create_directories(base);
  return path;
}

TEST(FenwaLink, SocketPathRules) {
  for (size_t size : {size_t(103), size_t(104)}) {
    LinkFixture f;
    f.pathOverride = pathOfSize(f, size);
    ASSERT_EQ(f.pathOverride.size(), size);
    f.makeBridge();
    f.startCompanion();
    f.bridge->start();
    if (size == 103) {
      EXPECT_TRUE(waitUntil([&] { return f.accepts() == 1; })) << size;
    } else {
      ASSERT_TRUE(waitUntil([&] { return f.pathAsked >= 4; })) << size;
      EXPECT_EQ(f.accepts(), 0) << size;
    }
  }
  {
    LinkFixture f;
    setenv("ZARN_NIMBAR_BRIDGE", "", 1);
    EXPECT_EQ(fenwaSocketPath(f.home.path()), "");
    unsetenv("ZARN_NIMBAR_BRIDGE");
    EXPECT_EQ(fenwaSocketPath(f.home.path()), (f.home / ".zarn-nimbar/fenwa.sock").string());
  }
}

// Each refused peer reads nothing; the link keeps trying.
void expectRefused(LinkFixture& f, const fs::path& log, const std::string& reason) {
  f.makeBridge();
  f.bridge->start();
  ASSERT_TRUE(waitUntil([&] { return f.peerVerdicts().size() >= 3; }, 10000)) << reason;
  for (const auto& v : f.peerVerdicts()) EXPECT_EQ(v, reason);
  f.bridge.reset();
  EXPECT_TRUE(!fs::exists(log) || fs::file_size(log) == 0) << reason;
}

TEST(FenwaLink, RefusesPeersThatAreNotTheInstalledCompanion) {
  {
    LinkFixture f;
    const auto copy = f.home / "elsewhere/Fenwa";
    fs::create_directories(copy.parent_path());
    fs::copy_file(f.installedProgram(), copy);
    f.startCompanion(copy);
    expectRefused(f, f.control() / "read.log", "another program");
  }
  {
    LinkFixture f;
    const auto script = f.home / "listen.py";
    writeText(script,
              "import socket,sys,os\n"
              "s=socket.socket(socket.AF_UNIX)\n"
              "s.bind(sys.argv[1]);s.listen(4)\n"
              "open(os.path.join(sys.argv[2],'ready'),'w').write('1')\n"
              "while True:\n"
              "  c,_=s.accept()\n"
              "  d=c.recv(65536)\n"
              "  open(os.path.join(sys.argv[2],'read.log'),'ab').write(d)\n"
              "  c.close()\n");
    f.startCompanion(script, {}, {"/usr/bin/python3"});
    expectRefused(f, f.control() / "read.log", "another program");
  }
  if (::getuid() == 0) {
    // The other user needs a folder it can reach: a private one of our own
    // that it may write.
    LinkFixture f;
    char pattern[] = "/tmp/nimbar-peer-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const fs::path shared = pattern;
    fs::permissions(shared, fs::perms::all);
    f.controlDir = shared;
    f.pathOverride = (shared / "fenwa.sock").string();
    fs::copy_file(f.installedProgram(), shared / "Fenwa");
    fs::permissions(shared / "Fenwa", fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    f.installAt(shared / "Fenwa");
    f.startCompanion(shared / "Fenwa", {}, {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
    expectRefused(f, f.control() / "read.log", "another user");
    f.bridge.reset();
    for (pid_t pid : f.children) ::kill(pid, SIGKILL);
    for (pid_t pid : f.children) ::waitpid(pid, nullptr, 0);
    f.children.clear();
    fs::remove_all(shared);
  }
  {
    LinkFixture f;  // nothing installed: every peer is refused
    fs::remove(f.home / ".local/share/applications" / (fenwaBundle() + ".desktop"));
    f.startCompanion();
    expectRefused(f, f.control() / "read.log", "no companion installed");
  }
}

TEST(FenwaLink, StalledCompanionNeverHoldsTheMainThreadAndLateRepliesAreDropped) {
  LinkFixture f;
  std::mutex lock;
  std::condition_variable cv;
  bool release = false;
  f.hooks.agentSession = [&](const json&) {
    return [&] {
      std::unique_lock l(lock);
      cv.wait(l, [&] { return release; });
      return json{{"late", true}};
    };
  };
  f.makeBridge();
  f.startCompanion();
  f.bridge->start();
  f.send("{\"t\":\"welcome\"}\n{\"t\":\"call\",\"id\":5,\"m\":\"agent-session\",\"v\":{}}\n");
  ASSERT_TRUE(waitUntil([&] { return f.bridge->connected(); }));
  // 2 MiB, ten times what the socket holds, in pieces small enough that
  // handing them over (each is parsed on the main thread) stays far inside
  // the link's own deadline on a slow (sanitizer) build too.
  const std::string bulk = json{{"action", "bulk"}, {"data", std::string(1 << 17, 'z')}}.dump();
  f.command("stop");
  int ticks = 0, ticksWhenEnded = -1;
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
  timer.start(20);
  for (int i = 0; i < 16; ++i) f.bridge->outgoing(bulk);
  ASSERT_TRUE(waitUntil([&] {
    if (ticksWhenEnded < 0 && f.links.size() == 2) ticksWhenEnded = ticks;
    return f.links.size() == 2;
  }, 20000));
  // The timer kept firing while the link waited on the stalled companion.
  EXPECT_GE(ticksWhenEnded, 2);
  f.command("go");
  ASSERT_TRUE(waitUntil([&] { return f.accepts() == 2; }));
  f.send("{\"t\":\"welcome\"}\n");
  ASSERT_TRUE(waitUntil([&] { return f.bridge->connected(); }));
  {
    std::lock_guard l(lock);
    release = true;
  }
  cv.notify_all();
  f.bridge->plugin(R"({"after":1})");
  ASSERT_TRUE(waitUntil([&] { return f.readLog().find(R"({"after":1})") != std::string::npos; }));
  EXPECT_EQ(f.readLog().find(R"("late")"), std::string::npos);
}

// The companion's "agent-session" calls wait on one bounded queue: while
// one is stuck, the next fifteen wait and the rest are answered "busy" at
// once; none starts a thread of its own. Freed, the waiting ones are answered.
TEST(FenwaLink, AgentSessionCallsPastTheQueuesBoundAreAnsweredBusy) {
  LinkFixture f;
  std::mutex lock;
  std::condition_variable cv;
  bool release = false;
  std::atomic<int> started{0};
  f.hooks.agentSession = [&](const json& request) {
    return [&, request] {
      ++started;
      std::unique_lock l(lock);
      cv.wait(l, [&] { return release; });
      return json{{"done", request.value("n", -1)}};
    };
  };
  f.makeBridge();
  f.startCompanion();
  f.bridge->start();
  f.send("{\"t\":\"welcome\"}\n");
  ASSERT_TRUE(waitUntil([&] { return f.bridge->connected(); }));
  constexpr int kCalls = 40;
  std::string calls;
  for (int i = 0; i < kCalls; ++i)
    calls += json{{"t", "call"}, {"id", i}, {"m", "agent-session"}, {"v", {{"n", i}}}}.dump() + "\n";
  f.send(calls);
  const auto busy = [&] {
    int count = 0;
    for (const auto& line : f.readLines())
      if (line.value("t", "") == "reply" && line.value("v", json()) == json{{"error", "busy"}}) ++count;
    return count;
  };
  ASSERT_TRUE(waitUntil([&] { return busy() == kCalls - 16; }));
  // The busy answers go out at once; the stuck call's thread may start later.
  ASSERT_TRUE(waitUntil([&] { return started.load() > 0; }));
  EXPECT_EQ(started.load(), 1);
  {
    std::lock_guard l(lock);
    release = true;
  }
  cv.notify_all();
  ASSERT_TRUE(waitUntil([&] {
    int done = 0;
    for (const auto& line : f.readLines())
      if (line.value("t", "") == "reply" && line.value("v", json()).contains("done")) ++done;
    return done == 16;
  }));
  EXPECT_EQ(busy(), kCalls - 16);
}

}  // namespace
}  // namespace nimbar::test
