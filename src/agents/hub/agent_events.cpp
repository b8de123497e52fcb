/*
 * Translates hook payloads of several agent tools into one set of event names and payload fields,
 * and finds the git root of a folder. `agentNormalizedEvent` picks a translator by source, lets it
 * edit the payload and rename the event, and stores the new name in the payload; a translator that
 * returns nothing drops the event. `agentNormalizeEnvelope` applies this to the payload inside an
 * envelope. Repository lookups go through a cache with a time limit, and `agentInternalMessage`
 * cuts the user's words out of a wrapped prompt.
 */
#include "agents/hub/agent_events.h"

#include "agents/sources/text_units.h"
#include "core/json/json_read.h"

#include <QString>

#include <sys/stat.h>

#include <algorithm>
#include <map>

namespace nimbar {

using nlohmann::json;

namespace {

// Hosts that run Claude Code's hooks through an embedded agent SDK.
const std::map<std::string, std::string, std::less<>> kSDKHostSources = {
    {"com.lukilabs.craft-agent", "craft"},
    {"com.codepilot.app", "codepilot"},
};

const std::map<std::string, std::string, std::less<>> kGeminiNames = {
    {"BeforeAgent", "UserPromptSubmit"}, {"AfterAgent", "Stop"},      {"BeforeTool", "PreToolUse"},
    {"AfterTool", "PostToolUse"},        {"PreCompress", "PreCompact"},
};

// Sets `to` from the text in `from`, or removes `to` when there is none.
void moveText(json& payload, const char* to, const char* from) {
  // The text is copied and `from` stays in the payload. `payload` must be a JSON object, since
  // erasing by key throws on other types.
  if (auto value = jsonMemberText(payload, from)) {
    payload[to] = *value;
  } else {
    payload.erase(to);
  }
}

// Going through QString applies Unicode case rules to the first character instead of looking at a
// single UTF-8 byte.
bool beginsUpperCase(const std::string& name) {
  const QString wide = QString::fromUtf8(name);
  return !wide.isEmpty() && wide.front().isUpper();
}

std::string lowered(std::string s) {
  // The unsigned char parameter matters: std::tolower is undefined for negative values, which a
  // plain char can hold for non-ASCII bytes.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

std::optional<std::string> normalizeGemini(std::string name, json& payload) {
  // Names outside the table pass through unchanged, so this translator drops no event. The checks
  // below see the translated name: "AfterAgent" becomes "Stop" and then gets its last message
  // filled in.
  if (const auto it = kGeminiNames.find(name); it != kGeminiNames.end()) name = it->second;
  if (name == "Stop") {
    if (auto response = jsonMemberText(payload, "prompt_response")) payload["last_assistant_message"] = *response;
  }
  if (name == "Notification" && jsonMemberText(payload, "notification_type") == "ToolPermission") {
    payload["notification_type"] = "permission_prompt";
  }
  return name;
}

std::optional<std::string> normalizeCursor(const std::string& name, json& payload) {
  // Existing values win; the conversation id is only a fallback for the session id.
  if (!jsonMemberText(payload, "session_id")) {
    if (auto conversation = jsonMemberText(payload, "conversation_id")) payload["session_id"] = *conversation;
  }
  if (!jsonMemberText(payload, "cwd")) {
    const json* roots = jsonMember(payload, "workspace_roots");
    // The first root becomes the working folder only if the array is not empty and holds nothing
    // but strings; otherwise `cwd` stays unset.
    if (roots && roots->is_array() && !roots->empty() &&
        std::all_of(roots->begin(), roots->end(), [](const json& r) { return r.is_string(); })) {
      payload["cwd"] = roots->front();
    }
  }

  // Finished tool calls become "ToolActivity" here, not "PostToolUse", in line with the shell,
  // edit and subagent cases below.
  static const std::map<std::string, std::string, std::less<>> kPlain = {
      {"sessionStart", "SessionStart"},   {"sessionEnd", "SessionEnd"}, {"beforeSubmitPrompt", "UserPromptSubmit"},
      {"preToolUse", "PreToolUse"},       {"preCompact", "PreCompact"}, {"postToolUse", "ToolActivity"},
      {"afterMCPExecution", "ToolActivity"},
  };
  if (const auto it = kPlain.find(name); it != kPlain.end()) return it->second;
  // Comparing an optional with text is false when it is empty, so a missing status counts as a
  // normal stop.
  if (name == "stop") return jsonMemberText(payload, "status") == "error" ? "StopFailure" : "Stop";
  if (name == "afterAgentResponse") {
    moveText(payload, "last_assistant_message", "text");
    return "AgentMessage";
  }
  if (name == "postToolUseFailure") {
    moveText(payload, "error", "error_message");
    return "ToolActivity";
  }
  // The event carries its command at the top level, so a tool name and a tool input are built from
  // it, giving it the shape of a tool call. A missing command becomes an empty string.
  if (name == "afterShellExecution") {
    payload["tool_name"] = "Shell";
    payload["tool_input"] = {{"command", jsonMemberText(payload, "command").value_or("")}};
    return "ToolActivity";
  }
  if (name == "afterFileEdit") {
    payload["tool_name"] = "Edit";
    payload["tool_input"] = {{"file_path", jsonMemberText(payload, "file_path").value_or("")}};
    return "ToolActivity";
  }
  if (name == "subagentStop") {
    // `description` is preferred, then `task`, then an empty string.
    const std::string description =
        jsonMemberText(payload, "description").value_or(jsonMemberText(payload, "task").value_or(""));
    payload["tool_name"] = "Task";
    payload["tool_input"] = {{"description", description}};
    return "ToolActivity";
  }
  // A capital first letter is taken as a name already in the common form, such as "Stop", and
  // passes through; other unknown names drop the event.
  if (beginsUpperCase(name)) return name;
  return std::nullopt;
}

std::optional<std::string> normalizeKimi(std::string name, json& payload) {
  if (name == "TurnStarted") name = "UserPromptSubmit";
  else if (name == "PermissionResult") name = "PostToolUse";
  else if (name == "Interrupted") name = "Stop";
  // Fills `message` from `body`, or from `title` if there is no body, and only when the payload
  // has no message of its own. The value is copied whatever its JSON type.
  if (!jsonMember(payload, "message")) {
    if (const json* body = jsonMember(payload, "body")) payload["message"] = *body;
    else if (const json* title = jsonMember(payload, "title")) payload["message"] = *title;
  }
  if (!jsonMember(payload, "error")) {
    if (const json* error = jsonMember(payload, "error_message")) payload["error"] = *error;
  }
  return name;
}

std::optional<std::string> catalogVibe(const std::string& event, json& payload) {
  static const std::map<std::string, std::string, std::less<>> kNames = {
      {"session_start", "SessionStart"}, {"session_end", "SessionEnd"},       {"pre_agent", "UserPromptSubmit"},
      {"pre_tool", "PreToolUse"},        {"PermissionRequest", "PermissionRequest"}, {"post_tool", "PostToolUse"},
  };
  if (const auto it = kNames.find(event); it != kNames.end()) return it->second;
  if (event == "post_agent") {
    // The check protects a message that is already there, because `moveText` would overwrite it,
    // or erase it when `response_text` is missing.
    if (!jsonMemberText(payload, "last_assistant_message"))
      moveText(payload, "last_assistant_message", "response_text");
    return "Stop";
  }
  if (event != "notification") return std::nullopt;
  // A finished or failed turn can arrive as a notification and becomes a stop event. Other types,
  // and a missing one, remain a "Notification"; two of them get the common type name first.
  const auto type = jsonMemberText(payload, "notification_type");
  if (type == "turn_failed") return "StopFailure";
  if (type == "turn_completed") return "Stop";
  if (type == "approval_requested") payload["notification_type"] = "permission_prompt";
  if (type == "question_asked") payload["notification_type"] = "elicitation_dialog";
  return "Notification";
}

std::optional<std::string> catalogCodeWhale(const std::string& event, json& payload) {
  // Two events, `message_submit` and `session_busy`, share "UserPromptSubmit", so one turn may
  // report it more than once.
  static const std::map<std::string, std::string, std::less<>> kNames = {
      {"session_start", "SessionStart"},   {"session_end", "SessionEnd"},
      {"message_submit", "UserPromptSubmit"}, {"session_busy", "UserPromptSubmit"},
      {"tool_call_before", "PreToolUse"},  {"PermissionRequest", "PermissionRequest"},
      {"tool_call_after", "PostToolUse"},  {"turn_end", "Stop"},
      {"on_error", "StopFailure"},
  };
  if (const auto it = kNames.find(event); it != kNames.end()) return it->second;
  if (event == "waiting_for_user") {
    payload["notification_type"] = "permission_prompt";
    return "Notification";
  }
  return std::nullopt;
}

// The path without its last component ("/a/b" -> "/a", "/a" -> "/", "a" -> "").
std::string parentFolder(const std::string& folder) {
  const auto slash = folder.rfind('/');
  if (slash == std::string::npos) return {};
  if (slash == 0) return "/";
  // Steps back over repeated slashes, so "/a//b" gives "/a". If only slashes precede the last
  // component, as in "//a", the parent is the root.
  auto end = folder.find_last_not_of('/', slash);
  return end == std::string::npos ? "/" : folder.substr(0, end + 1);
}

bool holdsGitEntry(const std::string& folder) {
  struct stat st {};
  const std::string entry = folder == "/" ? "/.git" : folder + "/.git";
  // stat succeeds for a file as well as a folder, so worktrees and submodules, where .git is a
  // file, count too.
  return ::stat(entry.c_str(), &st) == 0;
}

}  // namespace

std::string agentEventSource(const json& envelope) {
  const json empty = json::object();
  const json& payload = jsonMember(envelope, "payload") ? *jsonMember(envelope, "payload") : empty;
  // This field outranks the envelope's own `source`, so a payload that carries it counts as Cursor
  // whatever source was sent.
  if (payload.is_object() && payload.contains("cursor_version")) return "cursor";

  // An envelope without a source counts as "claude", which also makes it subject to the host check
  // below.
  const std::string source = jsonMemberText(envelope, "source").value_or("claude");
  if (source == "codebuddy" &&
      lowered(jsonMemberText(envelope, "bundle").value_or("")).find("workbuddy") != std::string::npos) {
    return "workbuddy";
  }
  // The bundle is consulted only when no terminal is named. For example, source "claude" with an
  // empty `term` and bundle "com.codepilot.app" gives "codepilot"; with a terminal set it stays
  // "claude".
  if (source == "claude" && jsonMemberText(envelope, "term").value_or("").empty()) {
    if (const auto bundle = jsonMemberText(envelope, "bundle")) {
      if (const auto it = kSDKHostSources.find(*bundle); it != kSDKHostSources.end()) return it->second;
    }
  }
  return source;
}

json agentEnvelopeWithoutPayload(const json& envelope) {
  json copy = json::object();
  if (!envelope.is_object()) return copy;
  // Copies member by member instead of copying everything and erasing, so the payload is never
  // duplicated.
  for (const auto& [key, value] : envelope.items())
    if (key != "payload") copy[key] = value;
  return copy;
}

std::optional<std::string> agentCatalogEvent(const std::string& source, const std::string& event, json& payload) {
  if (source == "vibe") return catalogVibe(event, payload);
  if (source == "codewhale") return catalogCodeWhale(event, payload);
  // Other sources are taken to use the common names already, so event and payload stay as they
  // are.
  return event;
}

// `payload` is taken by value, so the translators edit this function's own object. Without a text
// `hook_event_name` there is nothing to translate and the event is dropped.
std::optional<AgentEvent> agentNormalizedEvent(const std::string& source, json payload) {
  auto name = jsonMemberText(payload, "hook_event_name");
  if (!name) return std::nullopt;
  std::optional<std::string> result;
  if (source == "gemini") result = normalizeGemini(*name, payload);
  else if (source == "cursor") result = normalizeCursor(*name, payload);
  else if (source == "kimi") result = normalizeKimi(*name, payload);
  else result = agentCatalogEvent(source, *name, payload);
  if (!result) return std::nullopt;
  payload["hook_event_name"] = *result;
  return AgentEvent{*result, std::move(payload)};
}

std::optional<std::string> agentNormalizeEnvelope(json& envelope) {
  if (!envelope.is_object()) return std::nullopt;
  const auto raw = envelope.find("payload");
  // Both shape checks come before anything is moved, so an envelope refused here is unchanged.
  if (raw == envelope.end() || !raw->is_object()) return std::nullopt;
  auto event = agentNormalizedEvent(agentEventSource(envelope), std::move(*raw));
  if (!event) return std::nullopt;
  *raw = std::move(event->payload);
  return std::move(event->name);
}

std::optional<std::string> agentRepoRootUncached(const std::string& path) {
  std::string folder = path;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  // Looks at the folder itself and then its parents, at most 12 folders in all: "/a/b" checks
  // "/a/b", "/a" and "/". A repository root further up is not found.
  for (int examined = 0; examined < 12 && !folder.empty(); ++examined) {
    if (holdsGitEntry(folder)) return folder;
    const std::string parent = parentFolder(folder);
    // The parent of a relative single name is empty and the parent of "/" is "/" itself; either
    // one ends the climb.
    if (parent.empty() || parent == folder) return std::nullopt;
    folder = parent;
  }
  return std::nullopt;
}

AgentRepoRootCache::AgentRepoRootCache(Clock::duration maxAge, size_t capacity)
    : maxAge_(maxAge), capacity_(capacity) {}

std::optional<std::string> AgentRepoRootCache::lookup(const std::string& path, Clock::time_point now) {
  {
    std::lock_guard lock(mutex_);
    const auto it = entries_.find(path);
    // A remembered "no repository" is returned as well, so a new .git entry may go unnoticed until
    // the entry reaches `maxAge_`.
    if (it != entries_.end() && now - it->second.checked < maxAge_) return it->second.root;
  }
  // The lock is not held during the file system calls, so a slow disk does not block other
  // lookups. Two threads may examine the same path at once; the later one simply overwrites the
  // entry.
  auto root = agentRepoRootUncached(path);
  std::lock_guard lock(mutex_);
  // When full, expired entries go first; if that frees no room the whole cache is emptied, which
  // costs repeated lookups but keeps its size bounded.
  if (entries_.size() >= capacity_) {
    std::erase_if(entries_, [&](const auto& item) { return now - item.second.checked >= maxAge_; });
    if (entries_.size() >= capacity_) entries_.clear();
  }
  entries_[path] = Entry{root, now};
  return root;
}

std::optional<std::string> agentRepoRoot(const std::string& path) {
  static AgentRepoRootCache cache;
  return cache.lookup(path, AgentRepoRootCache::Clock::now());
}

std::string agentInternalMessage(const std::string& text) {
  static constexpr std::string_view kOpen = "当前用户说：\n";
  static constexpr std::string_view kPolicy = "\n本轮权限策略";
  // The last opening marker counts, so earlier copies of it in the wrapped text are skipped. Text
  // without the marker is returned as it is, untrimmed.
  const auto open = text.rfind(kOpen);
  if (open == std::string::npos) return text;
  std::string words = text.substr(open + kOpen.size());
  // The policy section is optional; without it, everything after the opening marker is kept.
  if (const auto policy = words.find(kPolicy); policy != std::string::npos) words.resize(policy);
  return trimText(words);
}

}  // namespace nimbar
