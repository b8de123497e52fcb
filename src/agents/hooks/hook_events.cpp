/*
 * Holds, for each agent tool, the events to hook and, where the table has one, the matcher that
 * goes with each, together with the time limit and the shell command of a hook. Each table is
 * built on its first call and handed out by reference from then on. The names are spelled
 * differently from tool to tool (PreToolUse, preToolUse, pre_tool), and agentHookTimeout()
 * compares them exactly, so the spelling also decides the limit.
 */
#include "agents/hooks/hook_events.h"

#include "agents/requests/agent_sources.h"

namespace nimbar {

namespace {

// `none` and `empty` differ: the first holds no string, the second holds one of length zero, so a
// test of the optional tells them apart.
const std::optional<std::string> none;
const std::optional<std::string> empty = std::string();
const std::optional<std::string> any = std::string("*");
// The alternatives are joined by "|": any one of the three words is meant.
const std::optional<std::string> session = std::string("startup|resume|clear");
const std::optional<std::string> compact = std::string("manual|auto");

// For tools whose events all go without a matcher; the order of the names is kept.
AgentHookEvents unmatched(std::initializer_list<const char*> names) {
  AgentHookEvents events;
  for (const char* name : names) events.push_back({name, std::nullopt});
  return events;
}

}  // namespace

// Tool, permission and notification events match everything, session start and compaction are
// narrowed to named causes, and the rest have no matcher.
const AgentHookEvents& agentHookEvents() {
  static const AgentHookEvents events{
      {"SessionStart", session}, {"UserPromptSubmit", none}, {"PreToolUse", any},
      {"PostToolUse", any},      {"PostToolUseFailure", any}, {"SubagentStart", none},
      {"SubagentStop", none},    {"PermissionRequest", any}, {"Notification", any},
      {"PreCompact", compact},   {"PostCompact", compact},   {"Stop", none},
      {"StopFailure", none},     {"TeammateIdle", none},     {"SessionEnd", none}};
  return events;
}

// Unlike the table above, the tool events carry an empty matcher instead of "*", and
// PermissionRequest has none at all.
const AgentHookEvents& codexHookEvents() {
  static const AgentHookEvents events{
      {"SessionStart", session},   {"UserPromptSubmit", none}, {"PreToolUse", empty},
      {"PostToolUse", empty},      {"PermissionRequest", none}, {"PreCompact", compact},
      {"PostCompact", compact},    {"Stop", none},              {"SubagentStop", none},
      {"SessionEnd", none}};
  return events;
}

// None of these names is known to agentHookTimeout(), which would answer 5 for each, BeforeTool
// included.
const AgentHookEvents& geminiHookEvents() {
  static const AgentHookEvents events =
      unmatched({"SessionStart", "SessionEnd", "BeforeAgent", "AfterAgent", "BeforeTool",
                 "AfterTool", "Notification", "PreCompress"});
  return events;
}

// "preToolUse" is not "PreToolUse" to agentHookTimeout(), so it too would get the limit of 5.
const AgentHookEvents& cursorHookEvents() {
  static const AgentHookEvents events = unmatched(
      {"sessionStart", "sessionEnd", "beforeSubmitPrompt", "preToolUse", "postToolUse",
       "postToolUseFailure", "afterShellExecution", "afterFileEdit", "afterMCPExecution",
       "afterAgentResponse", "subagentStop", "preCompact", "stop"});
  return events;
}

// The same as the qoder table but without SubagentStart and StopFailure.
const AgentHookEvents& qwenHookEvents() {
  static const AgentHookEvents events{
      {"SessionStart", none},      {"UserPromptSubmit", none}, {"PreToolUse", any},
      {"PostToolUse", any},        {"PostToolUseFailure", any}, {"PermissionRequest", any},
      {"Notification", any},       {"PreCompact", none},        {"SubagentStop", none},
      {"Stop", none},              {"SessionEnd", none}};
  return events;
}

// qoderWorkHookEvents() is derived from this table, so an event added here appears there too.
const AgentHookEvents& qoderHookEvents() {
  static const AgentHookEvents events{
      {"SessionStart", none},      {"UserPromptSubmit", none}, {"PreToolUse", any},
      {"PostToolUse", any},        {"PostToolUseFailure", any}, {"PermissionRequest", any},
      {"Notification", any},       {"PreCompact", none},        {"SubagentStart", none},
      {"SubagentStop", none},      {"Stop", none},              {"StopFailure", none},
      {"SessionEnd", none}};
  return events;
}

// Filtered from the qoder table once, on the first call: 13 events less StopFailure leave 12, with
// matchers and order unchanged.
const AgentHookEvents& qoderWorkHookEvents() {
  static const AgentHookEvents events = [] {
    AgentHookEvents list;
    for (const auto& event : qoderHookEvents())
      if (event.name != "StopFailure") list.push_back(event);
    return list;
  }();
  return events;
}

// There is no SessionEnd here; Stop is the last thing this table covers.
const AgentHookEvents& zcodeHookEvents() {
  static const AgentHookEvents events{
      {"SessionStart", none},      {"UserPromptSubmit", none}, {"PreToolUse", any},
      {"PermissionRequest", any},  {"PostToolUse", any},       {"PostToolUseFailure", any},
      {"Stop", none}};
  return events;
}

// Has no PermissionRequest, and Notification goes without a matcher, unlike in the qwen and qoder
// tables.
const AgentHookEvents& droidHookEvents() {
  static const AgentHookEvents events{
      {"SessionStart", none}, {"UserPromptSubmit", none}, {"PreToolUse", any},
      {"PostToolUse", any},   {"Notification", none},     {"PreCompact", none},
      {"SubagentStop", none}, {"Stop", none},             {"SessionEnd", none}};
  return events;
}

// The tool events and PermissionRequest all take the empty matcher, not "*".
const AgentHookEvents& devinHookEvents() {
  static const AgentHookEvents events{
      {"SessionStart", none},       {"UserPromptSubmit", none}, {"PreToolUse", empty},
      {"PostToolUse", empty},       {"PermissionRequest", empty}, {"Stop", none},
      {"SessionEnd", none}};
  return events;
}

const AgentHookEvents& copilotHookEvents() {
  static const AgentHookEvents events = unmatched(
      {"SessionStart", "UserPromptSubmit", "PreToolUse", "PostToolUse", "PostToolUseFailure",
       "PermissionRequest", "Notification", "PreCompact", "SubagentStop", "Stop", "SessionEnd"});
  return events;
}

const AgentHookEvents& grokHookEvents() {
  static const AgentHookEvents events{
      {"SessionStart", none},      {"UserPromptSubmit", none}, {"PreToolUse", any},
      {"PostToolUse", any},        {"PostToolUseFailure", any}, {"Notification", none},
      {"PreCompact", none},        {"SubagentStop", none},      {"Stop", none},
      {"StopFailure", none},       {"SessionEnd", none}};
  return events;
}

const AgentHookEvents& traeHookEvents() {
  static const AgentHookEvents events{
      {"SessionStart", none}, {"UserPromptSubmit", none}, {"PreToolUse", any},
      {"PostToolUse", any},   {"Notification", none},     {"Stop", none}};
  return events;
}

// Before a tool runs only "run_command" is hooked, afterwards every tool is. A tool of another
// name is thus first seen in PostToolUse.
const AgentHookEvents& antigravityHookEvents() {
  static const AgentHookEvents events{
      {"SessionStart", none},
      {"PreInvocation", none},
      {"PreToolUse", std::string("run_command")},
      {"PostToolUse", any},
      {"PostInvocation", none},
      {"Stop", none}};
  return events;
}

// Names alone, with no place for a matcher; the two lists below have the same form.
const std::vector<std::string>& kiroHookEvents() {
  static const std::vector<std::string> events{
      "SessionStart", "UserPromptSubmit", "PreToolUse",  "PostToolUse", "PermissionRequest",
      "PreCompact",   "PostCompact",      "Stop",        "SessionEnd"};
  return events;
}

const std::vector<std::string>& vibeHookEvents() {
  static const std::vector<std::string> events{"session_start", "pre_agent",  "pre_tool",
                                               "post_tool",     "notification", "post_agent",
                                               "session_end"};
  return events;
}

const std::vector<std::string>& codewhaleHookEvents() {
  static const std::vector<std::string> events{
      "session_start", "message_submit",   "session_busy", "tool_call_before", "tool_call_after",
      "waiting_for_user", "turn_end",      "on_error",     "session_end"};
  return events;
}

// The source matters twice: PreToolUse gets 600 only for a gate source and otherwise falls through
// to 5, and PermissionRequest gets 7200 for "codex" but 86400 for others. Any other event gets 5.
int agentHookTimeout(const std::string& source, const std::string& event) {
  if (event == "PreToolUse" && agentGateHookSources().count(source)) return 600;
  if (event == "PermissionRequest") return source == "codex" ? 7200 : 86400;
  return 5;
}

// For "codex" and "Stop" the script is called with the arguments codex on Stop; without an event
// the source is the only one. Both go in unquoted, so they must be plain words: a single quote
// would end the string given to sh -c.
std::string agentHookCommand(const std::string& source, const std::optional<std::string>& event) {
  // $HOME stays unexpanded until the hook runs, so the command holds no user's path. The inner
  // double quotes keep a home folder with spaces in one piece.
  const std::string script = "\"$HOME/.zarn-nimbar/bin/zarn-nimbar-hook\"";
  std::string argument = source;
  if (event) argument += " on " + *event;
  // The -x test makes the hook do nothing once the script is gone, and "exit 0" reports success
  // however the script ended, so its exit status never reaches the agent tool.
  return "/bin/sh -c '[ -x " + script + " ] && " + script + " " + argument + "; exit 0'";
}

}  // namespace nimbar
