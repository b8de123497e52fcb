/*
 * Turns the hook envelopes of different agents into one common shape. agentPreparedEnvelope is the
 * main path: it cuts long texts, drops a payload whose keys don't fit its source, renames
 * source-specific keys, fills in a missing folder and refuses a bad session id; none means that
 * the envelope is to be dropped. agentGateEnvelope works on the common names: it turns a dangerous
 * tool call of a listed source into a permission request, and gives none for the rest.
 */
#include "agents/hub/envelope.h"

#include "agents/requests/agent_sources.h"
#include "agents/requests/danger.h"
#include "core/log.h"
#include "core/text.h"

#include <algorithm>
#include <array>
#include <utility>

namespace nimbar {

namespace {

using nlohmann::json;

bool has(const json& object, const char* key) { return object.contains(key); }

bool nonEmptyString(const json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() && !it->get_ref<const std::string&>().empty();
}

// Copies `from` to `to` when `to` is missing; removes `to` when both are.
void fallBack(json& out, const json& original, const char* to, const char* from) {
  // A member that is present wins even when it is null or empty.
  if (out.contains(to)) return;
  if (auto it = original.find(from); it != original.end()) out[to] = *it;
}

void antigravityTool(json& out) {
  auto call = out.find("toolCall");
  if (call == out.end() || !call->is_object()) return;
  // A copy, so that the writes to `out` below don't touch what is being read.
  const json toolCall = *call;
  if (auto name = toolCall.find("name"); name != toolCall.end())
    out["tool_name"] = *name;
  else
    out.erase("tool_name");
  json input = json::object();
  if (auto args = toolCall.find("args"); args != toolCall.end() && args->is_object()) input = *args;
  if (!input.contains("command") && input.contains("CommandLine")) input["command"] = input["CommandLine"];
  out["tool_input"] = std::move(input);
}

void antigravityStop(json& out, const json& original) {
  std::string error;
  if (auto it = original.find("error"); it != original.end() && it->is_string())
    error = trimmedText(it->get<std::string>());
  auto reason = out.find("terminationReason");
  // Either sign is enough. A blank error with another reason stays a plain Stop; the reason ERROR
  // with a blank error becomes StopFailure without an error text.
  bool failed = (reason != out.end() && reason->is_string() && *reason == "ERROR") || !error.empty();
  if (failed) {
    out["hook_event_name"] = "StopFailure";
    if (error.empty())
      out.erase("error");
    else
      out["error"] = error;
  } else {
    out.erase("error");
  }
}

}  // namespace

std::string agentEnvelopeSource(const json& envelope) {
  if (!envelope.is_object()) return "claude";
  auto it = envelope.find("source");
  return it != envelope.end() && it->is_string() ? it->get<std::string>() : "claude";
}

// Looks only at which keys are present, so even a null value counts. Under "claude", for instance,
// a prompt_id without a transcript_path makes a duplicate, while the two together do not by
// themselves. Sources other than these two always pass.
bool agentDuplicateHook(const std::string& source, const json& payload) {
  if (source == "claude") {
    return has(payload, "hookEventName") || has(payload, "sessionId") ||
           (has(payload, "prompt_id") && !has(payload, "transcript_path")) ||
           has(payload, "llm_tool_name") ||
           (has(payload, "workspace_roots") && !has(payload, "cursor_version"));
  }
  if (source == "cursor") return has(payload, "hookEventName") || has(payload, "sessionId");
  return false;
}

json agentCamelCasePayload(const json& payload) {
  static const std::array<std::pair<const char*, const char*>, 8> keys{{
      {"hookEventName", "hook_event_name"},
      {"sessionId", "session_id"},
      {"toolName", "tool_name"},
      {"toolInput", "tool_input"},
      {"toolUseId", "tool_use_id"},
      {"transcriptPath", "transcript_path"},
      {"lastAssistantMessage", "last_assistant_message"},
      {"notificationType", "notification_type"},
  }};
  json out = payload;
  // The common name wins where both are present, and the camelCase key is kept beside it.
  for (const auto& [camel, common] : keys) fallBack(out, payload, common, camel);
  if (!nonEmptyString(out, "cwd")) {
    if (auto root = payload.find("workspaceRoot"); root != payload.end() && root->is_string())
      out["cwd"] = *root;
  }
  return out;
}

json agentAntigravityPayload(const json& payload) {
  json out = payload;
  if (!out.contains("session_id")) {
    if (auto id = out.find("conversationId"); id != out.end())
      out["session_id"] = *id;
  }
  // A present cwd is kept, even an empty one. The first path stands in only when the whole list is
  // strings: ["/a", "/b"] gives "/a", ["/a", 1] gives nothing.
  if (!out.contains("cwd")) {
    auto paths = out.find("workspacePaths");
    if (paths != out.end() && paths->is_array() && !paths->empty() &&
        std::all_of(paths->begin(), paths->end(), [](const json& p) { return p.is_string(); }))
      out["cwd"] = paths->front();
  }
  fallBack(out, payload, "transcript_path", "transcriptPath");
  antigravityTool(out);
  if (!out.contains("prompt")) {
    if (auto input = out.find("lastUserInput"); input != out.end() && input->is_string())
      out["prompt"] = *input;
  }
  fallBack(out, payload, "model", "modelName");
  if (auto name = out.find("hook_event_name"); name != out.end() && name->is_string()) {
    if (*name == "PreInvocation") *name = "UserPromptSubmit";
    else if (*name == "PostInvocation") *name = "AgentMessage";
  }
  if (auto name = out.find("hook_event_name"); name != out.end() && *name == "Stop")
    antigravityStop(out, payload);
  return out;
}

std::string agentCutBytes(const std::string& text, size_t limit) {
  if (text.size() <= limit) return text;
  // Steps back to the start of a character. "aé" is the bytes 61 C3 A9; with a limit of 2, the
  // byte at 2 is a continuation and the one at 1 is not, so "a" remains.
  size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;  // a continuation byte
  return text.substr(0, end);
}

std::optional<std::string> agentSessionIdFault(const json& payload) {
  auto id = payload.find("session_id");
  // A missing or non-string id is no fault here; only a string is judged.
  if (id == payload.end() || !id->is_string()) return std::nullopt;
  const auto& text = id->get_ref<const std::string&>();
  if (text.size() > agentSessionIdLimit) return "session id longer than 256 bytes";
  // Unsigned, so that bytes from 0x80 up, as in UTF-8 text, are not taken for control characters.
  for (unsigned char c : text)
    if (c < 0x20 || c == 0x7F) return "session id with a control character";
  return std::nullopt;
}

namespace {

void cutEnvelopeTexts(json& envelope) {
  for (const char* key : {"source", "bundle", "term", "iterm", "host", "focus", "dir", "tty"}) {
    auto it = envelope.find(key);
    if (it == envelope.end() || !it->is_string()) continue;
    const bool path = std::string_view(key) == "dir" || std::string_view(key) == "tty";
    *it = agentCutBytes(it->get<std::string>(), path ? agentEnvelopePathLimit : agentEnvelopeTextLimit);
  }
}

}  // namespace

std::optional<json> agentPreparedEnvelope(json envelope) {
  if (!envelope.is_object()) return envelope;
  cutEnvelopeTexts(envelope);
  auto found = envelope.find("payload");
  if (found == envelope.end() || !found->is_object()) return envelope;
  // Taken out of the envelope while it is worked on; the end of the function puts it back.
  json payload = std::move(*found);
  const std::string source = agentEnvelopeSource(envelope);
  if (agentDuplicateHook(source, payload)) return std::nullopt;
  // Must come before the renames: for grok, the envelope's event then wins over hookEventName, and
  // for antigravity the event names are mapped from hook_event_name.
  if (!payload.contains("hook_event_name") && nonEmptyString(envelope, "event"))
    payload["hook_event_name"] = envelope["event"];
  if (source == "grok") payload = agentCamelCasePayload(payload);
  if (source == "antigravity") payload = agentAntigravityPayload(payload);
  // Comes after the source's own folder members, which are preferred; a dir of "/" is not used.
  if (!nonEmptyString(payload, "cwd") && nonEmptyString(envelope, "dir") && envelope["dir"] != "/")
    payload["cwd"] = envelope["dir"];
  // The id names the session everywhere (file, host, rows): a runaway or
  // garbled one is refused rather than stored.
  if (auto fault = agentSessionIdFault(payload)) {
    logOnce(logHub(), *fault, "agent envelope refused: " + *fault);
    return std::nullopt;
  }
  envelope["payload"] = std::move(payload);
  return envelope;
}

std::optional<json> agentGateEnvelope(json envelope, bool enabled) {
  if (!enabled || !envelope.is_object()) return std::nullopt;
  auto source = envelope.find("source");
  if (source == envelope.end() || !source->is_string() ||
      !agentGateSources().count(source->get<std::string>()))
    return std::nullopt;
  auto payload = envelope.find("payload");
  if (payload == envelope.end() || !payload->is_object()) return std::nullopt;
  auto tool = payload->find("tool_name");
  if (tool == payload->end() || !tool->is_string()) return std::nullopt;
  auto input = payload->find("tool_input");
  // The input must be there and agentDanger must flag it; only then is the event renamed, whatever
  // its name was before.
  if (input == payload->end() || !agentDanger(tool->get<std::string>(), *input)) return std::nullopt;
  (*payload)["hook_event_name"] = "PermissionRequest";
  return envelope;
}

}  // namespace nimbar
