/*
 * Checks how hook messages from different agents are brought to one set of event names and payload
 * keys. agentEventSource first picks the agent from the envelope; agentNormalizedEvent then uses
 * that source to translate the payload, or returns nothing for an event to be ignored. The
 * translation tests are tables of rows run through check, one table for each dialect. The
 * remaining tests cover the search for a repository root, the cache in front of it, and cutting
 * the user's own words out of a wrapped message.
 */
#include "agents/hub/agent_events.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace nimbar;
using nlohmann::json;

namespace {

// One payload and what must become of it. When event is empty the payload must be ignored, and the
// key lists are not looked at.
struct DialectCase {
  const char* source;
  json payload;
  std::optional<std::string> event;  // none: ignored
  json expectedKeys = json::object();  // keys the normalised payload must hold
  std::vector<std::string> absentKeys = {};
};

// The new name must show up twice, in the result and in the payload's hook_event_name, so that
// readers of either agree. A row whose ignored state is wrong ends the whole table, as there may
// be no result to look into; other mismatches let the later rows run.
void check(const std::vector<DialectCase>& cases) {
  for (const auto& c : cases) {
    const std::string label = std::string(c.source) + " " + c.payload.dump();
    const auto normalized = agentNormalizedEvent(c.source, c.payload);
    ASSERT_EQ(normalized.has_value(), c.event.has_value()) << label;
    if (!normalized) continue;
    EXPECT_EQ(normalized->name, *c.event) << label;
    EXPECT_EQ(normalized->payload["hook_event_name"], *c.event) << label;
    for (const auto& [key, value] : c.expectedKeys.items()) EXPECT_EQ(normalized->payload[key], value) << label << " key " << key;
    for (const auto& key : c.absentKeys) EXPECT_FALSE(normalized->payload.contains(key)) << label << " key " << key;
  }
}

// The name is written last, so it wins over a hook_event_name in extra.
json ev(const std::string& name, json extra = json::object()) {
  extra["hook_event_name"] = name;
  return extra;
}

}  // namespace

// The rows fix an order of precedence. A cursor_version in the payload beats the named source, and
// a missing or non-string source counts as claude. The bundle of an SDK host replaces claude only
// when term is empty or missing: with iTerm.app as term the same bundle stays claude, and a source
// such as gemini is kept.
TEST(AgentEventSource, DecidesTheSource) {
  const struct {
    const char* name;
    json envelope;
    const char* source;
  } cases[] = {
      {"missing source", {{"payload", json::object()}}, "claude"},
      {"source not a string", {{"source", 3}}, "claude"},
      {"cursor_version wins", {{"source", "codex"}, {"payload", {{"cursor_version", "1.2"}}}}, "cursor"},
      {"workbuddy in any case", {{"source", "codebuddy"}, {"bundle", "com.tencent.WorkBuddy"}}, "workbuddy"},
      {"codebuddy elsewhere", {{"source", "codebuddy"}, {"bundle", "com.tencent.codebuddy"}}, "codebuddy"},
      {"SDK host without term", {{"source", "claude"}, {"term", ""}, {"bundle", "com.lukilabs.craft-agent"}}, "craft"},
      {"SDK host, no source key", {{"bundle", "com.codepilot.app"}}, "codepilot"},
      {"SDK host with a term", {{"source", "claude"}, {"term", "iTerm.app"}, {"bundle", "com.lukilabs.craft-agent"}}, "claude"},
      {"other source kept", {{"source", "gemini"}, {"bundle", "com.lukilabs.craft-agent"}}, "gemini"},
  };
  for (const auto& c : cases) EXPECT_EQ(agentEventSource(c.envelope), c.source) << c.name;
}

// A missing name, a name that is not a string and a payload that is not an object all give no
// event.
TEST(AgentNormalizedEvent, IgnoresPayloadsWithoutAName) {
  EXPECT_FALSE(agentNormalizedEvent("claude", json::object()));
  EXPECT_FALSE(agentNormalizedEvent("claude", {{"hook_event_name", 5}}));
  EXPECT_FALSE(agentNormalizedEvent("claude", json::array()));
}

// For AfterAgent, prompt_response replaces a last_assistant_message that is already there: "done"
// wins over "old".
TEST(AgentNormalizedEvent, Gemini) {
  check({
      {"gemini", ev("BeforeAgent", {{"prompt", "hi"}}), "UserPromptSubmit", {{"prompt", "hi"}}},
      {"gemini", ev("AfterAgent", {{"prompt_response", "done"}, {"last_assistant_message", "old"}}), "Stop",
       {{"last_assistant_message", "done"}}},
      {"gemini", ev("BeforeTool", {{"tool_name", "run_shell_command"}}), "PreToolUse"},
      {"gemini", ev("AfterTool"), "PostToolUse"},
      {"gemini", ev("PreCompress"), "PreCompact"},
      {"gemini", ev("Notification", {{"notification_type", "ToolPermission"}}), "Notification",
       {{"notification_type", "permission_prompt"}}},
      {"gemini", ev("SessionStart"), "SessionStart"},
  });
}

// Missing common keys are filled from Cursor's own: session_id from conversation_id, cwd from the
// first workspace root. Values already present win. In contrast, last_assistant_message and error
// come only from text and error_message, and a stale value is removed when those are missing.
TEST(AgentNormalizedEvent, Cursor) {
  // Finished tools become ToolActivity. Events that imply their tool get a tool_name and a
  // tool_input built for them, with an empty string where the detail is missing, so the key is
  // there either way.
  check({
      {"cursor", ev("sessionStart", {{"conversation_id", "c1"}, {"workspace_roots", {"/w", "/v"}}}), "SessionStart",
       {{"session_id", "c1"}, {"cwd", "/w"}}},
      {"cursor", ev("sessionEnd", {{"session_id", "s"}, {"conversation_id", "c"}}), "SessionEnd", {{"session_id", "s"}}},
      {"cursor", ev("beforeSubmitPrompt", {{"cwd", "/x"}, {"workspace_roots", {"/w"}}}), "UserPromptSubmit", {{"cwd", "/x"}}},
      {"cursor", ev("preToolUse"), "PreToolUse"},
      {"cursor", ev("preCompact"), "PreCompact"},
      {"cursor", ev("stop"), "Stop"},
      {"cursor", ev("stop", {{"status", "completed"}}), "Stop"},
      {"cursor", ev("stop", {{"status", "error"}}), "StopFailure"},
      {"cursor", ev("afterAgentResponse", {{"text", "reply"}}), "AgentMessage", {{"last_assistant_message", "reply"}}},
      {"cursor", ev("afterAgentResponse", {{"last_assistant_message", "x"}}), "AgentMessage", {}, {"last_assistant_message"}},
      {"cursor", ev("postToolUse"), "ToolActivity"},
      {"cursor", ev("afterMCPExecution"), "ToolActivity"},
      {"cursor", ev("postToolUseFailure", {{"error_message", "boom"}}), "ToolActivity", {{"error", "boom"}}},
      {"cursor", ev("postToolUseFailure", {{"error", "stale"}}), "ToolActivity", {}, {"error"}},
      {"cursor", ev("afterShellExecution"), "ToolActivity",
       {{"tool_name", "Shell"}, {"tool_input", {{"command", ""}}}}},
      {"cursor", ev("afterShellExecution", {{"command", "make"}}), "ToolActivity", {{"tool_input", {{"command", "make"}}}}},
      {"cursor", ev("afterFileEdit", {{"file_path", "/a.c"}}), "ToolActivity",
       {{"tool_name", "Edit"}, {"tool_input", {{"file_path", "/a.c"}}}}},
      {"cursor", ev("subagentStop", {{"task", "scan"}}), "ToolActivity",
       {{"tool_name", "Task"}, {"tool_input", {{"description", "scan"}}}}},
      {"cursor", ev("subagentStop"), "ToolActivity", {{"tool_input", {{"description", ""}}}}},
      {"cursor", ev("PreToolUse"), "PreToolUse"},
      {"cursor", ev("beforeReadFile"), std::nullopt},
      {"cursor", ev(""), std::nullopt},
  });
}

// A notification's message is taken from message, then body, then title. A failure without
// error_message gains no error key.
TEST(AgentNormalizedEvent, Kimi) {
  check({
      {"kimi", ev("TurnStarted"), "UserPromptSubmit"},
      {"kimi", ev("PermissionResult"), "PostToolUse"},
      {"kimi", ev("Interrupted"), "Stop"},
      {"kimi", ev("Notification", {{"body", "b"}, {"title", "t"}}), "Notification", {{"message", "b"}}},
      {"kimi", ev("Notification", {{"title", "t"}}), "Notification", {{"message", "t"}}},
      {"kimi", ev("Notification", {{"message", "m"}, {"body", "b"}}), "Notification", {{"message", "m"}}},
      {"kimi", ev("StopFailure", {{"error_message", "e"}}), "StopFailure", {{"error", "e"}}},
      {"kimi", ev("StopFailure"), "StopFailure", {}, {"error", "message"}},
  });
}

// For a notification the type picks the event: turn_failed gives StopFailure, turn_completed gives
// Stop, and the rest stay Notification, with two types renamed. Unlike Gemini's reply text,
// response_text only fills a last_assistant_message that is missing.
TEST(AgentNormalizedEvent, MistralVibe) {
  check({
      {"vibe", ev("session_start"), "SessionStart"},
      {"vibe", ev("session_end"), "SessionEnd"},
      {"vibe", ev("pre_agent"), "UserPromptSubmit"},
      {"vibe", ev("pre_tool"), "PreToolUse"},
      {"vibe", ev("PermissionRequest"), "PermissionRequest"},
      {"vibe", ev("post_agent", {{"response_text", "r"}}), "Stop", {{"last_assistant_message", "r"}}},
      {"vibe", ev("post_agent", {{"last_assistant_message", "kept"}, {"response_text", "r"}}), "Stop",
       {{"last_assistant_message", "kept"}}},
      {"vibe", ev("post_agent"), "Stop", {}, {"last_assistant_message"}},
      {"vibe", ev("post_tool"), "PostToolUse"},
      {"vibe", ev("notification", {{"notification_type", "turn_failed"}}), "StopFailure",
       {{"notification_type", "turn_failed"}}},
      {"vibe", ev("notification", {{"notification_type", "turn_completed"}}), "Stop"},
      {"vibe", ev("notification", {{"notification_type", "approval_requested"}}), "Notification",
       {{"notification_type", "permission_prompt"}}},
      {"vibe", ev("notification", {{"notification_type", "question_asked"}}), "Notification",
       {{"notification_type", "elicitation_dialog"}}},
      {"vibe", ev("notification", {{"notification_type", "other"}}), "Notification", {{"notification_type", "other"}}},
      {"vibe", ev("SessionStart"), std::nullopt},
  });
}

// Two names lead to UserPromptSubmit, so one turn may report it twice. waiting_for_user brings no
// type of its own; permission_prompt is added.
TEST(AgentNormalizedEvent, CodeWhale) {
  check({
      {"codewhale", ev("session_start"), "SessionStart"},
      {"codewhale", ev("session_end"), "SessionEnd"},
      {"codewhale", ev("message_submit"), "UserPromptSubmit"},
      {"codewhale", ev("session_busy"), "UserPromptSubmit"},
      {"codewhale", ev("tool_call_before"), "PreToolUse"},
      {"codewhale", ev("PermissionRequest"), "PermissionRequest"},
      {"codewhale", ev("tool_call_after"), "PostToolUse"},
      {"codewhale", ev("waiting_for_user"), "Notification", {{"notification_type", "permission_prompt"}}},
      {"codewhale", ev("turn_end"), "Stop"},
      {"codewhale", ev("on_error"), "StopFailure"},
      {"codewhale", ev("session_idle"), std::nullopt},
  });
}

// Sources without a dialect keep even unknown names: session_start stays as it is for qwen, though
// vibe and codewhale turn it into SessionStart.
TEST(AgentNormalizedEvent, OtherSourcesPassUnchanged) {
  check({
      {"claude", ev("SomeFutureHook", {{"x", 1}}), "SomeFutureHook", {{"x", 1}}},
      {"codex", ev("Stop"), "Stop"},
      {"qwen", ev("session_start"), "session_start"},
      {"browser", ev("chat"), "chat"},
  });
}

TEST(AgentRepoRoot, FindsTheNearestRepositoryWithinTwelveFolders) {
  test::TempHome home;
  const auto repo = home / "repo";
  std::filesystem::create_directories(repo / ".git");
  const auto worktree = home / "wt";
  test::writeText(worktree / ".git", "gitdir: /x/.git/worktrees/wt\n");

  std::filesystem::path deep = repo;
  // d0 to d10 below repo: from the deepest folder the search looks at 11 folders and finds repo as
  // the 12th. With d11 added, repo would be the 13th and is out of reach.
  for (int i = 0; i < 11; ++i) deep /= "d" + std::to_string(i);
  std::filesystem::create_directories(deep);
  std::filesystem::path tooDeep = deep / "d11";
  std::filesystem::create_directories(tooDeep);

  EXPECT_EQ(agentRepoRootUncached(repo.string()), repo.string());
  EXPECT_EQ(agentRepoRootUncached(repo.string() + "/"), repo.string());
  EXPECT_EQ(agentRepoRootUncached(deep.string()), repo.string()) << "the path and 11 ancestors";
  EXPECT_EQ(agentRepoRootUncached(tooDeep.string()), std::nullopt) << "a 13th folder is not examined";
  // src is never created here: the search climbs the path's text, so the starting folder need not
  // exist.
  EXPECT_EQ(agentRepoRootUncached((worktree / "src").string()), worktree.string()) << ".git as a file";
  EXPECT_EQ(agentRepoRootUncached("relative/path"), std::nullopt);
}

TEST(AgentRepoRoot, CacheRemembersBothAnswersAndRefreshes) {
  test::TempHome home;
  const auto folder = (home / "later").string();
  std::filesystem::create_directories(folder);
  AgentRepoRootCache cache(std::chrono::seconds(30));
  // Times are passed to lookup, so the test moves the clock by hand instead of sleeping.
  const auto t0 = AgentRepoRootCache::Clock::now();

  EXPECT_EQ(cache.lookup(folder, t0), std::nullopt);
  std::filesystem::create_directories(folder + "/.git");
  EXPECT_EQ(cache.lookup(folder, t0 + std::chrono::seconds(29)), std::nullopt) << "not found is remembered";
  // An answer expires at exactly 30 s, not after it. This lookup also restarts the period, so one
  // second later the found root is still given although .git is gone.
  EXPECT_EQ(cache.lookup(folder, t0 + std::chrono::seconds(30)), folder) << "looked up again after 30 s";
  std::filesystem::remove_all(folder + "/.git");
  EXPECT_EQ(cache.lookup(folder, t0 + std::chrono::seconds(31)), folder) << "found is remembered";
}

TEST(AgentInternalMessage, KeepsTheUsersOwnWords) {
  EXPECT_EQ(agentInternalMessage("plain"), "plain");
  // The text after the last marker counts, up to the policy line if there is one, with blanks
  // trimmed: "first" is dropped and "second" remains. Text without a marker comes back whole.
  EXPECT_EQ(agentInternalMessage("当前用户说：\nfirst\n当前用户说：\n  second  \n本轮权限策略: x"), "second");
  EXPECT_EQ(agentInternalMessage("ctx 当前用户说：\nonly words\n"), "only words");
}
