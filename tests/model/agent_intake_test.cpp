/*
 * Feeds hook envelopes to the model and checks the session table, the reactions to each event and
 * the state message sent onwards. IntakeHost replaces the model's outside calls with ones that log
 * into trace and seen, and runs queued work inline, so most effects can be read as soon as receive
 * returns. Delayed work, such as the escalation of a blocking tool, the release of memory and the
 * state push, comes when a test advances the clock. The state push tests read what the host has
 * sent instead of the trace.
 */
#include "model_host.h"

#include "agents/hub/agent_prune.h"
#include "core/memory_release.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <filesystem>

using namespace nimbar;
using namespace nimbar::test;
using nlohmann::json;

namespace {

// Fills in a session and folder only where the payload has none, so a test can pass a malformed
// session_id and have it arrive as given. Keys that belong beside the payload, such as source or
// host, go in extra.
json envelope(const std::string& event, json payload = json::object(), json extra = json::object()) {
  payload["hook_event_name"] = event;
  if (!payload.contains("session_id")) payload["session_id"] = "s1";
  if (!payload.contains("cwd")) payload["cwd"] = "/nowhere/app";
  extra["payload"] = std::move(payload);
  return extra;
}

struct PendingRequest : AgentPendingRequest {};

// A model whose seams in other subsystems write what they were called with
// into `trace`, each entry with what the model showed at that moment in
// `seen`: the model's own reactions (title lookup, pop-up, spans, escalation,
// collapse, trust check) are read from their effects there. The queues run
// their work at once, except the title queue, which keeps it.
struct IntakeHost {
  // Must stay declared before model: members are initialised in declaration order, and model is
  // bound to what host.make() returns.
  ModelHost host;
  NimbarModel& model;
  std::vector<std::string> trace;
  // Grows with trace, but tests clear the two separately, so entries cannot be paired by index.
  std::vector<std::string> seen;
  std::vector<std::function<void()>> titleJobs;

  IntakeHost() : model(host.make()) {
    // The hooks set here capture this, so an IntakeHost must stay where it was built.
    auto& hooks = model.agentIntake;
    hooks.services.titleQueue = [this](std::function<void()> job) {
      note("title lookup");
      titleJobs.push_back(std::move(job));
    };
    hooks.services.toMain = [](std::function<void()> job) { job(); };
    hooks.services.frontQueue = [](std::function<void()> job) { job(); };
    hooks.services.globalQueue = [](const std::string&, std::function<void()> job) { job(); };
    // Answers no, and the trust test relies on being asked again after that answer.
    hooks.services.codexTrusted = [this] {
      note("trust check");
      return false;
    };
    host.traceAlerts(model, [this](const std::string& alert) { note(alert); });
    hooks.noteTerminalApprovalEvent = [this](const std::string& source, const std::string& e, const json&,
                                             const std::string&) { note("terminal " + source + " " + e); };
    hooks.forgetAgent = [this](const std::string& id) { note("forget " + id); };
  }

  // What a reaction leaves behind: the panel open, the session's wait
  // recorded (the after-event reactions ran).
  void note(const std::string& entry) {
    trace.push_back(entry);
    std::string state = *model.open ? "open" : "closed";
    // Looks at s1 only, whichever session the entry is about.
    if (model.agentServices.waitingSince.contains("s1")) state += " waiting since";
    seen.push_back(entry + ": " + state);
  }
  void receive(const json& env) { model.receiveAgentEvent(env); }
  bool has(const std::string& entry) const { return std::find(trace.begin(), trace.end(), entry) != trace.end(); }
  int count(const std::string& entry) const { return int(std::count(trace.begin(), trace.end(), entry)); }
  // Null when the session is gone. The pointer leads into the model's table, so look it up again
  // after each event that may remove sessions.
  const AgentSession* session(const std::string& id = "s1") const {
    const auto it = model.agents().find(id);
    return it == model.agents().end() ? nullptr : &it->second;
  }
  // Changes a copy and assigns it back whole, so the model gets one new value however many fields
  // are touched.
  void setPref(const std::function<void(NimbarPreferences&)>& change) {
    NimbarPreferences p = *model.pref;
    change(p);
    model.pref = p;
  }
};

}  // namespace

TEST(AgentIntake, RunsTheReactionsInOrder) {
  IntakeHost h;
  h.receive(envelope("PermissionRequest", {{"tool_name", "Bash"}, {"tool_input", {{"command", "make"}}},
                                           {"transcript_path", "/nowhere/s1.jsonl"}}));
  ASSERT_TRUE(h.session());
  EXPECT_EQ(h.session()->status, AgentStatus::waiting);
  // Title, sound, pop-up, push, after-event reactions, terminal watch.
  const std::vector<std::string> expected = {
      "title lookup: closed", "sound approval: closed", "push Needs approval: Bash make: open",
      "terminal claude PermissionRequest: open waiting since"};
  // The state after each name shows steps that log nothing: the sound still sees a closed panel
  // and the push an open one, so the pop-up came between them, and the wait was recorded between
  // the push and the terminal watch.
  EXPECT_EQ(h.seen, expected);
  EXPECT_EQ(h.titleJobs.size(), 1u);
  EXPECT_TRUE(h.model.agentAutoOpened);
  EXPECT_TRUE(*h.model.open) << "the closing check keeps a pop-up whose session still waits";
  const double waitingSince = h.model.agentServices.waitingSince.at("s1");

  h.trace.clear();
  // Moves the clock so that a wait time written anew would differ from the one saved above.
  h.host.clock.advance(5);
  h.receive(envelope("PermissionRequest", {{"tool_name", "Bash"}}));
  EXPECT_FALSE(h.has("sound approval")) << "only the step into waiting alerts";
  EXPECT_EQ(h.model.agentServices.waitingSince.at("s1"), waitingSince) << "the reactions saw the session known";

  h.trace.clear();
  h.receive(envelope("Notification", {{"notification_type", "elicitation_dialog"}}));
  EXPECT_FALSE(h.has("push Has a question for you")) << "waiting to question is no new alert";

  // The session goes on working: the pop-up closes after the other reactions.
  h.seen.clear();
  h.receive(envelope("PostToolUse", {{"tool_name", "Bash"}}));
  // The last entry still saw the panel open while the model now shows it closed, which places the
  // closing after the terminal watch.
  EXPECT_EQ(h.seen.back(), "terminal claude PostToolUse: open waiting since");
  EXPECT_FALSE(*h.model.open);
  EXPECT_FALSE(h.model.agentAutoOpened);
}

TEST(AgentIntake, QuestionAlertAndItsConditions) {
  const struct {
    const char* name;
    std::function<void(IntakeHost&)> setup;
    bool alerts;
  } cases[] = {
      {"plain", [](IntakeHost&) {}, true},
      {"panel switched off", [](IntakeHost& h) { h.setPref([](auto& p) { p.enabled = false; }); }, false},
      {"hidden by a folder rule", [](IntakeHost& h) { h.setPref([](auto& p) { p.agentHiddenDirs = "nowhere"; }); }, false},
      {"companion app in front", [](IntakeHost& h) { h.model.agentIntake.alertsOnNimbar = [](const AgentSession&) { return false; }; },
       false},
      {"archived session comes back", [](IntakeHost& h) { h.model.agentArchived = std::map<std::string, double>{{"s1", 1.0}}; },
       true},
  };
  for (const auto& c : cases) {
    IntakeHost h;
    c.setup(h);
    h.receive(envelope("PreToolUse", {{"tool_name", "AskUserQuestion"}}));
    EXPECT_EQ(h.has("sound question"), c.alerts) << c.name;
    EXPECT_EQ(h.has("push Has a question for you"), c.alerts) << c.name;
    EXPECT_EQ(*h.model.open, c.alerts) << c.name << ": the pop-up goes with the alert";
    // Only the last row starts with s1 archived, and there the event has to take the mark off; in
    // the other rows it must not appear.
    EXPECT_FALSE(h.model.agentArchived->contains("s1")) << c.name;
    // Two seconds is longer than the 1.2 s after which a blocking tool has come back as a
    // Notification in RecentToolUsesAndEscalation.
    h.host.clock.advance(2);
    EXPECT_FALSE(h.has("terminal claude Notification")) << c.name << ": a question is never escalated";
  }
}

TEST(AgentIntake, QuietAndBackgroundRunsLeaveNoTrace) {
  IntakeHost h;
  h.model.agentServices.quietRuns = {"q1"};
  // The quiet run q1 is recognised in two ways: here by the end of its folder name, in the next
  // envelope by the tag beside the payload, with an ordinary folder.
  h.receive(envelope("PreToolUse", {{"cwd", "/tmp/zarn-calendar-agent-q1"}, {"tool_use_id", "t"}}));
  h.receive(envelope("PreToolUse", {{"tool_use_id", "t"}}, {{"fenwa", "zarn-calendar-agent-q1"}}));
  EXPECT_TRUE(h.model.agents().empty());
  EXPECT_TRUE(h.trace.empty());
  EXPECT_TRUE(h.model.agentServices.recentToolUses.empty());

  // A folder the app leaves alone makes no session, and no record of its calls.
  h.receive(envelope("PreToolUse", {{"session_id", "root"}, {"cwd", "/"}, {"tool_use_id", "t"},
                                    {"tool_input", {{"content", std::string(1 << 16, 'x')}}}}));
  EXPECT_FALSE(h.session("root"));
  // Recorded inputs would hold memory for a session that does not exist; this one carries 64 KiB
  // of content.
  EXPECT_TRUE(h.model.agentServices.recentToolUses.empty());

  h.receive(envelope("UserPromptSubmit", {{"session_id", "bg"}, {"prompt", "hi"}}, {{"source", "codex"}}));
  ASSERT_TRUE(h.session("bg"));
  // The session existed as an ordinary one until this prompt; its text marks the run as background
  // and removes the session already made.
  h.receive(envelope("UserPromptSubmit", {{"session_id", "bg"}, {"prompt", "## Memory Writing Agent: x"}}, {{"source", "codex"}}));
  EXPECT_FALSE(h.session("bg"));
  h.receive(envelope("UserPromptSubmit", {{"session_id", "bg"}, {"prompt", "later"}}, {{"source", "codex"}}));
  EXPECT_FALSE(h.session("bg")) << "later events of a background run are dropped";
  // Listed once, although another event of the same run came after it was marked.
  EXPECT_EQ(h.model.agentServices.backgroundRuns, std::vector<std::string>{"bg"});
}

TEST(AgentIntake, RecentToolUsesAndEscalation) {
  IntakeHost h;
  for (int i = 0; i < 9; ++i) {
    h.receive(envelope("PreToolUse", {{"tool_name", "Read"}, {"tool_use_id", "t" + std::to_string(i)}, {"tool_input", {{"n", i}}}}));
  }
  const auto& uses = h.model.agentServices.recentToolUses.at("s1");
  // Nine calls, t0 to t8, against a limit of eight: t0 is dropped, leaving t1 at the front and t8
  // at the back.
  ASSERT_EQ(uses.size(), 8u);
  EXPECT_EQ(uses.front().id, "t1") << "the ninth drops the oldest";
  EXPECT_EQ(uses.back().input, json({{"n", 8}}));

  // The agent_id is what makes this a sub-agent's call; the same tool without it is escalated
  // further down.
  h.receive(envelope("PreToolUse", {{"tool_name", "ExitPlanMode"}, {"tool_use_id", "sub"}, {"agent_id", "a1"}}));
  EXPECT_EQ(h.model.agentServices.recentToolUses.at("s1").back().id, "t8") << "sub-agent calls are not recorded";
  h.host.clock.advance(2);
  EXPECT_FALSE(h.has("terminal claude Notification")) << "nor escalated";

  // A blocking tool comes back a moment later as the agent's own prompt.
  h.receive(envelope("PreToolUse", {{"tool_name", "ExitPlanMode"}, {"tool_use_id", "plan"}}));
  // On arrival the tool merely runs. The step into waiting comes from the delayed Notification,
  // not from this event.
  EXPECT_EQ(h.session()->status, AgentStatus::runningTool);
  h.host.clock.advance(1.2);
  EXPECT_EQ(h.count("terminal claude Notification"), 1);
  EXPECT_EQ(h.session()->status, AgentStatus::waiting) << "a permission prompt, not a question";
  EXPECT_TRUE(h.has("sound approval"));

  h.receive(envelope("SessionEnd"));
  EXPECT_FALSE(h.model.agentServices.recentToolUses.contains("s1"));
}

// A flood of new sessions that all work keeps the table at its bound: the
// least recently updated go, busy or not, but never one waiting for the user.
TEST(AgentIntake, NewBusySessionsKeepTheTableBounded) {
  IntakeHost h;
  // Made first and never updated, so it is the oldest entry and would be the first to go if
  // waiting did not protect it.
  h.receive(envelope("Notification", {{"session_id", "asks"}, {"notification_type", "permission_prompt"}}));
  ASSERT_TRUE(h.session("asks"));
  ASSERT_TRUE(agentNeedsYou(h.session("asks")->status));
  const size_t flood = agentSessionLimit + 50;
  for (size_t i = 0; i < flood; ++i) {
    // Gives each session its own update time; with equal times, which one is least recent would be
    // undecided.
    h.host.clock.advance(0.01);
    h.receive(envelope("PostToolUse", {{"session_id", "busy" + std::to_string(i)}, {"tool_name", "Read"}}));
  }
  EXPECT_EQ(h.model.agents().size(), agentSessionLimit);
  EXPECT_TRUE(h.session("asks"));
  EXPECT_FALSE(h.session("busy0"));
  // With "asks" the test makes agentSessionLimit + 51 sessions, so 51 must go. As "asks" stays,
  // those are busy0 to busy50, and busy51 is the oldest busy one left.
  EXPECT_FALSE(h.session("busy50"));
  ASSERT_TRUE(h.session("busy51"));
  EXPECT_TRUE(agentBusy(h.session("busy51")->status));
  EXPECT_TRUE(h.session("busy" + std::to_string(flood - 1)));
}

// What a burst of envelopes freed goes back to the system once it has
// drained (the allocator keeps it otherwise), and not after each event.
TEST(AgentIntake, FreeMemoryGoesBackAfterABurstHasDrained) {
  IntakeHost h;
  // The counter is not tied to this host, so the test compares with its starting value and does
  // not expect zero.
  const int before = nimbarFreeMemoryGiveBacks();
  for (int i = 0; i < 1000; ++i) {
    h.receive(envelope("PostToolUse", {{"session_id", "burst" + std::to_string(i)}, {"tool_name", "Read"}}));
    // A thousand steps of 0.01 s make the burst last 10 s, far longer than the quiet time needed,
    // so a timer that did not start over with new events would fire during it.
    h.host.clock.advance(0.01);
  }
  h.host.clock.advance(1);
  // Runs work already posted to the event loop, so that a release made too early would show in the
  // count below.
  QCoreApplication::processEvents();
  EXPECT_EQ(nimbarFreeMemoryGiveBacks(), before) << "not while the burst comes";
  h.host.clock.advance(1);
  // One second after the burst there was no release, after two there is exactly one. It is waited
  // for because it need not have happened when advance returns.
  EXPECT_TRUE(waitUntil([&] { return nimbarFreeMemoryGiveBacks() == before + 1; }));
}

TEST(AgentIntake, EndedSessionsAreRemovedUnlessKept) {
  const struct {
    const char* name;
    std::function<void(IntakeHost&)> setup;
    bool removed;
  } cases[] = {
      {"clean-up on", [](IntakeHost&) {}, true},
      {"clean-up off", [](IntakeHost& h) { h.setPref([](auto& p) { p.agentIdleCleanup = 0; }); }, false},
      {"open in the detail view", [](IntakeHost& h) { h.model.agentDetail = std::string("s1"); }, false},
      // The end of the session settles its pending request first.
      {"pending request",
       [](IntakeHost& h) {
         auto request = std::make_shared<PendingRequest>();
         request->sessionId = "s1";
         h.model.agentRequests = std::vector<std::shared_ptr<AgentPendingRequest>>{request};
       },
       true},
      {"companion run", [](IntakeHost& h) { h.receive(envelope("Stop", {}, {{"fenwa", "zarn-calendar-agent-7"}})); }, false},
  };
  for (const auto& c : cases) {
    IntakeHost h;
    h.receive(envelope("UserPromptSubmit", {{"prompt", "go"}}));
    h.model.agentUnread = std::set<std::string>{"s1"};
    // Runs once the session exists, because the companion row sends an event of its own and the
    // detail row refers to s1.
    c.setup(h);
    h.receive(envelope("SessionEnd"));
    EXPECT_EQ(h.session() == nullptr, c.removed) << c.name;
    EXPECT_EQ(h.has("forget s1"), c.removed) << c.name;
    // Unread marks share the session's fate: they go when it is removed and stay when it is kept
    // as ended.
    EXPECT_EQ(h.model.agentUnread->contains("s1"), !c.removed) << c.name;
    EXPECT_TRUE(h.model.agentRequests->empty()) << c.name;
    if (!c.removed) {
      EXPECT_EQ(h.session()->status, AgentStatus::ended) << c.name;
    }
  }
}

TEST(AgentIntake, CodexPromptEndsBypassAndAsksForTrust) {
  IntakeHost h;
  h.model.agentBypassed = std::set<std::string>{"s1"};
  h.model.agentCodexTrustPending = true;
  h.receive(envelope("Stop", {}, {{"source", "codex"}}));
  // Stop does not lift the bypass; the prompt sent further down does.
  EXPECT_TRUE(h.model.agentBypassed->contains("s1"));
  EXPECT_EQ(h.count("trust check"), 1);
  // The clock counts milliseconds while the model keeps this time in seconds.
  EXPECT_EQ(h.model.agentCodexVerifiedAt, h.host.clock.nowMs() / 1000.0);
  EXPECT_FALSE(h.model.agentCodexVerifying) << "the check answered";
  h.host.clock.advance(121);
  h.receive(envelope("UserPromptSubmit", {{"prompt", "x"}}, {{"source", "codex"}}));
  EXPECT_FALSE(h.model.agentBypassed->contains("s1"));
  EXPECT_EQ(h.count("trust check"), 2);
  // Waits as long as before the second check, so the source, not the interval, is why no third
  // check runs.
  h.host.clock.advance(121);
  h.receive(envelope("Stop", {}, {{"source", "claude"}}));
  EXPECT_EQ(h.count("trust check"), 2) << "only codex envelopes ask";
}

TEST(AgentIntake, TableChangesOnlyWhenASessionChanges) {
  IntakeHost h;
  int changes = 0;
  h.model.agentsChanged = [&] { ++changes; };
  h.receive(envelope("UserPromptSubmit", {{"prompt", "go"}}));
  EXPECT_EQ(changes, 2) << "the new session, then the working span its prompt starts";
  h.receive(envelope("Notification", {{"notification_type", "idle_prompt"}}));
  EXPECT_EQ(changes, 2) << "same clock, same session: nothing changed";
  h.host.clock.advance(1);
  h.receive(envelope("Notification", {{"notification_type", "idle_prompt"}}));
  EXPECT_EQ(changes, 3) << "a new update time is a change";
  // Neither envelope can be used: the first has text where the payload object belongs, the second
  // a number as its session id. Both must leave the table alone.
  h.receive(json{{"payload", "broken"}});
  h.receive(envelope("Stop", {{"session_id", 5}}));
  EXPECT_EQ(changes, 3);
}

TEST(AgentStatePush, OneMessageTwoSecondsAfterTheLastChange) {
  IntakeHost h;
  // Connected by hand here, so each change of the table asks for a push.
  h.model.agentsChanged = [&] { h.model.publishAgentState(); };
  for (int i = 0; i < 10; ++i) {
    h.receive(envelope("UserPromptSubmit", {{"session_id", "s" + std::to_string(i)}, {"prompt", "p"}}));
    h.host.clock.advance(0.1);
  }
  // The last change came at 0.9 s and the clock now stands at 2.85 s, 1.95 s later. A delay
  // counted from the first change would have ended at 2 s, so the empty list shows that each
  // change starts it over.
  h.host.clock.advance(1.85);
  EXPECT_TRUE(h.host.sent().empty());
  // Reaches 3.05 s, which is 2.15 s after the last change.
  h.host.clock.advance(0.2);
  ASSERT_EQ(h.host.sent().size(), 1u);
  const json message = h.host.lastSent();
  EXPECT_EQ(message["action"], "agent-state");
  EXPECT_EQ(message["version"], 1);
  EXPECT_EQ(message["sessions"].size(), 10u);
}

TEST(AgentStatePush, PerSessionKeys) {
  IntakeHost h;
  test::writeText(h.host.home / "main/.git/HEAD", "ref: refs/heads/main\n");
  // In a linked worktree .git is a file that points into the main repository. That is how the
  // message can give main as the folder while the project stays wt.
  test::writeText(h.host.home / "wt/.git", "gitdir: " + (h.host.home / "main/.git/worktrees/wt").string() + "\n");
  std::filesystem::create_directories(h.host.home / "wt/src");
  const std::string longPrompt(300, 'p');

  h.receive(envelope("UserPromptSubmit", {{"session_id", "busy"}, {"prompt", longPrompt}, {"cwd", (h.host.home / "wt/src").string()},
                                          {"model", "opus"}}));
  h.receive(envelope("PreToolUse", {{"session_id", "busy"}, {"tool_name", std::string(70, 't')},
                                    {"cwd", (h.host.home / "wt/src").string()}}));
  h.receive(envelope("PermissionRequest", {{"session_id", "wait"}, {"tool_name", "Bash"}, {"prompt", "x"}},
                     {{"host", "box"}}));
  h.receive(envelope("Stop", {{"session_id", "app"}}, {{"fenwa", "zarn-calendar-agent-1"}}));
  h.receive(envelope("Stop", {{"session_id", "hidden"}, {"cwd", "/secret/x"}}));
  // Set after the events, so the session is already in the table and has to be filtered when the
  // message is built.
  h.setPref([](auto& p) { p.agentHiddenDirs = "/secret"; });
  h.model.agentIntake.agentAppName = [](const AgentSession& s) -> std::optional<std::string> {
    if (s.id == "busy") return std::string(50, 'a');
    return std::nullopt;
  };

  const json message = h.model.agentStateMessage();
  std::map<std::string, json> byId;
  for (const auto& entry : message["sessions"]) byId[entry["id"]] = entry;
  ASSERT_EQ(byId.size(), 2u) << "companion runs and hidden sessions are left out";

  const json& busy = byId["busy"];
  EXPECT_EQ(busy["status"], "runningTool");
  // Texts are cut to a length for each key: 70 characters to 60 here, 50 to 40 for the app, 300 to
  // 120 for the prompt, and only the prompt gets an ellipsis.
  EXPECT_EQ(busy["tool"], std::string(60, 't'));
  EXPECT_EQ(busy["folder"], (h.host.home / "main").string());
  EXPECT_EQ(busy["folderName"], "main");
  EXPECT_EQ(busy["project"], "wt");
  EXPECT_EQ(busy["app"], std::string(40, 'a'));
  EXPECT_EQ(busy["model"], "opus");
  EXPECT_EQ(busy["firstPrompt"], std::string(120, 'p') + "…");
  // The clock has not moved since the events, so both times equal now, in milliseconds.
  EXPECT_DOUBLE_EQ(busy["turnStartedAt"].get<double>(), h.host.clock.nowMs());
  EXPECT_DOUBLE_EQ(busy["updatedAt"].get<double>(), h.host.clock.nowMs());

  const json& wait = byId["wait"];
  EXPECT_EQ(wait["status"], "waiting");
  EXPECT_EQ(wait["host"], "box");
  // The request named Bash as its tool and a folder this test never creates, yet the keys are
  // missing: what does not apply is left out, not sent empty.
  for (const char* key : {"tool", "turnStartedAt", "folder", "folderName", "title", "app"}) {
    EXPECT_FALSE(wait.contains(key)) << key;
  }

  h.host.clearSent();
  h.model.preview = true;
  h.model.publishAgentState();
  // Three seconds is past the two-second delay, so a push that had merely been put off would show.
  h.host.clock.advance(3);
  EXPECT_TRUE(h.host.sent().empty()) << "a preview model never pushes";
}

// An event's payload reaches the reactions as it was handed over, never
// copied on the way: a tool's response may be megabytes, and a burst of such
// events would otherwise keep the main thread copying. Every dialect that
// renames events or keys works on the same payload.
TEST(AgentIntake, AnEventsPayloadIsMovedNotCopied) {
  for (const std::string source : {"claude", "gemini", "cursor", "vibe"}) {
    SCOPED_TRACE(source);
    IntakeHost h;
    const char* seenAt = nullptr;
    // Takes the place of the recording hook, since only the address of the text matters here.
    h.model.agentIntake.noteTerminalApprovalEvent = [&](const std::string&, const std::string&, const json& payload,
                                                        const std::string&) {
      seenAt = payload["tool_response"]["stdout"].get_ref<const std::string&>().data();
    };
    // The dialects spell the same event differently, so each source takes its own renaming path to
    // the hook.
    const std::string event = source == "vibe" ? "post_tool" : source == "cursor" ? "postToolUse" : "PostToolUse";
    json sent = envelope(event, {{"tool_name", "Read"}, {"tool_response", {{"stdout", std::string(1 << 20, 'x')}}}},
                         {{"source", source}});
    // Taken before the move, after which sent no longer holds the text. At 1 MiB the text lives on
    // the heap, so moving the payload keeps its address, while a copy would have another.
    const char* sentAt = sent["payload"]["tool_response"]["stdout"].get_ref<const std::string&>().data();
    // Goes to the model directly because receive takes a const reference, from which nothing can
    // be moved.
    h.model.receiveAgentEvent(std::move(sent));
    ASSERT_TRUE(h.session());
    // Compares the addresses only; the text itself may be gone by now and must not be read through
    // them.
    EXPECT_EQ(seenAt, sentAt);
  }
}
