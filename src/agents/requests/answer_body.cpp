/*
 * Turns an allow or deny into the JSON text a given agent tool expects. The decision object is
 * built first, then wrapped in a shape chosen by source, then serialised. Copilot, devin and the
 * gate sources get shapes made from the verdict and note alone, so the decision object doesn't
 * reach them.
 */
#include "agents/requests/answer_body.h"

#include "agents/requests/agent_sources.h"
#include "agents/requests/answer_text.h"

namespace nimbar {

namespace {

using nlohmann::json;

bool present(const std::optional<std::string>& message) { return message && !message->empty(); }

bool oneOf(const std::string& source, std::initializer_list<const char*> names) {
  for (const char* name : names)
    if (source == name) return true;
  return false;
}

// The answer of a gate source: an allow is always the empty object.
json gateShape(bool allow, const std::string& source, const std::optional<std::string>& message) {
  if (allow) return json::object();
  // Gate denials carry a reason even without a note, whereas copilot and devin simply leave theirs
  // out.
  const std::string reason = present(message) ? *message : "Denied from Zarn Nimbar";
  if (oneOf(source, {"droid", "kimi", "qwenwork", "workbuddy", "trae"}))
    return {{"hookSpecificOutput",
             {{"hookEventName", "PreToolUse"},
              {"permissionDecision", "deny"},
              {"permissionDecisionReason", reason}}}};
  if (oneOf(source, {"grok", "vibe", "codewhale", "antigravity"}))
    return {{"decision", "deny"}, {"reason", reason}};
  // With the current sets this is reached by the plug-in sources: pi, omp, gajae and hermes.
  return {{"block", true}, {"reason", reason}};
}

}  // namespace

json agentDecisionShape(bool allow, const std::string& source, const json& decision,
                        const std::optional<std::string>& message) {
  if (source == "copilot") {
    json out{{"behavior", allow ? "allow" : "deny"}};
    if (!allow && present(message)) out["message"] = *message;
    return out;
  }
  if (source == "devin") {
    json out{{"decision", allow ? "approve" : "block"}};
    if (!allow && present(message)) out["reason"] = *message;
    return out;
  }
  if (agentGateSources().count(source)) return gateShape(allow, source, message);
  // The fallback for the other sources, unknown ids included; the decision goes in whole.
  return {{"hookSpecificOutput",
           {{"hookEventName", "PermissionRequest"}, {"decision", decision}}}};
}

std::string agentDecision(bool allow, const std::string& source,
                          const std::optional<json>& updatedInput,
                          const std::optional<json>& permissions,
                          const std::optional<std::string>& message) {
  json decision{{"behavior", allow ? "allow" : "deny"}};
  if (!allow && present(message)) decision["message"] = *message;
  // Updated input and permissions are dropped without notice for other sources and for denials.
  if (allow && source == "claude") {
    if (updatedInput) decision["updatedInput"] = *updatedInput;
    if (permissions && permissions->is_array() && !permissions->empty())
      decision["updatedPermissions"] = *permissions;
  }
  // Invalid UTF-8, for instance in the note, gives an empty string, so callers must not take empty
  // for a valid answer line.
  return agentAnswerText(agentDecisionShape(allow, source, decision, message)).value_or("");
}

json agentAnswerInput(const json& input, const std::map<std::string, std::string>& answers) {
  // Input that isn't an object is replaced by an empty one, since setting a key on an array or
  // string would throw. An "answers" key already there is overwritten.
  json out = input.is_object() ? input : json::object();
  out["answers"] = answers;
  return out;
}

}  // namespace nimbar
