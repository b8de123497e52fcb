// Held permission requests from end to end: the installed hook script (in
// the call form its installer writes) or a plug-in's socket client asks the
// real agent hub, the model holds the request until it is answered, and the
// waiting client gets exactly the line its agent expects.

#include "agents/hooks/agent_hooks.h"
#include "agents/hooks/hook_events.h"
#include "agents/hub/agent_hub.h"
#include "core/language.h"
#include "core/paths.h"
#include "model/agent_request_keys.h"
#include "model/nimbar_model.h"
#include "panel/hub_agents.h"
#include "temp_home.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>

namespace nimbar {
namespace {

using json = nlohmann::json;

// Expected output is compared as exact text, so key order counts: in the expected lines here the
// keys stand in alphabetical order within each object, "decision" before "hookEventName". The
// trailing newline is not part of this constant; each use adds it.
const std::string kAllow = R"({"hookSpecificOutput":{"decision":{"behavior":"allow"},"hookEventName":"PermissionRequest"}})";

// A client process, started the way an agent tool starts it: in its own
// process group, HOME the temporary home, the input on its standard input.
class Client {
 public:
  // The environment is built from nothing, so the child sees only HOME and PATH and no setting of
  // the machine running the tests leaks in. Everything that shapes the child must be set before
  // start().
  Client(const std::filesystem::path& home, const QString& program, const QStringList& args, const std::string& input) {
    QProcessEnvironment environment;
    environment.insert("HOME", QString::fromStdString(home.string()));
    environment.insert("PATH", "/usr/bin:/bin");
    process_.setProcessEnvironment(environment);
    process_.setWorkingDirectory(QString::fromStdString(home.string()));
    // Runs in the child between fork and exec and makes it the leader of a new group whose id is
    // its own process id. kill() depends on this: signalling the negative process id then also
    // reaches whatever the shell started.
    process_.setChildProcessModifier([] { ::setpgid(0, 0); });
    process_.start(program, args);
    process_.waitForStarted();
    process_.write(input.data(), static_cast<qint64>(input.size()));
    // Closes only once the written input has gone out, so the child gets the whole payload and
    // then end of input. A reader that waits for the end of its input would otherwise hang.
    process_.closeWriteChannel();
  }
  // A test that stops at a failed ASSERT while its client still waits leaves no process behind.
  ~Client() { kill(); }

  // The hook command for `source`, with the hook event on standard input.
  static std::unique_ptr<Client> hook(const std::filesystem::path& home, const std::string& source,
                                      const json& payload) {
    // The command goes through a shell as one string, so its quoting is exercised too. The payload
    // has no closing newline; end of input marks where it stops.
    return std::make_unique<Client>(home, "/bin/sh", QStringList{"-c", QString::fromStdString(agentHookCommand(source))},
                                    payload.dump());
  }
  // A plug-in's raw socket client that sends one envelope and keeps reading.
  static std::unique_ptr<Client> socket(const std::filesystem::path& home, const json& envelope) {
    // With -U, nc connects to a Unix domain socket and copies what comes back to its output, so
    // out() is the hub's own answer with no hook script in between.
    return std::make_unique<Client>(home, "nc", QStringList{"-U", QString::fromStdString(agentSocketPath(home).string())},
                                    envelope.dump() + "\n");
  }

  // Returns false if the process is still running at the timeout. It does not kill it; that is
  // left to kill() or the destructor.
  bool finish(int timeoutMs = 10000) {
    return test::waitUntil([this] { return process_.state() == QProcess::NotRunning; }, timeoutMs);
  }
  bool running() const { return process_.state() != QProcess::NotRunning; }
  // Reading drains the buffer: a second call returns only what arrived since the first. Call it
  // once, after finish(), to get the full output.
  std::string out() { return process_.readAllStandardOutput().toStdString(); }
  // Gives -1 for a process ended by a signal, so expecting 0 also rules out a killed or crashed
  // client.
  int exitCode() const { return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1; }
  // The agent gives up: the whole group goes.
  void kill() {
    // More than a shortcut: the process id is 0 once the process has ended, and signalling group 0
    // would hit the test's own process group.
    if (!running()) return;
    ::kill(-static_cast<pid_t>(process_.processId()), SIGKILL);
    // Reaps the child and moves the state to NotRunning, so the destructor's later call to kill()
    // returns at once.
    process_.waitForFinished();
  }

 private:
  QProcess process_;
};

// Leaves out "tool_use_id" on purpose of the callers: a test that needs one adds it, and another
// checks that the request obtains it from an earlier event.
json permission(const std::string& session, const std::string& tool, const json& input) {
  return {{"session_id", session}, {"hook_event_name", "PermissionRequest"}, {"cwd", "/work/app"},
          {"tool_name", tool},     {"tool_input", input}};
}

// Each test gets its own home, model and listening hub, all in the test process, while the clients
// are real child processes. A test starts a client, takes the held request with pending(), answers
// it or lets it lapse, and then reads what the client printed.
class ApprovalRequests : public ::testing::Test {
 protected:
  void SetUp() override {
    setNimbarEnglish(true);
    // A true result would mean failure. This one install serves every source used below, since the
    // other agents' hook commands run in the same home without an install of their own.
    ASSERT_FALSE(AgentHooks(home.path()).install("claude"));  // puts the hook script in place
    NimbarPreferences p = *model->pref;
    p.agentApprovals = true;
    model->pref = p;
    // The model is wired before the hub starts, so no event can arrive without a model to take it.
    agents.wire(*model);
    agents.startHub();
    // Clients connect as soon as they start, so a test must not begin before the socket accepts
    // them.
    ASSERT_TRUE(test::waitUntil([&] { return agents.hub().listening(); }));
  }
  // Requests still held, for instance after a failed ASSERT, are closed while the hub is still
  // running; only then does it stop.
  void TearDown() override {
    agents.closePendingRequests(*model);
    agents.stopHub();
  }

  // Waits until `count` requests are pending and returns the newest.
  std::shared_ptr<AgentPendingRequest> pending(size_t count = 1) {
    // The count must match exactly, so a request left over from an earlier case fails here as
    // well. EXPECT is used because ASSERT cannot leave a function that returns a value; callers
    // check for null themselves.
    EXPECT_TRUE(test::waitUntil([&] { return model->agentRequests->size() == count; }, 10000))
        << model->agentRequests->size() << " pending";
    // The shared pointer keeps the request readable after the model has dropped it, which tests
    // rely on when they read its sessionId after answering.
    return model->agentRequests->empty() ? nullptr : model->agentRequests->back();
  }
  AgentStatus status(const std::string& id) const { return model->agents().at(id).status; }

  // Order matters: agents takes its path from home when constructed, and destruction runs in
  // reverse, so agents goes first, then the model, and the home last.
  test::TempHome home;
  std::unique_ptr<NimbarModel> model = std::make_unique<NimbarModel>(nullptr);
  NimbarHubAgents agents{home.path()};
};

TEST_F(ApprovalRequests, TheWaitingHookPrintsTheLineOfItsAgent) {
  const json plan = {{"plan", "1. Build"}};
  const json questions = {{"questions", json::array({{{"question", "Which?"}, {"options", json::array()}}})}};
  // Three suggestions go in, but the "claude always" line expects only the one with n 1 back. It
  // is both the first and the only one with a type.
  const json suggestions = json::array({{{"type", "addRules"}, {"n", 1}}, {{"n", 2}}, {{"n", 3}}});
  const struct {
    const char* name;
    std::string source;
    json payload;
    std::function<void(NimbarModel&, const AgentPendingRequest&)> answer;
    std::string line;
  } cases[] = {
      {"claude allow", "claude", permission("c1", "Bash", {{"command", "make"}}),
       [](NimbarModel& m, const AgentPendingRequest& r) { m.allowAgent(r); }, kAllow},
      {"claude always",
       "claude",
       [&] {
         auto p = permission("c2", "Bash", {{"command", "make"}});
         p["permission_suggestions"] = suggestions;
         return p;
       }(),
       [](NimbarModel& m, const AgentPendingRequest& r) { m.allowAgent(r, true); },
       R"({"hookSpecificOutput":{"decision":{"behavior":"allow","updatedPermissions":[{"n":1,"type":"addRules"}]},)"
       R"("hookEventName":"PermissionRequest"}})"},
      {"claude deny", "claude", permission("c3", "Bash", {{"command", "make"}}),
       [](NimbarModel& m, const AgentPendingRequest& r) { m.denyAgent(r, "Not now"); },
       R"({"hookSpecificOutput":{"decision":{"behavior":"deny","message":"Not now"},"hookEventName":"PermissionRequest"}})"},
      {"claude question", "claude", permission("c4", "AskUserQuestion", questions),
       [](NimbarModel& m, const AgentPendingRequest& r) { m.answerAgent(r, {{"Which?", "Two"}}); },
       R"({"hookSpecificOutput":{"decision":{"behavior":"allow","updatedInput":{"answers":{"Which?":"Two"},)"
       R"("questions":[{"options":[],"question":"Which?"}]}},"hookEventName":"PermissionRequest"}})"},
      {"claude plan with automatic edits", "claude", permission("c5", "ExitPlanMode", plan),
       [](NimbarModel& m, const AgentPendingRequest& r) { m.approvePlan(r, true); },
       R"({"hookSpecificOutput":{"decision":{"behavior":"allow","updatedInput":{"plan":"1. Build"},)"
       R"("updatedPermissions":[{"destination":"session","mode":"acceptEdits","type":"setMode"}]},)"
       R"("hookEventName":"PermissionRequest"}})"},
      {"codex gets the behavior alone",
       "codex",
       [&] {
         // Same suggestions as the Claude case, and the answer also asks for "always" and a
         // changed command, yet the expected line is plain kAllow: neither updatedPermissions nor
         // updatedInput may reach Codex.
         auto p = permission("x1", "Bash", {{"command", "make"}});
         p["permission_suggestions"] = suggestions;
         return p;
       }(),
       [](NimbarModel& m, const AgentPendingRequest& r) { m.allowAgent(r, true, json{{"command", "ls"}}); }, kAllow},
      {"copilot", "copilot", permission("p1", "bash", {{"command", "make"}}),
       [](NimbarModel& m, const AgentPendingRequest& r) { m.allowAgent(r); }, R"({"behavior":"allow"})"},
      {"devin", "devin", permission("d1", "exec", {{"command", "make"}}),
       [](NimbarModel& m, const AgentPendingRequest& r) { m.denyAgent(r, "No"); },
       R"({"decision":"block","reason":"No"})"},
  };
  // All cases share one hub and model. Each has its own session id, and its request must be gone
  // before the next case, because pending() waits for exactly one.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto hook = Client::hook(home.path(), c.source, c.payload);
    const auto request = pending();
    ASSERT_TRUE(request);
    EXPECT_EQ(request->source, c.source);
    // Only the c4 row asks a question; the plan in c5 counts as waiting like an ordinary tool
    // call.
    EXPECT_EQ(status(request->sessionId), c.payload["tool_name"] == "AskUserQuestion" ? AgentStatus::question
                                                                                       : AgentStatus::waiting);
    c.answer(*model, *request);
    ASSERT_TRUE(hook->finish());
    EXPECT_EQ(hook->out(), c.line + "\n");
    EXPECT_EQ(hook->exitCode(), 0);
    // An answer puts the session back to work whether it allowed or denied, as the c3 and d1 rows
    // show.
    EXPECT_EQ(status(request->sessionId), AgentStatus::working);
  }
}

TEST_F(ApprovalRequests, GateAndPlugInClientsGetTheirAnswers) {
  const json dangerous = {{"command", "rm -rf ~"}};
  // These requests arise from PreToolUse, not PermissionRequest. The session name also forms the
  // call id, so "droid-hook" gives "call-droid-hook" and the sessions never share one.
  auto gatePayload = [&](const std::string& session) {
    return json{{"session_id", session}, {"hook_event_name", "PreToolUse"}, {"cwd", "/work/app"},
                {"tool_name", "Bash"},   {"tool_use_id", "call-" + session}, {"tool_input", dangerous}};
  };
  // Droid and Grok: the hook prints nothing on an allow; a raw client sees "{}".
  for (const std::string source : {"droid", "grok"}) {
    SCOPED_TRACE(source);
    auto hook = Client::hook(home.path(), source, gatePayload(source + "-hook"));
    auto request = pending();
    ASSERT_TRUE(request);
    model->allowAgent(*request);
    ASSERT_TRUE(hook->finish());
    EXPECT_EQ(hook->out(), "");
    EXPECT_EQ(hook->exitCode(), 0);
    EXPECT_EQ(status(source + "-hook"), AgentStatus::working);

    auto raw = Client::socket(home.path(), {{"v", 2}, {"source", source}, {"mode", "gate"},
                                            {"payload", gatePayload(source + "-raw")}});
    request = pending();
    ASSERT_TRUE(request);
    model->allowAgent(*request);
    ASSERT_TRUE(raw->finish());
    EXPECT_EQ(raw->out(), "{}\n");
  }

  // OpenCode asks in mode "wait", the Pi family before a dangerous call in mode "gate".
  const struct {
    const char* name;
    json envelope;
    // The complete output with its newline, unlike the table of the previous test, where the
    // comparison appends it.
    std::string line;
  } plugins[] = {
      {"opencode",
       {{"v", 2}, {"source", "opencode"}, {"mode", "wait"}, {"term", ""}, {"bundle", ""},
        {"payload", [] {
           auto p = permission("o1", "bash", {{"command", "make"}});
           p["tool_use_id"] = "per_1";
           return p;
         }()}},
       kAllow + "\n"},
      {"pi",
       {{"v", 2}, {"source", "pi"}, {"mode", "gate"}, {"pid", ::getpid()}, {"term", ""}, {"bundle", ""},
        {"payload", gatePayload("pi1")}},
       "{}\n"},
  };
  for (const auto& c : plugins) {
    SCOPED_TRACE(c.name);
    auto client = Client::socket(home.path(), c.envelope);
    const auto request = pending();
    ASSERT_TRUE(request);
    model->allowAgent(*request);
    ASSERT_TRUE(client->finish());
    EXPECT_EQ(client->out(), c.line);
    EXPECT_EQ(status(request->sessionId), AgentStatus::working);
  }
}

TEST_F(ApprovalRequests, AHookThatGivesUpTakesItsRequestAlong) {
  auto first = Client::hook(home.path(), "claude", permission("h1", "Bash", {{"command", "make"}}));
  // Waiting here before starting the second hook fixes the order of arrival, so pending(2) surely
  // returns the second request.
  pending(1);
  auto second = Client::hook(home.path(), "claude", permission("h1", "Edit", {{"file_path", "/work/app/a"}}));
  const auto last = pending(2);

  // No answer is sent: the client's death alone must remove its request, and within a second.
  first->kill();
  ASSERT_TRUE(test::waitUntil([&] { return model->agentRequests->size() == 1; }, 1000));
  EXPECT_EQ(model->agentRequests->front()->id, last->id);
  EXPECT_EQ(status("h1"), AgentStatus::waiting) << "the other request still waits";

  second->kill();
  ASSERT_TRUE(test::waitUntil([&] { return model->agentRequests->empty(); }, 1000));
  // Nobody decided, so the session shows a running tool, not the working state that follows an
  // answer.
  EXPECT_EQ(status("h1"), AgentStatus::runningTool);
}

TEST_F(ApprovalRequests, LaterHookEventsSettleTheWaitingHooks) {
  const json input = {{"command", "make"}};
  // Runs a hook that asks for nothing to its end, so a later step starts only after the hook has
  // exited.
  auto event = [&](const json& payload) {
    auto run = Client::hook(home.path(), "claude", payload);
    EXPECT_TRUE(run->finish());
    EXPECT_EQ(run->exitCode(), 0);
  };
  event({{"session_id", "t1"}, {"hook_event_name", "PreToolUse"}, {"cwd", "/work/app"}, {"tool_name", "Bash"},
         {"tool_use_id", "toolu_1"}, {"tool_input", input}});
  // The hook's exit does not prove that the model has taken the event, so the session itself is
  // awaited.
  ASSERT_TRUE(test::waitUntil([&] { return model->agents().contains("t1"); }));
  auto waiting = Client::hook(home.path(), "claude", permission("t1", "Bash", input));
  const auto request = pending();
  ASSERT_TRUE(request);
  // The permission payload carried no call id; it was matched to the PreToolUse before it, which
  // had the same session, tool and input.
  EXPECT_EQ(request->toolUseId, "toolu_1");
  event({{"session_id", "t1"}, {"hook_event_name", "PostToolUse"}, {"cwd", "/work/app"}, {"tool_name", "Bash"},
         {"tool_use_id", "toolu_1"}, {"tool_input", input}, {"tool_response", "ok"}});
  ASSERT_TRUE(waiting->finish());
  // Empty output with exit code 0 means no decision was passed on: the call had already finished,
  // so there was nothing left to allow or deny.
  EXPECT_EQ(waiting->out(), "");
  EXPECT_EQ(waiting->exitCode(), 0);
  EXPECT_TRUE(model->agentRequests->empty());

  // A Stop closes every pending connection of the session.
  auto bash = Client::hook(home.path(), "claude", permission("t1", "Bash", input));
  pending(1);
  auto edit = Client::hook(home.path(), "claude", permission("t1", "Edit", {{"file_path", "/work/app/a"}}));
  pending(2);
  event({{"session_id", "t1"}, {"hook_event_name", "Stop"}, {"cwd", "/work/app"}});
  // Both hooks must be released by the single Stop, although neither request was answered.
  for (auto* hook : {bash.get(), edit.get()}) {
    ASSERT_TRUE(hook->finish());
    EXPECT_EQ(hook->out(), "");
    EXPECT_EQ(hook->exitCode(), 0);
  }
  EXPECT_TRUE(model->agentRequests->empty());
}

TEST_F(ApprovalRequests, KeysAnswerThePlanAndSkipTheQuestion) {
  const NimbarKeyPress ctrlY{Qt::Key_Y, 16, nimbarKeyCommand};
  const NimbarKeyPress ctrlN{Qt::Key_N, 45, nimbarKeyCommand};
  auto plan = Client::hook(home.path(), "claude", permission("k1", "ExitPlanMode", {{"plan", "Ship it"}}));
  auto request = pending();
  ASSERT_TRUE(request);
  // The key handler is called directly with the request, without a window. Ctrl+Y sends the plan's
  // input back unchanged as updatedInput.
  EXPECT_TRUE(agentRequestKey(ctrlY, *request, *model, false));
  ASSERT_TRUE(plan->finish());
  EXPECT_EQ(plan->out(), R"({"hookSpecificOutput":{"decision":{"behavior":"allow","updatedInput":{"plan":"Ship it"}},)"
                         R"("hookEventName":"PermissionRequest"}})"
                         "\n");

  auto question = Client::hook(home.path(), "claude",
                               permission("k2", "AskUserQuestion", {{"questions", json::array({{{"question", "Q?"}}})}}));
  request = pending();
  ASSERT_TRUE(request);
  // On a question Ctrl+N is a deny with a fixed message, so the agent is told of the skip instead
  // of getting an empty answer.
  EXPECT_TRUE(agentRequestKey(ctrlN, *request, *model, false));
  ASSERT_TRUE(question->finish());
  EXPECT_EQ(question->out(),
            R"({"hookSpecificOutput":{"decision":{"behavior":"deny","message":"The user skipped this question."},)"
            R"("hookEventName":"PermissionRequest"}})"
            "\n");
}

}  // namespace
}  // namespace nimbar
