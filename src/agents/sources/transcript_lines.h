#pragma once

#include "agents/sources/codex_question.h"
#include "agents/sources/transcript_item.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nimbar {

// Readers of single transcript records, shared by the transcript parser and
// the hub's reader of a transcript's newest lines. Pure; malformed input
// gives nothing or an empty value, never an error.

// One JSON Lines record (without its line feed) as an object. Lines of
// 262,144 bytes or more are thinned by agentStripInlineImages first; a line
// still over 999,999 bytes gives nothing, as does anything but an object.
std::optional<nlohmann::json> agentTranscriptJSON(std::string_view line);

// The bytes with the content of every inline picture emptied: the value
// after "data":" and an image address after "image_url":"data:". A quote
// ends the value only after an even run of backslashes.
std::string agentStripInlineImages(std::string_view data);

// The question of a Codex request_user_input call, or none.
std::optional<AgentCodexQuestion> agentCodexQuestion(const nlohmann::json& payload);

// The text the user typed, from a "user_message" event (unless `modern` is
// true) or a completed UserMessage item (unless `modern` is false).
std::optional<std::string> agentCodexUserText(const nlohmann::json& payload, std::optional<bool> modern);

// The desktop app's next-step tool: its name ends in "ccd_turn__wrap_up".
bool agentTranscriptNextStepTool(std::string_view name);
// The desktop app's plan tool: its name ends in "ccd_turn__update_plan".
bool agentTranscriptPlanTool(std::string_view name);

struct AgentNextStep {
  std::string recap;
  std::string ask;
  std::vector<std::string> actions;
  bool operator==(const AgentNextStep&) const = default;
};
// The next-step tool's input: the recap trimmed, the question as one line
// (200 characters), the action labels as one line each (40 characters).
AgentNextStep agentNextStep(const nlohmann::json* input);

// The plan after one call of the plan tool: "items" (a list, or a text
// holding one) replaces it; otherwise "advance", "done" and "start" update
// the current steps, in that order. Values of the wrong type are ignored.
std::vector<AgentPlanStep> agentApplyPlan(std::vector<AgentPlanStep> steps, const nlohmann::json* input);

}  // namespace nimbar
