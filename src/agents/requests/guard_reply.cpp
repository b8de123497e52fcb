/*
 * Decides whether one hook message needs a confirmation: it narrows the JSON step by step, hands
 * the tool name and input to agentDanger, and wraps any reason found in the answer text. Each
 * failed check ends in no reply.
 */
#include "agents/requests/guard_reply.h"

#include "agents/requests/answer_text.h"
#include "agents/requests/danger.h"

namespace nimbar {

std::optional<std::string> agentGuardReply(const nlohmann::json& envelope, bool enabled) {
  if (!enabled || !envelope.is_object()) return std::nullopt;
  auto source = envelope.find("source");
  // Only a text other than "claude" ends it here; a missing or non-text source goes on to the
  // payload checks.
  if (source != envelope.end() && source->is_string() && *source != "claude") return std::nullopt;
  auto payload = envelope.find("payload");
  if (payload == envelope.end() || !payload->is_object()) return std::nullopt;
  auto event = payload->find("hook_event_name");
  if (event == payload->end() || *event != "PreToolUse") return std::nullopt;
  auto tool = payload->find("tool_name");
  if (tool == payload->end() || !tool->is_string()) return std::nullopt;
  auto input = payload->find("tool_input");
  if (input == payload->end()) return std::nullopt;
  auto danger = agentDanger(tool->get<std::string>(), *input);
  if (!danger) return std::nullopt;
  return agentAnswerText({{"hookSpecificOutput",
                           {{"hookEventName", "PreToolUse"},
                            {"permissionDecision", "ask"},
                            {"permissionDecisionReason", "Zarn Nimbar: " + danger->reason}}}});
}

}  // namespace nimbar
