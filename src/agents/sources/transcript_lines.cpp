/*
 * Parses single transcript lines and picks out of the resulting JSON the user texts, questions,
 * next steps and plan changes. agentTranscriptJSON comes first and drops bulky image data from
 * long lines before parsing; the other functions work on parsed values. Members that are missing
 * or of the wrong type are mostly skipped or replaced by defaults, so one odd entry does not lose
 * the rest. Plans are passed in and returned by value, with no state kept here between calls.
 */
#include "agents/sources/transcript_lines.h"

#include "agents/sources/session_text.h"
#include "agents/sources/text_units.h"
#include "core/json/json_read.h"

#include <algorithm>

namespace nimbar {

using nlohmann::json;

namespace {

// Lines from this size on are searched for image data; shorter ones are parsed as they are.
constexpr size_t kThinFrom = 262'144;
// Compared after thinning, so a line of several megabytes still passes when most of it is image
// data.
constexpr size_t kLargestLine = 999'999;
constexpr std::string_view kDataMarker = "\"data\":\"";
constexpr std::string_view kImageMarker = "\"image_url\":\"data:";

// The closing quote of a string value that starts at `from`: a quote after
// an even run of backslashes (the quote itself is not escaped).
size_t closingQuote(std::string_view data, size_t from) {
  for (size_t at = data.find('"', from); at != std::string_view::npos; at = data.find('"', at + 1)) {
    size_t slashes = 0;
    while (at - slashes > from && data[at - slashes - 1] == '\\') ++slashes;
    // In `\"` one backslash escapes the quote and the search goes on; in `\\"` the two backslashes
    // are a pair and the quote closes the string.
    if (slashes % 2 == 0) return at;
  }
  // An unclosed string reaches to the end of the data, so the caller drops all the rest.
  return data.size();
}

// A JSON value that is an array, or a text holding one.
json listValue(const json* value) {
  if (!value) return json();
  // Text that doesn't parse becomes JSON null, which callers turn away with their is_array check.
  if (value->is_string()) return parseJson(value->get<std::string>()).value_or(json());
  return *value;
}

std::optional<AgentCodexQuestionItem> questionItem(const json& question) {
  std::string text;
  // Tried in this order; the first key with a non-empty text supplies the question.
  for (const char* key : {"question", "title", "header"}) {
    if (auto value = jsonMemberText(question, key); value && !value->empty()) {
      text = trimText(*value);
      break;
    }
  }
  if (text.empty()) return std::nullopt;
  AgentCodexQuestionItem item{text, {}, false};
  if (const json* options = jsonMember(question, "options"); options && options->is_array()) {
    for (const auto& option : *options) {
      if (option.is_string()) {
        item.options.push_back({option.get<std::string>(), ""});
      } else if (auto label = jsonMemberText(option, "label")) {
        item.options.push_back({*label, jsonMemberText(option, "description").value_or("")});
      }
    }
  }
  const json* multi = jsonMember(question, "multiSelect");
  // The second spelling counts only when the first is missing or not a boolean, so "multiSelect":
  // false wins over "multi_select": true.
  if (!multi || !multi->is_boolean()) multi = jsonMember(question, "multi_select");
  item.multi = multi && multi->is_boolean() && multi->get<bool>();
  return item;
}

std::vector<AgentPlanStep> planFromItems(const json& items) {
  std::vector<AgentPlanStep> plan;
  for (const auto& item : items) {
    auto content = jsonMemberText(item, "content");
    if (!content) continue;
    std::string text = agentOneLine(*content, 80);
    if (text.empty()) continue;
    const auto status = agentPlanStatusFromName(jsonMemberText(item, "status").value_or(""));
    // An unknown or missing status keeps the step as pending, while an item without content is
    // left out.
    plan.push_back({std::move(text), status.value_or(AgentPlanStep::Status::pending)});
  }
  return plan;
}

// Finishes the first step in progress, then starts the first pending one: completed, in progress,
// pending becomes completed, completed, in progress. The order matters, since a step started first
// could be the one finished right after. With nothing in progress, only the start happens.
void advancePlan(std::vector<AgentPlanStep>& steps) {
  using Status = AgentPlanStep::Status;
  for (auto& step : steps)
    if (step.status == Status::inProgress) {
      step.status = Status::completed;
      break;
    }
  for (auto& step : steps)
    if (step.status == Status::pending) {
      step.status = Status::inProgress;
      break;
    }
}

void markStep(std::vector<AgentPlanStep>& steps, const json& number, AgentPlanStep::Status status) {
  const auto n = jsonInteger(number);
  // Steps are numbered from 1. Numbers outside the list, and values that aren't integers, change
  // nothing.
  if (n && *n >= 1 && *n <= static_cast<int64_t>(steps.size())) steps[*n - 1].status = status;
}

}  // namespace

std::string agentStripInlineImages(std::string_view data) {
  std::string out;
  out.reserve(data.size());
  size_t position = 0;
  while (true) {
    const size_t dataAt = data.find(kDataMarker, position);
    const size_t imageAt = data.find(kImageMarker, position);
    if (dataAt == std::string_view::npos && imageAt == std::string_view::npos) break;
    // A marker that isn't found has position npos, the largest value, so the comparison picks the
    // nearer marker even when one is missing.
    const bool image = imageAt < dataAt;
    const size_t at = image ? imageAt : dataAt;
    const size_t markerEnd = at + (image ? kImageMarker.size() : kDataMarker.size());
    // The image marker ends in the five characters "data:", which belong to the value and are
    // dropped with it: `{"image_url":"data:abc"}` becomes `{"image_url":""}`.
    out.append(data.substr(position, markerEnd - position - (image ? 5 : 0)));
    // Continues at the closing quote itself, so the quote is copied with the next stretch and the
    // JSON stays well formed.
    position = closingQuote(data, markerEnd);
  }
  out.append(data.substr(position));
  return out;
}

std::optional<json> agentTranscriptJSON(std::string_view line) {
  std::string thinned;
  if (line.size() >= kThinFrom) {
    thinned = agentStripInlineImages(line);
    // `line` now views `thinned`, which is declared outside this block so that it outlives the
    // parsing.
    line = thinned;
  }
  if (line.size() > kLargestLine) return std::nullopt;
  auto value = parseJson(line);
  if (!value || !value->is_object()) return std::nullopt;
  return value;
}

std::optional<AgentCodexQuestion> agentCodexQuestion(const json& payload) {
  if (jsonMemberText(payload, "type") != "function_call") return std::nullopt;
  const auto name = jsonMemberText(payload, "name");
  if (!name || !name->starts_with("request_user_input")) return std::nullopt;
  // Stays an empty object when the arguments are missing or don't parse; no questions are then
  // found and the result is none.
  json arguments = json::object();
  if (auto text = jsonMemberText(payload, "arguments"))
    if (auto parsed = parseJson(*text); parsed && parsed->is_object()) arguments = std::move(*parsed);
  AgentCodexQuestion question;
  if (const json* questions = jsonMember(arguments, "questions"); questions && questions->is_array()) {
    for (const auto& entry : *questions)
      if (entry.is_object())
        if (auto item = questionItem(entry)) question.items.push_back(std::move(*item));
  }
  if (question.items.empty()) return std::nullopt;
  question.id = jsonMemberText(payload, "call_id").value_or("");
  // The texts of several questions are joined, one a line, in their original order.
  for (const auto& item : question.items) question.text += (question.text.empty() ? "" : "\n") + item.text;
  return question;
}

// `modern` chooses which record form counts: true takes only "item_completed", false only
// "user_message", and unset takes both. None means the payload is no user message in an accepted
// form; an accepted one without text gives an empty string.
std::optional<std::string> agentCodexUserText(const json& payload, std::optional<bool> modern) {
  const auto type = jsonMemberText(payload, "type");
  if (type == "user_message" && modern != true) return jsonMemberText(payload, "message").value_or("");
  if (type != "item_completed" || modern == false) return std::nullopt;
  const json* item = jsonMember(payload, "item");
  if (!item || !item->is_object() || jsonMemberText(*item, "type") != "UserMessage") return std::nullopt;
  std::string text;
  bool first = true;
  if (const json* content = jsonMember(*item, "content"); content && content->is_array()) {
    for (const auto& part : *content) {
      auto piece = jsonMemberText(part, "text");
      if (!piece) continue;
      text += (first ? "" : "\n") + *piece;
      // A flag instead of a test for empty text, so that an empty first part still gets its line
      // break: "" and "b" give a line break and "b".
      first = false;
    }
  }
  return text;
}

// Only the end is compared, so the name may carry a prefix.
bool agentTranscriptNextStepTool(std::string_view name) { return name.ends_with("ccd_turn__wrap_up"); }
bool agentTranscriptPlanTool(std::string_view name) { return name.ends_with("ccd_turn__update_plan"); }

AgentNextStep agentNextStep(const json* input) {
  const json empty = json::object();
  // Missing input, or input that is no object, is read as an empty object and gives a step with
  // empty fields.
  const json& in = input && input->is_object() ? *input : empty;
  AgentNextStep step;
  const json actions = listValue(jsonMember(in, "actions"));
  if (actions.is_array()) {
    for (const auto& action : actions) {
      auto label = jsonMemberText(action, "label");
      if (!label) continue;
      std::string line = agentOneLine(*label, 40);
      if (!line.empty()) step.actions.push_back(std::move(line));
    }
  }
  // The recap keeps its inner line breaks, unlike the ask, which is folded into one line.
  step.recap = trimText(jsonMemberText(in, "recap").value_or(""));
  step.ask = agentOneLine(jsonMemberText(in, "ask").value_or(""), 200);
  return step;
}

// A full "items" list replaces the plan; otherwise "advance", "done" and "start" edit it in that
// order, each seeing the result of the one before. From in progress, pending, pending, the input
// advance true, done [2], start 3 gives completed, completed, in progress.
std::vector<AgentPlanStep> agentApplyPlan(std::vector<AgentPlanStep> steps, const json* input) {
  const json empty = json::object();
  const json& in = input && input->is_object() ? *input : empty;
  const json items = listValue(jsonMember(in, "items"));
  // An empty list passes this test too and clears the plan. A list with an entry that is no object
  // is ignored as a whole, and the edits below apply.
  if (items.is_array() && std::all_of(items.begin(), items.end(), [](const json& v) { return v.is_object(); }))
    return planFromItems(items);
  if (const json* advance = jsonMember(in, "advance"); advance && jsonFlag(*advance) == true) advancePlan(steps);
  // One entry that isn't an integer voids the whole "done" list, while a number out of range is
  // only skipped.
  if (const json* done = jsonMember(in, "done"); done && done->is_array() &&
      std::all_of(done->begin(), done->end(), [](const json& v) { return jsonInteger(v).has_value(); }))
    for (const auto& number : *done) markStep(steps, number, AgentPlanStep::Status::completed);
  if (const json* start = jsonMember(in, "start")) markStep(steps, *start, AgentPlanStep::Status::inProgress);
  return steps;
}

}  // namespace nimbar
