/*
 * Follows a permission request from the hook's connection through the model to the reply.
 * RequestHost wraps a payload, hands it to the model and returns the held connection, whose
 * answer() has three outcomes: a line is a decision, an empty string a close without data, and no
 * value a hook that still waits. The tests go from intake over the queue and the user's answers to
 * later events that end a request. Most check the queue and the session's status together, since a
 * session must go on waiting while another of its requests is pending.
 */
#include "request_host.h"

#include "agents/hub/reply_channel.h"
#include "core/defaults_store.h"
#include "core/language.h"
#include "core/preferences_storage.h"
#include "hostile_inputs.h"

#include <gtest/gtest.h>

using namespace nimbar;
using namespace nimbar::test;
using nlohmann::json;

namespace {

// Compared as exact text. The keys stand in alphabetical order because nlohmann's json sorts them,
// and the newline that ends the reply is part of it.
const std::string kAllow = R"({"hookSpecificOutput":{"decision":{"behavior":"allow"},"hookEventName":"PermissionRequest"}})"
                           "\n";
// The pair behind the bypass tests: the same tool with a command that must reach the user, and one
// that may be allowed without asking.
const json kDanger = {{"command", "rm -rf ~"}};
const json kLs = {{"command", "ls"}};

// nlohmann turns a braced list of string-led pairs into an object, so the explicit array is what
// makes questions a list with one object in it.
json question() {
  return RequestHost::permission("AskUserQuestion", {{"questions", json::array({{{"question", "Which?"}}})}});
}

// Each row stops the intake at a different step, and all must end alike: the connection closes
// with nothing written, no request is queued and the panel stays shut. A step that returned
// without closing would leave the hook waiting.
TEST(RequestIntake, EveryFailingStepClosesTheConnectionWithoutData) {
  const struct {
    const char* name;
    std::function<void(RequestHost&)> setup;
    json envelope;
  } cases[] = {
      {"payload not an object", nullptr, RequestHost::envelope("PermissionRequest")},
      {"not a permission request", nullptr,
       RequestHost::envelope({{"hook_event_name", "PreToolUse"}, {"session_id", "s1"}, {"tool_name", "Bash"}})},
      {"no session id", nullptr,
       RequestHost::envelope({{"hook_event_name", "PermissionRequest"}, {"tool_name", "Bash"}})},
      {"tool name not a text", nullptr,
       RequestHost::envelope({{"hook_event_name", "PermissionRequest"}, {"session_id", "s1"}, {"tool_name", 3}})},
      {"panel switched off", [](RequestHost& h) { h.setPref([](auto& p) { p.enabled = false; }); },
       RequestHost::envelope(RequestHost::permission("Bash", kLs))},
      {"approvals switched off", [](RequestHost& h) { h.setPref([](auto& p) { p.agentApprovals = false; }); },
       RequestHost::envelope(RequestHost::permission("Bash", kLs))},
      {"a session the model does not hold",
       [](RequestHost& h) { h.model.agentServices.backgroundRuns = {"s1"}; },
       RequestHost::envelope(RequestHost::permission("Bash", kLs))},
      {"a session of the companion app", nullptr,
       RequestHost::envelope([] {
         auto p = RequestHost::permission("Bash", kLs);
         // The folder is the one thing that sets this request apart from the ordinary Bash call.
         p["cwd"] = "/tmp/zarn-calendar-agent-notes";
         return p;
       }())},
      {"terminal-prompt source", nullptr, RequestHost::envelope(RequestHost::permission("Bash", kLs), "gemini")},
      {"unknown source", nullptr, RequestHost::envelope(RequestHost::permission("Bash", kLs), "someone")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RequestHost h;
    // The event's own alert shows elsewhere, so only a taken request could
    // pop the panel up.
    h.model.agentIntake.alertsOnNimbar = [](const AgentSession&) { return false; };
    // Runs before the request arrives, as the intake must find the changed preferences or services
    // in place. Rows without a set-up pass nullptr, which makes an empty function.
    if (c.setup) c.setup(h);
    HeldConnection connection;
    h.model.receiveAgentRequest(c.envelope, connection.channel);
    EXPECT_EQ(connection.answer(), "");
    EXPECT_TRUE(h.model.agentRequests->empty());
    EXPECT_FALSE(*h.model.open);
  }

  // The event itself still reaches the session with approvals off.
  RequestHost h;
  // Switching approvals off stops the request, not the event: the hook gets no decision, but the
  // session is still created and shown as waiting.
  h.setPref([](auto& p) { p.agentApprovals = false; });
  EXPECT_EQ(h.ask(RequestHost::permission("Bash", kLs)).answer(), "");
  ASSERT_TRUE(h.session());
  EXPECT_EQ(h.session()->status, AgentStatus::waiting);
}

// The defaults file under another program's lease when the panel starts:
// until the user's preferences are read, a gated dangerous call is held,
// never answered with nothing (which would let it through); once they are,
// it is taken as they say, within the store's retry of the file.
TEST(RequestIntake, AGatedCallWaitsForTheStoredPreferences) {
  for (const bool approvals : {true, false}) {
    SCOPED_TRACE(approvals ? "approvals on" : "approvals off");
    // A plain ModelHost, because the model must not be made until the file is leased and the
    // shared store is set anew.
    ModelHost host;
    const auto file = DefaultsStore::shared().path();
    NimbarPreferences mine;
    mine.agentApprovals = approvals;
    // Saved and flushed before the lease is taken, since afterwards the file belongs to the other
    // holder.
    ASSERT_TRUE(saveNimbarPreferences(DefaultsStore::shared(), mine));
    ASSERT_TRUE(DefaultsStore::shared().flush());
    FileLease lease(file);
    ASSERT_TRUE(lease.held());
    // Sets the shared store anew on the same path while the lease is held, so the model made next
    // starts without the saved preferences.
    DefaultsStore::setShared(file);
    NimbarModel& model = host.make();
    HeldConnection connection;
    model.receiveAgentRequest(RequestHost::envelope(RequestHost::permission("Bash", kDanger), "droid", "gate"),
                              connection.channel);
    // Closing early would count as no objection for a gated call, so the channel must stay open
    // although nothing is queued yet.
    EXPECT_TRUE(connection.channel->isOpen()) << "answered before the preferences were known";
    EXPECT_TRUE(model.agentRequests->empty());

    // Nothing tells the model that the file is free. The store has to find out by its own retry,
    // so the outcome is waited for and not checked at once.
    lease.release();
    if (approvals) {
      ASSERT_TRUE(waitUntil([&] { return model.agentRequests->size() == 1; })) << "the panel holds it for the user";
      EXPECT_TRUE(connection.channel->isOpen());
      EXPECT_EQ(model.agentRequests->front()->input, kDanger) << "the call it shows is the one the agent sent";
    } else {
      EXPECT_EQ(connection.answer(), "") << "approvals off: the agent asks in its own terminal";
    }
  }
}

TEST(RequestIntake, QueuesTheRequestWithTheNewestMatchingToolUse) {
  RequestHost h;
  // t1 and t2 have the same tool and input, and t3 is newer but runs another command. The request
  // for ls must take t2: the tool and the input have to match first, and then the newest wins.
  h.event("PreToolUse", {{"tool_name", "Bash"}, {"tool_input", kLs}, {"tool_use_id", "t1"}});
  h.event("PreToolUse", {{"tool_name", "Bash"}, {"tool_input", kLs}, {"tool_use_id", "t2"}});
  h.event("PreToolUse", {{"tool_name", "Bash"}, {"tool_input", kDanger}, {"tool_use_id", "t3"}});
  // Puts the request 5 seconds after the tool uses, so its creation time can be told from theirs.
  h.host.clock.advance(5);
  h.trace.clear();

  auto payload = RequestHost::permission("Bash", kLs);
  payload["permission_suggestions"] = json::array({{{"type", "addRules"}}, {{"type", "setMode"}}});
  auto& connection = h.ask(payload, "codex");
  // No tool use was reported for Edit, so this request is queued without a tool use id and does
  // not borrow one from Bash.
  h.ask(RequestHost::permission("Edit", {{"file_path", "/a"}}));

  ASSERT_EQ(h.model.agentRequests->size(), 2u);
  const auto& request = *h.request(0);
  EXPECT_EQ(request.sessionId, "s1");
  EXPECT_EQ(request.source, "codex");
  EXPECT_EQ(request.tool, "Bash");
  EXPECT_EQ(request.input, kLs);
  EXPECT_EQ(request.toolUseId, "t2");
  EXPECT_EQ(request.suggestions.size(), 2u);
  EXPECT_FALSE(request.terminal);
  // The length of a UUID written without braces: 32 hex digits and 4 hyphens.
  EXPECT_EQ(request.id.size(), 36u);
  EXPECT_NE(request.id, h.request(1)->id);
  const double createdMs = std::chrono::duration<double, std::milli>(request.created.time_since_epoch()).count();
  EXPECT_NEAR(createdMs, h.host.clock.nowMs(), 1);
  EXPECT_EQ(h.request(1)->toolUseId, std::nullopt);
  EXPECT_TRUE(*h.model.open && h.model.agentAutoOpened) << "the pop-up stays while requests wait";
  EXPECT_EQ(connection.answer(100), std::nullopt) << "the hook keeps waiting";

  // Suggestions that are not all objects are dropped.
  payload["permission_suggestions"] = json::array({{{"type", "addRules"}}, "text"});
  h.ask(payload);
  // One wrong entry costs the whole list; the well-formed addRules object beside it is not kept.
  EXPECT_TRUE(h.request(2)->suggestions.empty());
}

// The request keeps the very tree the hook sent, whatever the source's
// events are made common from: a large input is never copied on its way in.
TEST(RequestIntake, KeepsTheInputTreeItIsHanded) {
  const json input = {{"command", "ls"}, {"nested", json::array({json::object(), json::object()})}};
  for (const std::string source : {"claude", "codex", "opencode", "kimi", "vibe", "codewhale", "pi"}) {
    RequestHost h;
    HeldConnection connection;
    json envelope = RequestHost::envelope(RequestHost::permission("Bash", input), source);
    // The address of the object inside the json value. Moving a json value passes this pointer on,
    // while a copy allocates a new object, so an equal address at the end proves that no step
    // copied the input.
    const auto* sent = envelope["payload"]["tool_input"].get_ptr<const json::object_t*>();
    // The move matters: handing over the envelope as an lvalue could itself copy the tree and fail
    // the test for the wrong reason.
    h.model.receiveAgentRequest(std::move(envelope), connection.channel);
    ASSERT_EQ(h.model.agentRequests->size(), 1u) << source;
    EXPECT_EQ(h.request()->input, input) << source;
    EXPECT_EQ(h.request()->input.get_ptr<const json::object_t*>(), sent) << source << ": the input was copied";
  }
}

TEST(RequestIntake, BypassAnswersHarmlessPermissionsAtOnceAndCountsThem) {
  RequestHost h;
  h.model.agentBypassed = std::set<std::string>{"s1"};
  EXPECT_EQ(h.ask(RequestHost::permission("Bash", kLs)).answer(), kAllow);
  EXPECT_EQ(h.session()->status, AgentStatus::working) << "the agent runs on";
  // The allowed call is the same, but this source gets its decision without the hookSpecificOutput
  // wrapper, so even an automatic answer has to follow the source's format.
  EXPECT_EQ(h.ask(RequestHost::permission("Bash", kLs), "copilot").answer(), "{\"behavior\":\"allow\"}\n");
  auto& danger = h.ask(RequestHost::permission("Bash", kDanger));
  auto& asked = h.ask(question());
  EXPECT_EQ(h.model.agentRequests->size(), 2u) << "a dangerous call and a question reach the user";
  // Answered at once like the first two, but it must not set the session back to working while the
  // dangerous call and the question are pending.
  h.ask(RequestHost::permission("Bash", kLs));
  EXPECT_TRUE(agentNeedsYou(h.session()->status)) << "the pending requests still wait";
  EXPECT_EQ(danger.answer(100), std::nullopt);
  EXPECT_EQ(asked.answer(100), std::nullopt);
  // Three harmless Bash calls were allowed, one of them from the second source. The dangerous one
  // is Bash as well and would make it 4 if pending calls were counted; the question adds no entry.
  const auto& tally = h.model.agentServices.approvals["s1"];
  ASSERT_EQ(tally.size(), 1u);
  EXPECT_EQ(tally.at("Bash").count, 3);

  h.model.forgetAgent("s1");
  EXPECT_FALSE(h.model.agentServices.approvals.contains("s1"));
}

TEST(RequestQueue, HangUpDropsTheRequestAndTheLastOneEndsTheWait) {
  RequestHost h;
  auto& first = h.ask(RequestHost::permission("Bash", kLs));
  h.ask(RequestHost::permission("Edit", {{"file_path", "/a"}}));
  const std::string second = h.request(1)->id;
  // Opens the panel on the agents tab and resets the counter, so the size change checked below
  // comes from the dropped request.
  h.model.open = true;
  h.model.tab = nimbarAgentsTab;
  h.host.sizeChanges = 0;

  // The model learns of a hang-up through the channel and not within this call, hence the wait
  // before the queue is read.
  first.hangUp();
  ASSERT_TRUE(waitUntil([&] { return h.model.agentRequests->size() == 1; }));
  EXPECT_EQ(h.request(0)->id, second);
  EXPECT_EQ(h.session()->status, AgentStatus::waiting) << "another request still waits";
  EXPECT_GE(h.host.sizeChanges, 1);

  // The list of held connections does not shrink with the queue, so the second request's
  // connection is still at index 1 although the request has moved to 0.
  h.held[1]->hangUp();
  ASSERT_TRUE(waitUntil([&] { return h.model.agentRequests->empty(); }));
  // A hang-up is no decision: the session goes to runningTool here, where an answer would set it
  // to working.
  EXPECT_EQ(h.session()->status, AgentStatus::runningTool);
}

TEST(RequestQueue, RemovalAndReleaseCloseWithoutAnAnswer) {
  RequestHost h;
  auto& first = h.ask(RequestHost::permission("Bash", kLs));
  auto& second = h.ask(RequestHost::permission("Edit", {{"file_path", "/a"}}));
  auto& other = h.ask(RequestHost::permission("Edit", {{"file_path", "/b"}}, "s2"));
  // Copied up front, because positions in the queue shift as soon as the first request is
  // released.
  const auto ids = std::vector{h.request(0)->id, h.request(1)->id};

  h.trace.clear();
  // An unknown id must change nothing: the three requests stay and nothing is traced.
  h.model.removeAgentRequest("no such id");
  EXPECT_EQ(h.model.agentRequests->size(), 3u);
  EXPECT_TRUE(h.trace.empty());

  // An empty list releases nothing. The next call names one request, and two are left after both,
  // so this one did not take the whole session's requests with it.
  h.model.releaseAnsweredAgentRequests({}, "s1");
  h.model.releaseAnsweredAgentRequests({ids[0]}, "s1");
  EXPECT_EQ(first.answer(), "");
  EXPECT_EQ(h.model.agentRequests->size(), 2u);
  EXPECT_EQ(h.session()->status, AgentStatus::waiting);
  // With its last request released, s1 goes back to working. The request of s2 is untouched, as
  // the release is bound to the session it names.
  h.model.releaseAnsweredAgentRequests({ids[1]}, "s1");
  EXPECT_EQ(second.answer(), "");
  EXPECT_EQ(h.session()->status, AgentStatus::working);
  EXPECT_EQ(other.answer(100), std::nullopt);
  EXPECT_EQ(h.session("s2")->status, AgentStatus::waiting);

  h.model.handOffAllAgentRequests();
  EXPECT_EQ(other.answer(), "");
  EXPECT_TRUE(h.model.agentRequests->empty());
  EXPECT_EQ(h.session("s2")->status, AgentStatus::waiting) << "handing off leaves the status to the agent";
}

TEST(RequestAnswers, EachOperationWritesItsLineAndEndsTheWait) {
  // The slash is there to test escaping: the expected reply writes it as a backslash and a slash,
  // so the text differs from what nlohmann's own dump would give.
  const json plan = {{"plan", "1. a/b"}};
  // Three entries, of which "allow always" may send back the first alone; sending all would grant
  // more than that one rule.
  const json suggestions = json::array({{{"type", "addRules"}, {"n", 1}}, {{"n", 2}}, {{"n", 3}}});
  // The rows also fix what is left out. Allowing always without suggestions gives the plain allow,
  // an empty note drops the message key, and a codex plan gets neither its input nor the edit mode
  // back. A row without a line is the hand-off, which closes the connection without a decision.
  const struct {
    const char* name;
    json payload;
    std::string source;
    std::function<void(NimbarModel&, const AgentPendingRequest&)> answer;
    std::optional<std::string> line;
  } cases[] = {
      {"allow", RequestHost::permission("Bash", kLs), "claude",
       [](NimbarModel& m, const AgentPendingRequest& r) { m.allowAgent(r); }, kAllow},
      {"allow always sends the first suggestion only",
       [&] {
         auto p = RequestHost::permission("Bash", kLs);
         p["permission_suggestions"] = suggestions;
         return p;
       }(),
       "claude", [](NimbarModel& m, const AgentPendingRequest& r) { m.allowAgent(r, true); },
       R"({"hookSpecificOutput":{"decision":{"behavior":"allow","updatedPermissions":[{"n":1,"type":"addRules"}]},)"
       R"("hookEventName":"PermissionRequest"}})"
       "\n"},
      {"allow always without suggestions", RequestHost::permission("Bash", kLs), "claude",
       [](NimbarModel& m, const AgentPendingRequest& r) { m.allowAgent(r, true); }, kAllow},
      {"allow a plan sends its input back", RequestHost::permission("ExitPlanMode", plan), "claude",
       [](NimbarModel& m, const AgentPendingRequest& r) { m.allowAgent(r); },
       R"({"hookSpecificOutput":{"decision":{"behavior":"allow","updatedInput":{"plan":"1. a\/b"}},)"
       R"("hookEventName":"PermissionRequest"}})"
       "\n"},
      {"allow with edited input", RequestHost::permission("Bash", kLs), "claude",
       [](NimbarModel& m, const AgentPendingRequest& r) { m.allowAgent(r, false, json{{"command", "pwd"}}); },
       R"({"hookSpecificOutput":{"decision":{"behavior":"allow","updatedInput":{"command":"pwd"}},)"
       R"("hookEventName":"PermissionRequest"}})"
       "\n"},
      {"deny", RequestHost::permission("Bash", kLs), "claude",
       [](NimbarModel& m, const AgentPendingRequest& r) { m.denyAgent(r); },
       R"({"hookSpecificOutput":{"decision":{"behavior":"deny","message":"The user declined this in Zarn Nimbar."},)"
       R"("hookEventName":"PermissionRequest"}})"
       "\n"},
      {"deny in Chinese", RequestHost::permission("Bash", kLs), "claude",
       [](NimbarModel& m, const AgentPendingRequest& r) {
         // The language is global, so it is set back at once; otherwise the rows after this one
         // would get the Chinese text.
         setNimbarEnglish(false);
         m.denyAgent(r);
         setNimbarEnglish(true);
       },
       R"({"hookSpecificOutput":{"decision":{"behavior":"deny","message":"用户在 Zarn Nimbar 上拒绝了这次操作。"},)"
       R"("hookEventName":"PermissionRequest"}})"
       "\n"},
      {"deny with an empty note", RequestHost::permission("Bash", kLs), "claude",
       [](NimbarModel& m, const AgentPendingRequest& r) { m.denyAgent(r, ""); },
       R"({"hookSpecificOutput":{"decision":{"behavior":"deny"},"hookEventName":"PermissionRequest"}})"
       "\n"},
      {"deny a gate source", RequestHost::permission("Bash", kDanger), "grok",
       [](NimbarModel& m, const AgentPendingRequest& r) { m.denyAgent(r, "No"); },
       "{\"decision\":\"deny\",\"reason\":\"No\"}\n"},
      {"answer questions", question(), "claude",
       [](NimbarModel& m, const AgentPendingRequest& r) { m.answerAgent(r, {{"Which?", "B"}}); },
       R"({"hookSpecificOutput":{"decision":{"behavior":"allow","updatedInput":{"answers":{"Which?":"B"},)"
       R"("questions":[{"question":"Which?"}]}},"hookEventName":"PermissionRequest"}})"
       "\n"},
      {"plan with automatic edits", RequestHost::permission("ExitPlanMode", plan), "claude",
       [](NimbarModel& m, const AgentPendingRequest& r) { m.approvePlan(r, true); },
       R"({"hookSpecificOutput":{"decision":{"behavior":"allow","updatedInput":{"plan":"1. a\/b"},)"
       R"("updatedPermissions":[{"destination":"session","mode":"acceptEdits","type":"setMode"}]},)"
       R"("hookEventName":"PermissionRequest"}})"
       "\n"},
      {"plan for codex", RequestHost::permission("ExitPlanMode", plan), "codex",
       [](NimbarModel& m, const AgentPendingRequest& r) { m.approvePlan(r, true); }, kAllow},
      {"hand-off", RequestHost::permission("Bash", kLs), "claude",
       [](NimbarModel& m, const AgentPendingRequest& r) { m.handOffAgent(r); }, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RequestHost h;
    auto& connection = h.ask(c.payload, c.source);
    // Seven seconds between arrival and answer, so the session's updated time can match only if
    // the answer renewed it.
    h.host.clock.advance(7);
    // Kept in a variable, because answering takes the request out of the model's queue while the
    // reference passed to the answer is still in use.
    const auto request = h.request();
    ASSERT_TRUE(request);
    ASSERT_TRUE(*h.model.open && h.model.agentAutoOpened);
    h.trace.clear();
    c.answer(h.model, *request);
    EXPECT_EQ(connection.answer(), c.line.value_or(""));
    EXPECT_TRUE(h.model.agentRequests->empty());
    EXPECT_TRUE(h.trace.empty());
    // A hand-off leaves the pop-up open and the session waiting, since the agent still needs the
    // user; a real answer closes the one and ends the other.
    EXPECT_EQ(*h.model.open, !c.line) << "the pop-up closes once nothing waits";
    const AgentSession& session = *h.session();
    EXPECT_EQ(session.status, c.line ? AgentStatus::working : AgentStatus::waiting);
    if (c.line) {
      EXPECT_EQ(session.updated, h.host.clock.nowMs() / 1000.0);
    }
  }
}

TEST(RequestAnswers, AnsweringAHookThatHungUpStillEndsTheWait) {
  RequestHost h;
  auto& connection = h.ask(RequestHost::permission("Bash", kLs));
  const auto request = h.request();
  h.model.open = true;
  h.model.tab = nimbarAgentsTab;
  h.host.sizeChanges = 0;
  // Without the handler the channel closes but the model is not told, so the request is still
  // queued when the user answers it.
  request->channel->onHangup = nullptr;  // the hang-up has not reached the model yet
  connection.hangUp();
  ASSERT_TRUE(waitUntil([&] { return !request->channel->isOpen(); }));
  // The reply can no longer be delivered. The request must still go and the session move on, or
  // the card would stay for a hook that is gone.
  h.model.allowAgent(*request);
  EXPECT_TRUE(h.model.agentRequests->empty());
  EXPECT_EQ(h.session()->status, AgentStatus::working);
  EXPECT_GE(h.host.sizeChanges, 1);
}

TEST(RequestAnswers, BypassAllowsTheSessionsHarmlessRequestsAndThoseOfBypassedSessions) {
  RequestHost h;
  auto& bash = h.ask(RequestHost::permission("Bash", kLs));
  auto& edit = h.ask(RequestHost::permission("Edit", {{"file_path", "/work/app/a.c"}}));
  auto& otherBypassed = h.ask(RequestHost::permission("Edit", {{"file_path", "/work/app/b.c"}}, "s2"));
  auto& notBypassed = h.ask(RequestHost::permission("Edit", {{"file_path", "/work/app/c.c"}}, "s3"));
  auto& asked = h.ask(question());
  auto& danger = h.ask(RequestHost::permission("Bash", kDanger));
  // Marked as bypassed only after its request was queued, so that request is still pending and
  // shows whether the bypass below picks it up.
  h.model.agentBypassed = std::set<std::string>{"s2"};

  // Started from one Bash request of s1, this allows the harmless requests of s1 and of the
  // already bypassed s2. Three stay for the user: the one of s3, the question and the dangerous
  // command.
  h.model.bypassAgent(*h.request(0));
  EXPECT_EQ(bash.answer(), kAllow);
  EXPECT_EQ(edit.answer(), kAllow);
  EXPECT_EQ(otherBypassed.answer(), kAllow);
  EXPECT_EQ(notBypassed.answer(100), std::nullopt);
  EXPECT_EQ(asked.answer(100), std::nullopt);
  EXPECT_EQ(danger.answer(100), std::nullopt);
  EXPECT_EQ(h.model.agentRequests->size(), 3u);
  EXPECT_EQ(*h.model.agentBypassed, (std::set<std::string>{"s1", "s2"}));
  // Each request allowed by the bypass is counted under its own session and tool, so the Edit of
  // s2 does not add to the one of s1.
  auto& approvals = h.model.agentServices.approvals;
  EXPECT_EQ(approvals["s1"]["Bash"].count, 1);
  EXPECT_EQ(approvals["s1"]["Edit"].count, 1);
  EXPECT_EQ(approvals["s2"]["Edit"].count, 1);
  EXPECT_FALSE(approvals["s1"].contains("AskUserQuestion"));
}

TEST(RequestSettlement, LaterHookEventsCloseTheRequestsTheyEnd) {
  RequestHost h;
  // Reported first so that the Bash request takes over t1, the id by which the later event finds
  // it.
  h.event("PreToolUse", {{"tool_name", "Bash"}, {"tool_input", kLs}, {"tool_use_id", "t1"}});
  auto& call = h.ask(RequestHost::permission("Bash", kLs));
  auto& edit = h.ask(RequestHost::permission("Edit", {{"file_path", "/a"}}));
  auto& asked = h.ask(question());
  auto& other = h.ask(RequestHost::permission("Bash", kLs, "s2"));
  ASSERT_EQ(h.request(0)->toolUseId, "t1");

  // The input differs from the request's on purpose: the shared tool use id alone must be enough
  // to close it. The other three requests stay.
  h.event("PostToolUse", {{"tool_name", "Bash"}, {"tool_use_id", "t1"}, {"tool_input", {{"command", "other"}}}});
  EXPECT_EQ(call.answer(), "");
  EXPECT_EQ(h.model.agentRequests->size(), 3u);

  // Stop ends the whole turn, so all that s1 still has pending is closed, the question included.
  // The request of s2 holds the same command as the first one and must stay, because events settle
  // requests of their own session.
  h.event("Stop");
  EXPECT_EQ(edit.answer(), "");
  EXPECT_EQ(asked.answer(), "");
  EXPECT_EQ(other.answer(100), std::nullopt);
  ASSERT_EQ(h.model.agentRequests->size(), 1u);
  EXPECT_EQ(h.request()->sessionId, "s2");
}

}  // namespace
