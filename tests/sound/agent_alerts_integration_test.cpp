/*
 * Exercises the two ways an agent alert leaves the model: as a JSON push over HTTPS to a recording
 * server, and as an agent-notify message to the host. The push tests share AlertModel and wait on
 * the number of requests, since pushes arrive later and in no fixed order. The host tests edit a
 * copy of the preferences, assign it back, clear the sent messages and then read what the model
 * posts. The last two tests work as a pair: one starts the other in a child process to see how a
 * pending push ends at exit.
 */
#include "agents/list/agent_row_text.h"
#include "agents/list/agent_session_places.h"
#include "https_recorder.h"
#include "model_host.h"
#include "sound/bark_push.h"
#include "spawn_process.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

using namespace nimbar;
using namespace nimbar::test;
using json = nlohmann::json;

namespace {

// The fixed tool and detail reappear in expected texts, as in "Bash rm -rf build"; tests fill in
// title, danger and last message only where they need them.
AgentSession session(const std::string& id) {
  AgentSession s;
  s.id = id;
  s.source = "claude";
  s.cwd = "/work/app";
  s.tool = "Bash";
  s.detail = "rm -rf build";
  return s;
}

// The order of the members matters: the server is built from the host's home folder, so host must
// come first, and it is destroyed after the server.
struct AlertModel {
  ModelHost host;
  NimbarModel* model = nullptr;
  HttpsRecorder server{host.home.path()};

  AlertModel() {
    model = &host.make();
    // The trust is set outside the model, so it would outlast this object; the destructor sets it
    // back to empty for the next test.
    setNimbarBarkTrust(server.certificate());
    setBark(server.base());
  }
  ~AlertModel() { setNimbarBarkTrust({}); }
  // Replaces the preferences as a whole and switches notices on as well, so a test that changes
  // only the server text keeps its alerts enabled.
  void setBark(const std::string& bark) {
    auto p = *model->pref;
    p.agentBark = bark;
    p.agentNotify = true;
    model->pref = p;
  }
  // Waits for `count` requests in all; a push that should not go is
  // followed by one that must, so the count shows the first did not go.
  bool received(size_t count) {
    // Gives false after 20 s. More requests than asked for also satisfy it, so tests that need an
    // exact number compare the size or the full list of bodies afterwards.
    return waitUntil([&] { return server.requests.size() >= count; }, 20000);
  }
};

}  // namespace

TEST(AgentAlerts, PushBodiesPerKind) {
  AlertModel a;
  ASSERT_TRUE(a.server.listening());
  auto s = session("s1");
  s.title = "Fix the build";
  s.lastMessage = "All **done**.\n\nTests pass.";
  s.danger = "deletes files";
  // One session serves all five kinds, so this failure text also ends up behind the tool name in
  // the approval body.
  s.detail = "rate limit exceeded";
  struct Case {
    AgentAlertKind kind;
    std::string body;
  };
  // The failed row takes its text from agentAlertBody itself, so the comparison below shows only
  // that the push carries that text; the prefix check after the table pins its wording.
  const Case cases[] = {
      {AgentAlertKind::approval, "Needs approval: Bash rate limit exceeded"},
      {AgentAlertKind::question, "Has a question for you"},
      {AgentAlertKind::done, "All done. Tests pass."},
      {AgentAlertKind::failed, agentAlertBody(s, AgentAlertKind::failed, false)},
      {AgentAlertKind::danger, "Dangerous action: deletes files"},
  };
  // With a start position of 0, rfind can match only at the very beginning: it gives 0 for the
  // prefix and npos otherwise.
  EXPECT_EQ(cases[3].body.rfind("Failed: ", 0), 0u);
  for (const auto& c : cases) a.model->pushAgentAlert(s, c.kind);
  ASSERT_TRUE(a.received(std::size(cases)));
  std::vector<std::string> bodies;
  for (const auto& r : a.server.requests) {
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.path, "/push");
    EXPECT_EQ(r.contentType, "application/json; charset=utf-8");
    const auto body = json::parse(r.body.toStdString());
    // Title, group, icon and body make four; a further key in the push would fail here.
    EXPECT_EQ(body.size(), 4u);
    EXPECT_EQ(body["title"], agentRowTitle(s));
    EXPECT_EQ(body["group"], "Zarn Nimbar");
    EXPECT_TRUE(body["icon"].is_string());
    bodies.push_back(body["body"]);
  }
  // The pushes may arrive in another order than they were sent, so both lists are sorted before
  // they are compared.
  std::sort(bodies.begin(), bodies.end());
  std::vector<std::string> expected;
  for (const auto& c : cases) expected.push_back(c.body);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(bodies, expected);
  // An empty detail leaves the tool and one space.
  s.detail.clear();
  EXPECT_EQ(agentAlertBody(s, AgentAlertKind::approval, false), "Needs approval: Bash ");
  s.lastMessage.reset();
  EXPECT_EQ(agentAlertBody(s, AgentAlertKind::done, false), "Finished this turn");
}

TEST(AgentAlerts, ServerTexts) {
  AlertModel a;
  ASSERT_TRUE(a.server.listening());
  const std::string base = a.server.base();
  struct Case {
    std::string server;
    const char* path;  // nullptr: nothing is sent
  };
  const Case cases[] = {
      {"   ", nullptr},
      {"ftp://127.0.0.1:1", nullptr},
      {"not a url", nullptr},
      {"  " + base + "/  \n", "/push"},
      {base + "/bark/", "/bark/push"},
      {base + "/bark", "/bark/push"},
  };
  size_t expected = 0;
  // The server text doubles as the push body, which ties the last recorded request to its case.
  // Waiting for each push before the next one starts is what makes back() the right request.
  for (const auto& c : cases) {
    a.setBark(c.server);
    a.model->pushBark("t", c.server);
    // Rows without a path do not raise the count, so expected ends at 3 after the table.
    if (!c.path) continue;
    ASSERT_TRUE(a.received(++expected)) << c.server;
    EXPECT_EQ(a.server.requests.back().path, c.path) << c.server;
    EXPECT_EQ(json::parse(a.server.requests.back().body.toStdString())["body"], c.server);
  }
  // Preview models never push.
  a.model->preview = true;
  a.model->pushBark("t", "preview");
  a.model->preview = false;
  a.model->pushBark("t", "after");
  ASSERT_TRUE(a.received(expected + 1));
  // Three pushes from the table and "after" make four; a push from the preview model would make it
  // five.
  EXPECT_EQ(a.server.requests.size(), expected + 1);
  EXPECT_EQ(json::parse(a.server.requests.back().body.toStdString())["body"], "after");
}

TEST(AgentAlerts, CompanionSessions) {
  AlertModel a;
  ASSERT_TRUE(a.server.listening());
  bool companionInFront = true;
  // The lambda reads the flag by reference, so flipping it below changes the answer without
  // installing a new hook.
  a.model->agentIntake.alertsOnNimbar = [&](const AgentSession&) { return !companionInFront; };
  auto s = session("c1");
  s.fenwaRun = "zarn-calendar-agent-1";
  for (auto kind : {AgentAlertKind::done, AgentAlertKind::failed, AgentAlertKind::danger, AgentAlertKind::approval,
                    AgentAlertKind::question})
    a.model->pushAgentAlert(s, kind);
  companionInFront = false;
  a.model->pushAgentAlert(s, AgentAlertKind::approval);
  a.model->pushAgentAlert(s, AgentAlertKind::question);
  // Seven alerts are raised but only the last two may go out. Comparing the complete list of
  // bodies also catches one of the first five that had arrived by then.
  ASSERT_TRUE(a.received(2));
  std::vector<std::string> bodies;
  for (const auto& r : a.server.requests) bodies.push_back(json::parse(r.body.toStdString())["body"]);
  std::sort(bodies.begin(), bodies.end());  // two connections: either may arrive first
  EXPECT_EQ(bodies, (std::vector<std::string>{"Has a question for you in Fenwa",
                                               "Waiting in Fenwa for approval: Bash rm -rf build"}));
}

TEST(AgentAlerts, HostNotices) {
  ModelHost host;
  auto& model = host.make();
  auto p = *model.pref;
  p.agentNotify = true;
  p.enabled = true;
  p.sound = true;
  p.volume = 50;
  model.pref = p;
  host.clearSent();
  const std::string longBody(500, 'x');
  model.postAgentNotice("Title", "line one\n\n   line two  ", std::string("s1"));
  model.postAgentNotice("Title", longBody, std::nullopt);
  p.sound = false;
  model.pref = p;
  host.clearSent();
  model.postAgentNotice("Quiet", "b", std::string("s2"));
  auto sent = host.sent();
  ASSERT_EQ(sent.size(), 1u);
  // The whole message is compared, so the sound preference has to travel with it even when it is
  // false.
  EXPECT_EQ(sent[0], (json{{"action", "agent-notify"}, {"title", "Quiet"}, {"body", "b"}, {"session", "s2"},
                           {"sound", false}}));
  p.sound = true;
  model.pref = p;
  host.clearSent();
  model.postAgentNotice("Title", "line one\n\n   line two  ", std::string("s1"));
  model.postAgentNotice("Title", longBody, std::nullopt);
  sent = host.sent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0]["body"], "line one line two");
  EXPECT_EQ(sent[0]["sound"], true);
  // The 500 characters are cut to 240 and an ellipsis is added. In the message before it, the line
  // breaks and runs of spaces became single spaces and the trailing ones went.
  EXPECT_EQ(sent[1]["body"], std::string(240, 'x') + "…");
  EXPECT_EQ(sent[1]["session"], "");
  // Notices off, or a preview model: nothing, neither directly nor when away.
  for (bool preview : {false, true}) {
    // The first pass has notices off on a normal model, the second has them on for a preview
    // model, so each reason for silence is tested without the other.
    p.agentNotify = preview;
    model.pref = p;
    model.preview = preview;
    host.clearSent();
    model.postAgentNotice("T", "b", std::nullopt);
    model.notifyIfAway(session("s3"), "T", "b");
    EXPECT_TRUE(host.sent().empty());
  }
}

TEST(AgentAlerts, NotifyIfAway) {
  ModelHost host;
  auto& model = host.make();
  auto p = *model.pref;
  p.agentNotify = true;
  model.pref = p;
  host.clearSent();
  // A session in the Claude desktop app shows its own notices.
  auto desktop = session("d1");
  desktop.bundle = claudeDesktopBundle;
  testing::internal::CaptureStderr();
  model.notifyIfAway(desktop, "T", "b");
  // The complete stderr text is compared, so the skip must log exactly this one line.
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Zarn Nimbar agent notice skipped: reason=host-notification source=claude session=d1\n");
  EXPECT_TRUE(host.sent().empty());
  // No front check: not in front, posted at once.
  model.notifyIfAway(session("s1"), "T", "b");
  ASSERT_EQ(host.sent().size(), 1u);
  EXPECT_EQ(host.lastSent()["session"], "s1");
  // The finer check runs off the main thread and answers there.
  std::map<std::string, bool> inFront = {{"front", true}, {"away", false}};
  // The map is read while the probe is being made, and the returned function holds only a copied
  // bool. The part that runs on another thread therefore never touches the map.
  model.agentIntake.agentFrontProbe = [&](const AgentSession& s, const std::optional<std::string>&, bool) {
    const bool answer = inFront[s.id];
    return std::function<bool()>([answer] { return answer; });
  };
  host.clearSent();
  model.notifyIfAway(session("front"), "T", "b");
  model.notifyIfAway(session("away"), "T", "b");
  ASSERT_TRUE(waitUntil([&] { return !host.sent().empty(); }));
  EXPECT_EQ(host.sent().size(), 1u);
  EXPECT_EQ(host.lastSent()["session"], "away");
}

namespace {

// Only the presence of this variable counts, not its value: without it the child test skips itself
// in a normal run.
constexpr const char* kQuitChild = "NIMBAR_TEST_PUSH_AT_QUIT";

// The threads of this process that carry Qt's network connections.
int networkThreads() {
  int count = 0;
  // Linux lists one folder per thread here, and comm holds the thread's name cut to 15 characters.
  // The 14-character prefix below still fits. A thread that ends during the loop leaves the name
  // empty and is not counted.
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::string name;
    std::getline(std::ifstream(task.path() / "comm"), name);
    if (name.rfind("QNetworkAccess", 0) == 0) ++count;
  }
  return count;
}

}  // namespace

// Runs in a child process: a push waits on a server that never answers while
// the application quits. Once main has returned, no network thread is left
// to run into the process's teardown.
TEST(AgentAlerts, ChildQuitsWithAPushOnItsWay) {
  if (!std::getenv(kQuitChild)) GTEST_SKIP() << "runs as the child of the test below";
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), length), 0);
  // Nothing ever accepts. The kernel still completes the TCP connection from the backlog, but the
  // TLS handshake gets no reply, so the push stays pending. The listener is left open because
  // closing it would end that wait.
  ASSERT_EQ(::listen(listener, 4), 0);
  // The port was zero at bind, so the system chose a free one; this reads it back for the URL.
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const QUrl url(QString("https://127.0.0.1:%1/push").arg(ntohs(address.sin_port)));
  nimbarSendBark(url, json{{"body", "on its way"}});
  // Without a running network thread the count at exit would be 0 for the wrong reason.
  ASSERT_TRUE(waitUntil([] { return networkThreads() > 0; }, 10000));
  // The handler runs after main has returned, when gtest can no longer report a failure, so it
  // prints the count for the parent to read. It waits at most 200 times 10 ms, about 2 s.
  std::atexit([] {
    // A finished thread takes a moment to leave the process's list.
    for (int i = 0; i < 200 && networkThreads() > 0; ++i) ::usleep(10000);
    std::printf("network threads at exit: %d\n", networkThreads());
    std::fflush(stdout);
  });
}

TEST(AgentAlerts, APushOnItsWayEndsWithTheApplication) {
  TempHome home;
  std::map<std::string, std::string> env = {{"HOME", home.path().string()}, {"QT_QPA_PLATFORM", "offscreen"},
                                            {kQuitChild, "1"}};
  for (const char* name : {"PATH", "XDG_RUNTIME_DIR", "TMPDIR"})
    if (const char* value = std::getenv(name)) env[name] = value;
  const auto child = runTestCase("AgentAlerts.ChildQuitsWithAPushOnItsWay", env, home.path() / "child.log");
  ASSERT_TRUE(child.started);
  const std::string& text = child.output;
  EXPECT_TRUE(child.exitedCleanly()) << text << readText(home.path() / "child.log");
  // A skipped test is not counted as passed, so this line proves that the child really ran its
  // body.
  EXPECT_NE(text.find("[  PASSED  ] 1 test"), std::string::npos) << text;
  EXPECT_NE(text.find("network threads at exit: 0"), std::string::npos) << text;
}
