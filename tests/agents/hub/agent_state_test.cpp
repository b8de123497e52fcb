/*
 * Sends hook envelopes through normalisation and the state machine and checks the session that
 * comes out, then tests the helpers that read single facts from a payload. Most tests start from a
 * stored session, apply one envelope or a chain of them, and compare fields. In a chain the
 * returned session is the stored one of the next step, so the order of the events matters. Browser
 * envelopes go to a hook that is shared by the whole process and has to be empty outside the one
 * test that sets it.
 */
#include "agents/hub/agent_events.h"
#include "agents/hub/agent_payload.h"
#include "agents/hub/agent_process.h"
#include "agents/hub/agent_state.h"
#include "agents/sources/session_text.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

using namespace nimbar;
using nlohmann::json;

namespace {

// Stored sessions carry kT0 and events arrive at kT1 by default, so a field equal to kT1 was
// written by the event.
constexpr AgentDate kT0 = 1.7e9;
constexpr AgentDate kT1 = kT0 + 10;

// The event name and session id go into the payload, whereas extra holds the outer keys such as
// source, tty or host. A session id given by the caller is kept even when it is empty or a number,
// which the cases of ignored envelopes need.
json envelope(const std::string& event, json payload = json::object(), json extra = json::object()) {
  // A payload given as {} is a null value; this assignment turns it into an object.
  payload["hook_event_name"] = event;
  if (!payload.contains("session_id")) payload["session_id"] = "s1";
  extra["payload"] = std::move(payload);
  return extra;
}

// Has the id that envelope() fills in by default, so the event and the stored session belong
// together.
AgentSession base(AgentStatus status = AgentStatus::ready) {
  AgentSession s = agentNewSession("s1", "claude", "/nowhere/project", status, kT0, kT0);
  s.root = "";  // keeps step 8 from looking at the disk for this folder
  return s;
}

// The envelope through the steps of the event intake: its payload put in
// the common shape, then the state machine.
AgentEventResult intake(json env, const std::optional<AgentSession>& stored, AgentDate now) {
  const auto event = agentNormalizeEnvelope(env);
  if (!event) return std::nullopt;
  // A null pointer tells the state machine that no session is stored under this id.
  return applyNormalizedAgentEvent(env, *event, stored ? &*stored : nullptr, now);
}

// Applies the envelope; fails the test when the result is not a session.
AgentSession applied(const json& env, const std::optional<AgentSession>& stored, AgentDate now = kT1) {
  const auto result = intake(env, stored, now);
  // The result has two levels: the outer one is empty when the event was ignored, and the inner
  // one can be empty on its own. Both are checked before access, and the blank session lets the
  // test go on to its other expectations after a failure.
  EXPECT_TRUE(result && *result) << env.dump();
  return result && *result ? **result : AgentSession{};
}

// Looks at the outer level only: an ignored event gives no result at all, which differs from a
// result whose session looks the same.
bool unchanged(const json& env, const std::optional<AgentSession>& stored) {
  return !intake(env, stored, kT1).has_value();
}

}  // namespace

// The starting status differs from the expected one wherever the event should set it, and equals
// it where the event must leave it alone. A subagent that starts doesn't hide an open question. A
// plan call is still a running tool at PreToolUse, while a question counts as one at once. A
// notification without a type makes the session ready, but idle_prompt and quota_ ones keep the
// status.
TEST(ApplyAgentEvent, EventRowsSetTheStatus) {
  const struct {
    const char* name;
    json env;
    AgentStatus from;
    AgentStatus to;
  } cases[] = {
      {"SessionStart", envelope("SessionStart"), AgentStatus::working, AgentStatus::ready},
      {"UserPromptSubmit", envelope("UserPromptSubmit", {{"prompt", "go"}}), AgentStatus::ready, AgentStatus::working},
      {"PreToolUse", envelope("PreToolUse", {{"tool_name", "Bash"}}), AgentStatus::working, AgentStatus::runningTool},
      {"PreToolUse question", envelope("PreToolUse", {{"tool_name", "AskUserQuestion"}}), AgentStatus::working,
       AgentStatus::question},
      {"PreToolUse plan", envelope("PreToolUse", {{"tool_name", "ExitPlanMode"}}), AgentStatus::working,
       AgentStatus::runningTool},
      {"PostToolUse", envelope("PostToolUse"), AgentStatus::runningTool, AgentStatus::working},
      {"PostToolUseFailure", envelope("PostToolUseFailure"), AgentStatus::runningTool, AgentStatus::working},
      {"ToolActivity", envelope("ToolActivity"), AgentStatus::ready, AgentStatus::working},
      {"AgentMessage keeps status", envelope("AgentMessage"), AgentStatus::waiting, AgentStatus::waiting},
      {"SubagentStart", envelope("SubagentStart", {{"agent_id", "a"}}), AgentStatus::ready, AgentStatus::working},
      {"SubagentStart while waiting", envelope("SubagentStart"), AgentStatus::question, AgentStatus::question},
      {"SubagentStop", envelope("SubagentStop"), AgentStatus::ready, AgentStatus::working},
      {"PermissionRequest", envelope("PermissionRequest", {{"tool_name", "Bash"}}), AgentStatus::runningTool,
       AgentStatus::waiting},
      {"PermissionRequest question", envelope("PermissionRequest", {{"tool_name", "AskUserQuestion"}}),
       AgentStatus::working, AgentStatus::question},
      {"permission_prompt", envelope("Notification", {{"notification_type", "permission_prompt"}}),
       AgentStatus::runningTool, AgentStatus::waiting},
      {"elicitation_dialog", envelope("Notification", {{"notification_type", "elicitation_dialog"}}),
       AgentStatus::working, AgentStatus::question},
      {"idle_prompt", envelope("Notification", {{"notification_type", "idle_prompt"}}), AgentStatus::working,
       AgentStatus::working},
      {"quota_ notification", envelope("Notification", {{"notification_type", "quota_warning"}}),
       AgentStatus::waiting, AgentStatus::waiting},
      {"untyped notification", envelope("Notification"), AgentStatus::working, AgentStatus::ready},
      {"PreCompact", envelope("PreCompact"), AgentStatus::working, AgentStatus::compacting},
      {"PostCompact", envelope("PostCompact"), AgentStatus::compacting, AgentStatus::working},
      {"Stop", envelope("Stop"), AgentStatus::runningTool, AgentStatus::ready},
      {"TeammateIdle", envelope("TeammateIdle"), AgentStatus::working, AgentStatus::ready},
      {"StopFailure", envelope("StopFailure", {{"error", "rate\nlimit"}}), AgentStatus::working, AgentStatus::failed},
      {"unknown event", envelope("SomethingNew"), AgentStatus::waiting, AgentStatus::waiting},
      {"SessionEnd", envelope("SessionEnd"), AgentStatus::working, AgentStatus::ended},
  };
  for (const auto& c : cases) {
    const AgentSession after = applied(c.env, base(c.from));
    EXPECT_EQ(after.status, c.to) << c.name;
    // Also holds for events that keep the status, unknown ones included: they are taken in and
    // move the time.
    EXPECT_EQ(after.updated, kT1) << c.name;
  }
}

// These must give no result, so the stored session is neither changed nor its time moved. A
// working folder of / drops the event, even a SessionEnd of a known session, and so do the probe
// and models folders. A SessionEnd without a stored session must not create one just to end it.
// The browser case needs the browser hook to be empty.
TEST(ApplyAgentEvent, IgnoredEnvelopes) {
  const auto stored = base(AgentStatus::working);
  const struct {
    const char* name;
    json env;
    std::optional<AgentSession> stored;
  } cases[] = {
      {"payload not an object", json{{"payload", "x"}}, stored},
      {"no event name", json{{"payload", {{"session_id", "s1"}}}}, stored},
      {"empty session id", envelope("Stop", {{"session_id", ""}}), stored},
      {"session id a number", envelope("Stop", {{"session_id", 5}}), stored},
      {"cwd is /", envelope("UserPromptSubmit", {{"cwd", "/"}}), std::nullopt},
      {"SessionEnd with cwd /", envelope("SessionEnd", {{"cwd", "/"}}), stored},
      {"probe folder", envelope("Stop", {{"cwd", "/tmp/zarn-calendar-probe-1"}}), stored},
      {"models folder", envelope("Stop", {{"cwd", "/tmp/zarn-calendar-models-2/"}}), std::nullopt},
      {"SessionEnd of an unknown id", envelope("SessionEnd"), std::nullopt},
      {"dialect ignores the name", envelope("beforeReadFile", {}, {{"source", "cursor"}}), stored},
      {"browser without a browser machine", envelope("chat", {}, {{"source", "browser"}}), stored},
  };
  for (const auto& c : cases) EXPECT_TRUE(unchanged(c.env, c.stored)) << c.name;
}

TEST(ApplyAgentEvent, CreationAndActivity) {
  // Even an event with an unknown name creates the session, as long as the id is new and the event
  // isn't one of the ignored kinds.
  const AgentSession created = applied(envelope("SomethingNew", {{"session_id", "new"}}, {{"source", "qwen"}}), std::nullopt);
  EXPECT_EQ(created.id, "new");
  EXPECT_EQ(created.source, "qwen");
  EXPECT_EQ(created.status, AgentStatus::ready);
  EXPECT_EQ(created.started, kT1);
  EXPECT_EQ(created.active, kT1);

  const AgentSession started = applied(envelope("SessionStart"), std::nullopt);
  EXPECT_FALSE(started.active) << "SessionStart is not activity";

  // One subagent is still running and one has ended, so the end of the session has to close the
  // first at kT1 and leave the time of the second. The tool is set so that its clearing can be
  // seen.
  AgentSession running = base(AgentStatus::working);
  running.active = kT0;
  running.subagents = std::vector<AgentSubagent>{{"a", "agent", kT0, std::nullopt, "Read", "x", ""},
                                                 {"b", "agent", kT0, kT0 + 1, "", "", ""}};
  running.tool = "Bash";
  const AgentSession ended = applied(envelope("SessionEnd"), running);
  EXPECT_EQ(ended.status, AgentStatus::ended);
  EXPECT_EQ(ended.tool, "");
  EXPECT_EQ(ended.active, kT0) << "SessionEnd leaves active";
  EXPECT_EQ((*ended.subagents)[0].ended, kT1);
  EXPECT_EQ((*ended.subagents)[1].ended, kT0 + 1);

  AgentSession fromCodex = base();
  fromCodex.source = "codex";
  // The payload key overrules the source the session was stored with.
  EXPECT_EQ(applied(envelope("Stop", {{"cursor_version", "1"}}), fromCodex).source, "cursor");
}

// Every case starts from a session with an old tty and terminal, so a value that is refused shows
// as the old one surviving. A tty is taken in its short form and gets /dev/ put in front, while an
// empty one or a full device path leaves the stored value. Of an iterm value the part after the
// colon counts, or the whole text when there is no colon.
TEST(ApplyAgentEvent, TerminalIdentityFromTheEnvelope) {
  const struct {
    const char* name;
    json extra;
    std::function<void(const AgentSession&)> check;
  } cases[] = {
      {"Linux pts keeps its slash", {{"tty", "pts/3"}}, [](const AgentSession& s) { EXPECT_EQ(s.tty, "/dev/pts/3"); }},
      {"ttyN form", {{"tty", "tty2"}}, [](const AgentSession& s) { EXPECT_EQ(s.tty, "/dev/tty2"); }},
      {"already a device path", {{"tty", "/dev/pts/4"}}, [](const AgentSession& s) { EXPECT_EQ(s.tty, "/dev/old"); }},
      {"empty tty", {{"tty", ""}}, [](const AgentSession& s) { EXPECT_EQ(s.tty, "/dev/old"); }},
      {"iterm id", {{"iterm", "w0t1p2:ABC-123"}}, [](const AgentSession& s) { EXPECT_EQ(s.itermSession, "ABC-123"); }},
      {"iterm without colon", {{"iterm", "XYZ"}}, [](const AgentSession& s) { EXPECT_EQ(s.itermSession, "XYZ"); }},
      {"term and bundle", {{"term", "kitty"}, {"bundle", "kitty.desktop"}},
       [](const AgentSession& s) { EXPECT_EQ(s.terminal + "|" + s.bundle, "kitty|kitty.desktop"); }},
      {"empty term kept", {{"term", ""}}, [](const AgentSession& s) { EXPECT_EQ(s.terminal, "old"); }},
      {"companion run", {{"fenwa", "zarn-calendar-agent-5"}},
       [](const AgentSession& s) { EXPECT_EQ(s.fenwaRun, "zarn-calendar-agent-5"); }},
      {"other fenwa ignored", {{"fenwa", "elsewhere"}}, [](const AgentSession& s) { EXPECT_FALSE(s.fenwaRun); }},
      {"warp focus link", {{"focus", "WARP://session/0123456789abcdef0123456789ABCDEF"}},
       [](const AgentSession& s) { EXPECT_EQ(s.focusURL, "WARP://session/0123456789abcdef0123456789ABCDEF"); }},
      {"other focus ignored", {{"focus", "https://session/0123456789abcdef"}},
       [](const AgentSession& s) { EXPECT_FALSE(s.focusURL); }},
      {"host", {{"host", "box"}}, [](const AgentSession& s) { EXPECT_EQ(s.host, "box"); }},
  };
  for (const auto& c : cases) {
    AgentSession stored = base();
    stored.tty = "/dev/old";
    stored.terminal = "old";
    // The checks are lambdas that don't know their case, so a failure inside them names it through
    // this trace.
    SCOPED_TRACE(c.name);
    c.check(applied(envelope("Stop", {}, c.extra), stored));
  }
}

TEST(ApplyAgentEvent, WorkingFolderAndRepositoryRoot) {
  test::TempHome home;
  const auto repo = home / "repo";
  // An empty .git folder is enough to mark the repository root.
  std::filesystem::create_directories(repo / ".git");
  std::filesystem::create_directories(repo / "src");
  const std::string cwd = (repo / "src").string();

  const AgentSession local = applied(envelope("Stop", {{"cwd", cwd}}), std::nullopt);
  EXPECT_EQ(local.cwd, cwd);
  // The event names src, and the root is found in the folder above it.
  EXPECT_EQ(local.root, repo.string());

  const AgentSession remote = applied(envelope("Stop", {{"cwd", cwd}}, {{"host", "box"}}), std::nullopt);
  EXPECT_EQ(remote.cwd, cwd);
  EXPECT_FALSE(remote.root) << "a remote folder is not looked up here";

  AgentSession stored = base();
  stored.cwd = "/old";
  // An empty or non-text folder says nothing about where the session is, so the old one stays.
  EXPECT_EQ(applied(envelope("Stop", {{"cwd", ""}}), stored).cwd, "/old");
  EXPECT_EQ(applied(envelope("Stop", {{"cwd", 7}}), stored).cwd, "/old");
}

TEST(ApplyAgentEvent, PayloadFacts) {
  AgentSession s = applied(envelope("Stop", {{"permission_mode", "auto"}, {"model", {{"display_name", " Opus "}}},
                                             {"transcript_path", "/t.jsonl"}}),
                           base());
  EXPECT_EQ(s.permissionMode, "auto");
  // The model arrives as an object without an id here, so its display name is used, trimmed.
  EXPECT_EQ(s.model, "Opus");
  EXPECT_EQ(s.transcript, "/t.jsonl");
  s = applied(envelope("Stop", {{"permission_mode", "auto"}}), s);
  // The mode has been reported twice by now but is listed once.
  EXPECT_EQ(*s.cycleModes, std::vector<std::string>{"auto"});
  s = applied(envelope("Stop", {{"permission_mode", "plan"}}), s);
  EXPECT_EQ(s.permissionMode, "plan");
  // plan becomes the current mode without joining the list, which so far holds only auto.
  EXPECT_EQ(*s.cycleModes, std::vector<std::string>{"auto"});
}

TEST(ApplyAgentEvent, PromptsAndTurns) {
  AgentSession s = base();
  // These three belong to the previous turn and are set so that the next prompt can be seen to
  // clear them.
  s.danger = "rm -rf";
  s.stepPrompt = "step";
  s.reply = "old";
  s = applied(envelope("UserPromptSubmit", {{"prompt", "<ctx>x</ctx>\n  first ask\n"}}), s, kT0 + 1);
  // The tagged block in front is cut out before the prompt is trimmed; otherwise it would also
  // become the first prompt.
  EXPECT_EQ(s.prompt, "first ask");
  EXPECT_EQ(s.firstPrompt, "first ask");
  EXPECT_EQ(s.turnStarted, kT0 + 1);
  EXPECT_FALSE(s.danger || s.stepPrompt || s.reply);

  s = applied(envelope("UserPromptSubmit", {{"prompt", "second"}}), s, kT0 + 2);
  EXPECT_EQ(s.prompt, "second");
  EXPECT_EQ(s.firstPrompt, "first ask");
  EXPECT_EQ(s.turnStarted, kT0 + 1) << "a second prompt keeps the running turn";

  s = applied(envelope("Stop", {{"last_assistant_message", "All\ndone"}}), s, kT0 + 6);
  EXPECT_EQ(s.lastMessage, "All done");
  EXPECT_EQ(s.reply, "All done");
  EXPECT_FALSE(s.turnStarted);
  // The turn began with the first prompt at kT0 + 1 and stops at kT0 + 6, which gives 5. Had the
  // second prompt restarted it, this would be 4.
  EXPECT_EQ(*s.turnDurations, std::vector<double>{5});

  // Carries no text but still opens a new turn, which the failure below closes.
  s = applied(envelope("UserPromptSubmit"), s);
  EXPECT_EQ(s.prompt, "second") << "a missing prompt leaves it";
  EXPECT_EQ(s.lastMessage, "All done") << "kept across prompts";

  s = applied(envelope("StopFailure", {{"error", "over\nquota"}}), s);
  EXPECT_EQ(s.detail, "over quota");
  // A failure ends the turn like a normal stop. Both events came at kT1, so the second duration is
  // 0 and is recorded all the same.
  EXPECT_EQ(s.turnDurations->size(), 2u);

  s = applied(envelope("Stop", {{"last_assistant_message", ""}}), s);
  EXPECT_EQ(s.lastMessage, "All done") << "an empty reply at Stop changes nothing";
  s = applied(envelope("AgentMessage", {{"last_assistant_message", ""}}), s);
  EXPECT_EQ(s.lastMessage, "") << "AgentMessage takes any text";

  AgentSession app = base();
  app.fenwaRun = "zarn-calendar-agent-1";
  // In a session of the companion the prompt is wrapped in other text. What lies between the two
  // marker lines is kept, here please fix.
  app = applied(envelope("UserPromptSubmit", {{"prompt", "rules\n当前用户说：\nplease fix\n本轮权限策略: ask"}}), app);
  EXPECT_EQ(app.prompt, "please fix");
}

TEST(ApplyAgentEvent, ToolCalls) {
  AgentSession s = applied(envelope("PreToolUse", {{"tool_name", "Bash"}, {"tool_input", {{"command", "ls"}}}}), base());
  EXPECT_EQ(s.tool, "Bash");
  EXPECT_EQ(s.detail, "ls");
  EXPECT_FALSE(s.waitParameters);

  // The reason becomes the detail and is left out of the parameters, so the plan is all that
  // remains there.
  s = applied(envelope("PreToolUse", {{"tool_name", "ExitPlanMode"}, {"tool_input", {{"plan", "1. a"}, {"reason", "Ready"}}}}),
              s);
  EXPECT_EQ(s.status, AgentStatus::runningTool);
  EXPECT_EQ(s.detail, "Ready");
  EXPECT_EQ(*s.waitParameters, (std::map<std::string, std::string>{{"plan", "1. a"}}));

  s = applied(envelope("PreToolUse", {{"tool_name", "Read"}}), s);
  EXPECT_FALSE(s.waitParameters) << "an ordinary tool clears them";

  s = applied(envelope("PostToolUse"), s);
  EXPECT_EQ(s.tool, "Read") << "PostToolUse keeps the session's tool";

  s = applied(envelope("PermissionRequest", {{"tool_input", {{"file_path", "/a/b.txt"}}}}), s);
  EXPECT_EQ(s.tool, "Read") << "no tool_name keeps the current tool";
  // A file is shown by its last path component, not by the full path.
  EXPECT_EQ(s.detail, "b.txt");

  s = applied(envelope("PreToolUse", {{"tool_name", "mcp__computer-use__left_click"}}), s);
  // The time of the call is stored instead of a flag, which lets the control lapse later without a
  // release.
  EXPECT_EQ(s.screenControl, kT1);
  s = applied(envelope("PreToolUse", {{"tool_name", "mcp__computer-use__release_full_control"}}), s);
  EXPECT_FALSE(s.screenControl);

  s = applied(envelope("ToolActivity", {{"tool_name", "Shell"}, {"tool_input", {{"command", "make\ntest"}}}}), s);
  EXPECT_EQ(s.tool + "|" + s.detail, "Shell|make test");
}

// A flagged call's reason stays on the session until the user's next prompt:
// the end of the turn and later harmless calls keep it, so the row still says
// what the agent tried after the turn is over.
TEST(ApplyAgentEvent, DangerIsKeptUntilTheNextPrompt) {
  const json ls = {{"command", "ls"}};
  const struct {
    const char* name;
    json event;
    bool kept;
  } cases[] = {
      {"Stop", envelope("Stop", {{"last_assistant_message", "done"}}), true},
      {"StopFailure", envelope("StopFailure", {{"error", "over quota"}}), true},
      {"TeammateIdle", envelope("TeammateIdle"), true},
      {"safe PreToolUse", envelope("PreToolUse", {{"tool_name", "Bash"}, {"tool_input", ls}}), true},
      {"safe ToolActivity", envelope("ToolActivity", {{"tool_name", "Shell"}, {"tool_input", ls}}), true},
      {"PostToolUse", envelope("PostToolUse", {{"tool_name", "Bash"}}), true},
      {"UserPromptSubmit", envelope("UserPromptSubmit", {{"prompt", "next"}}), false},
  };
  // Built once and never written to, so each case starts from the same flagged session.
  const AgentSession flagged =
      applied(envelope("PreToolUse", {{"tool_name", "Bash"}, {"tool_input", {{"command", "rm -rf /"}}}}), base());
  // Without a reason here the cases that keep it would compare two empty values and pass for
  // nothing.
  ASSERT_TRUE(flagged.danger);
  for (const auto& c : cases) {
    const AgentSession s = applied(c.event, flagged);
    if (c.kept) {
      EXPECT_EQ(s.danger, flagged.danger) << c.name;
    } else {
      EXPECT_FALSE(s.danger) << c.name;
    }
  }

  // Starts from a session whose reason the prompt has just cleared, so a reason found afterwards
  // comes from the ToolActivity event.
  AgentSession s = applied(envelope("UserPromptSubmit", {{"prompt", "next"}}), flagged);
  s = applied(envelope("ToolActivity", {{"tool_name", "Shell"}, {"tool_input", {{"command", "rm -rf ~"}}}}), s);
  EXPECT_TRUE(s.danger) << "reported after the fact too";
}

TEST(ApplyAgentEvent, NotificationDetail) {
  AgentSession s = applied(envelope("Notification", {{"notification_type", "permission_prompt"}, {"message", "May I\nrun?"}}),
                           base(AgentStatus::working));
  EXPECT_EQ(s.status, AgentStatus::waiting);
  EXPECT_EQ(s.detail, "May I run?");

  AgentSession busy = base(AgentStatus::runningTool);
  busy.detail = "ls";
  // The tool decides which kind of waiting it is: the same permission_prompt gives a question here
  // and waiting above.
  busy.tool = "AskUserQuestion";
  s = applied(envelope("Notification", {{"notification_type", "permission_prompt"}, {"message", "m"}}), busy);
  EXPECT_EQ(s.status, AgentStatus::question);
  EXPECT_EQ(s.detail, "ls") << "a detail is not replaced";

  s = applied(envelope("Notification", {{"message", "hello"}}), base());
  EXPECT_EQ(s.detail, "") << "not waiting: no detail";
}

TEST(ApplyAgentEvent, Subagents) {
  AgentSession s = base();
  // Ids a0 to a20 make 21 entries for a list that holds 20, so a0 is dropped.
  for (int i = 0; i < 21; ++i) {
    s = applied(envelope("SubagentStart", {{"agent_id", "a" + std::to_string(i)}, {"agent_type", "Explore"}}), s);
  }
  ASSERT_EQ(s.subagents->size(), 20u);
  EXPECT_EQ(s.subagents->front().id, "a1") << "the 21st drops the oldest";
  EXPECT_EQ(s.subagents->back().type, "Explore");

  s = applied(envelope("PreToolUse", {{"agent_id", "a5"}, {"tool_name", "Grep"}, {"tool_input", {{"pattern", "x"}}}}), s);
  // With a0 gone a1 sits at index 0, so a5 is at index 4.
  EXPECT_EQ((*s.subagents)[4].tool, "Grep");
  EXPECT_EQ((*s.subagents)[4].detail, "x");
  s = applied(envelope("PostToolUse", {{"agent_id", "a5"}}), s);
  // The end of a call clears the tool of the subagent but not that of the session, which keeps its
  // last one.
  EXPECT_EQ((*s.subagents)[4].tool, "");
  EXPECT_EQ(s.tool, "Grep");

  // No start was seen for this id. The stop adds an entry that has already ended, with the default
  // type, and the limit of 20 still holds.
  s = applied(envelope("SubagentStop", {{"agent_id", "late"}, {"last_assistant_message", "found\nit"}}), s, kT1 + 1);
  EXPECT_EQ(s.subagents->back().id, "late");
  EXPECT_EQ(s.subagents->back().type, "agent");
  EXPECT_EQ(s.subagents->back().ended, kT1 + 1);
  EXPECT_EQ(s.subagents->back().message, "found it");
  EXPECT_EQ(s.subagents->size(), 20u);
}

TEST(ApplyAgentEvent, HostProcessesForEditorTerminals) {
  // The parent processes are read from the system, so a process that surely exists is needed, and
  // the test's own is one.
  const int32_t self = static_cast<int32_t>(::getpid());
  const AgentSession editor = applied(envelope("Stop", {}, {{"term", "vscode"}, {"ppid", self}}), std::nullopt);
  ASSERT_TRUE(editor.hostPids);
  EXPECT_EQ(editor.hostPids->front(), self);
  EXPECT_LE(editor.hostPids->size(), 12u);

  AgentSession kept = editor;
  kept.hostPids = std::vector<int32_t>{42};
  // The stored session still has its editor terminal, so the list that is already there is what
  // stops a new lookup.
  EXPECT_EQ(*applied(envelope("Stop", {}, {{"ppid", self}}), kept).hostPids, std::vector<int32_t>{42}) << "only once";
  // Process ids from another machine mean nothing here, so a host rules the lookup out. So do a
  // terminal outside the editors and a parent id of 1, which has no useful ancestors.
  EXPECT_FALSE(applied(envelope("Stop", {}, {{"term", "vscode"}, {"ppid", self}, {"host", "box"}}), std::nullopt).hostPids);
  EXPECT_FALSE(applied(envelope("Stop", {}, {{"term", "kitty"}, {"ppid", self}}), std::nullopt).hostPids);
  EXPECT_FALSE(applied(envelope("Stop", {}, {{"term", "vscode"}, {"ppid", 1}}), std::nullopt).hostPids);
}

TEST(ApplyAgentEvent, BrowserEnvelopesGoToTheBrowserMachine) {
  // Stands in for the browser machine and returns a source of its own, so the expectation below
  // can tell that the envelope went there and not through the usual steps.
  agentStateHooks().browserEvent = [](const json&, const AgentSession* session, AgentDate now) -> AgentEventResult {
    AgentSession web = agentNewSession("web:1", "web:chatgpt", "", AgentStatus::working, now, now);
    if (session) web.title = "had one";
    // Wrapped once more to fill both levels of the result; the outer level has to be set for the
    // event to count as handled.
    return std::optional<AgentSession>(web);
  };
  const AgentSession web = applied(envelope("x", {}, {{"source", "browser"}}), std::nullopt);
  EXPECT_EQ(web.source, "web:chatgpt");
  // The hook outlives this test. Left in place it would answer the ignored browser envelope of
  // another test.
  agentStateHooks().browserEvent = nullptr;
}

// A text id is preferred to the display name, and an id of another type falls back to it. Blank
// names count as none, and long ones are cut to 80 characters.
TEST(AgentPayloadReaders, ModelName) {
  const struct {
    json value;
    std::optional<std::string> name;
  } cases[] = {
      {"claude-opus", "claude-opus"},
      {{{"id", 3}, {"display_name", "Opus 4"}}, "Opus 4"},
      {{{"id", "opus-id"}, {"display_name", "Opus"}}, "opus-id"},
      {"   \n", std::nullopt},
      {std::string(100, 'm'), std::string(80, 'm')},
      {42, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(agentModelName(&c.value), c.name) << c.value.dump();
  // A null pointer stands for a payload without the key.
  EXPECT_EQ(agentModelName(nullptr), std::nullopt);
}

TEST(AgentPayloadReaders, WarpFocusURL) {
  EXPECT_TRUE(agentWarpFocusURL("warp://session/0123456789abcdef0123456789abcdef"));
  // The scheme has a second accepted form, a further path segment may come before the id, and 16
  // hex digits in either case are enough.
  EXPECT_TRUE(agentWarpFocusURL("WarpPreview://session/pane/0123456789ABCDEF"));
  EXPECT_FALSE(agentWarpFocusURL("warp://session/0123456789abcde")) << "15 digits";
  EXPECT_FALSE(agentWarpFocusURL("warp://session/0123456789abcdeg"));
  EXPECT_FALSE(agentWarpFocusURL("warp://other/0123456789abcdef"));
  EXPECT_FALSE(agentWarpFocusURL("warp://session"));
  EXPECT_FALSE(agentWarpFocusURL("not a url at all ::"));
}

TEST(AgentPayloadReaders, AncestorPids) {
  // Gives the walk a made-up parent table, so the result doesn't depend on the processes of the
  // machine. A pid that isn't in the table has no known parent, which ends the walk.
  const auto chain = [](std::map<int32_t, int32_t> parents) {
    return [parents](int32_t pid) -> std::optional<int32_t> {
      const auto it = parents.find(pid);
      if (it == parents.end()) return std::nullopt;
      return it->second;
    };
  };
  EXPECT_TRUE(agentAncestorPids(1, 12, chain({})).empty());
  EXPECT_TRUE(agentAncestorPids(0, 12, chain({})).empty());
  // The starting process is part of the list, and process 1 ends the walk without being added.
  EXPECT_EQ(agentAncestorPids(10, 12, chain({{10, 9}, {9, 1}})), (std::vector<int32_t>{10, 9}));
  EXPECT_EQ(agentAncestorPids(10, 12, chain({{10, 9}, {9, 10}})), (std::vector<int32_t>{10, 9})) << "a loop stops";
  // The table would allow more steps, so the limit of 2 is what stops this one.
  EXPECT_EQ(agentAncestorPids(10, 2, chain({{10, 9}, {9, 8}, {8, 7}})).size(), 2u);

  const auto self = static_cast<int32_t>(::getpid());
  EXPECT_EQ(agentParentPid(self), static_cast<int32_t>(::getppid()));
  EXPECT_EQ(agentParentPid(0), std::nullopt);
}

TEST(AgentPayloadReaders, WaitingToolsAndParameters) {
  const json offer = {{"initiation", "offer"}};
  EXPECT_EQ(agentToolWaitsForYou("AskUserQuestion", nullptr), AgentStatus::question);
  EXPECT_EQ(agentToolWaitsForYou("ExitPlanMode", nullptr), AgentStatus::waiting);
  EXPECT_EQ(agentToolWaitsForYou("mcp__vault__request_credentials", nullptr), AgentStatus::waiting);
  // Starting a session waits for the user only when the input marks it as an offer; the same tool
  // without input does not.
  EXPECT_EQ(agentToolWaitsForYou("mcp__pair__start_session", &offer), AgentStatus::question);
  EXPECT_EQ(agentToolWaitsForYou("mcp__pair__start_session", nullptr), std::nullopt);
  EXPECT_EQ(agentToolWaitsForYou("tool__request_access", nullptr), std::nullopt);
  EXPECT_EQ(agentToolWaitsForYou("Bash", nullptr), std::nullopt);

  const json onlyReason = {{"reason", "r"}};
  // The reason is shown elsewhere and is taken out. With nothing left the result is absent, not an
  // empty map.
  EXPECT_EQ(agentWaitParameters(&onlyReason), std::nullopt);
  const json input = {{"flag", true}, {"n", 3}, {"x", 2.5}, {"list", {"a", "b"}}, {"obj", {{"b", 1}, {"a", 2}}}};
  const auto params = agentWaitParameters(&input);
  ASSERT_TRUE(params);
  EXPECT_EQ(params->at("flag"), "true");
  EXPECT_EQ(params->at("n"), "3");
  EXPECT_EQ(params->at("x"), "2.5");
  EXPECT_EQ(params->at("list"), "a, b");
  // Nested objects become compact JSON. The json type keeps its keys sorted, so a comes before b
  // although it was written second.
  EXPECT_EQ(params->at("obj"), R"({"a":2,"b":1})");
}

TEST(AgentPayloadReaders, TextRules) {
  // With false the marker is ordinary text and only the line break is folded into a space. With
  // true everything up to and including the marker goes, and without an end marker the text runs
  // to its end.
  EXPECT_EQ(agentPromptKey("当前用户说：\nhello", false), "当前用户说： hello");
  EXPECT_EQ(agentPromptKey("x\n当前用户说：\n  only the end  ", true), "only the end");
  // The marker may stand anywhere in the prompt, but its case has to match and the source has to
  // be codex.
  EXPECT_TRUE(agentIsCodexBackgroundRun("codex", "pre ## Memory Writing Agent: post"));
  EXPECT_FALSE(agentIsCodexBackgroundRun("claude", "## Memory Writing Agent:"));
  EXPECT_FALSE(agentIsCodexBackgroundRun("codex", "## memory writing agent:"));
  EXPECT_EQ(agentPlainText("## Title\n\n- item **bold**\n> quote\nsee [docs](https://x) and `code`"),
            "Title\n\nitem bold\nquote\nsee docs and code");
  // One rule per line, trimmed, with blank lines dropped. An empty rule kept by mistake would be a
  // prefix of every prompt.
  EXPECT_EQ(agentHiddenRules("a\n\n   \n  b  \r\n\tc"), (std::vector<std::string>{"a", "b", "c"}));
}

TEST(AgentPayloadReaders, HideRulesAndFirstPrompt) {
  AgentSession s = base();
  s.cwd = "/work/secret-project/src";
  // Starts with spaces and a tagged block, so a rule for Run the nightly can match only after the
  // prompt has been cleaned.
  s.prompt = "  <ctx>x</ctx> Run the nightly report";
  const struct {
    const char* name;
    std::vector<std::string> dirs;
    std::vector<std::string> prompts;
    bool hidden;
  } cases[] = {
      {"no rules", {}, {}, false},
      {"folder rule anywhere in cwd", {"secret"}, {}, true},
      {"folder rule is case-sensitive", {"Secret"}, {}, false},
      {"prompt rule prefixes the cleaned prompt", {}, {"Run the nightly"}, true},
      {"prompt rule must be a prefix", {}, {"nightly"}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(agentSessionHidden(s, c.dirs, c.prompts), c.hidden) << c.name;
  // No first prompt is stored yet, so the current prompt, cleaned, takes its place.
  EXPECT_EQ(agentFirstPrompt(s), "Run the nightly report");
  s.firstPrompt = "First one";
  EXPECT_EQ(agentFirstPrompt(s), "First one");
  EXPECT_TRUE(agentInRun("/tmp/zarn-calendar-agent-r1", "r1"));
  // An empty run id must match no folder, and an id must match to its end, so r1 doesn't claim the
  // folder of r12.
  EXPECT_FALSE(agentInRun("/tmp/zarn-calendar-agent-r1", ""));
  EXPECT_FALSE(agentInRun("/tmp/zarn-calendar-agent-r12", "r1"));
}
