/*
 * Derives what a permission card shows and sends from the shared request, the mode and the typed
 * texts. Much hangs on edited(): while it is true, input() and danger() work on the draft,
 * otherwise on the request itself, and the titles and the replacement input follow. Const calls
 * also write the mutable caches, so sharing one object between threads needs a lock.
 */
#include "agents/requests/permission_rules.h"

#include "agents/requests/command_text.h"
#include "agents/sources/text_units.h"
#include "core/language.h"

#include <algorithm>

namespace nimbar {

namespace {

using nlohmann::json;

// A list such as ["git", "status"] becomes "git status", with no quoting added; an empty list
// gives an empty text, and one non-text part gives none for the whole list.
std::optional<std::string> commandOf(const json& input) {
  const auto it = input.is_object() ? input.find("command") : input.end();
  if (it == input.end()) return std::nullopt;
  if (it->is_string()) return it->get<std::string>();
  if (!it->is_array() || !std::all_of(it->begin(), it->end(), [](const json& v) { return v.is_string(); })) {
    return std::nullopt;
  }
  std::string joined;
  bool first = true;
  for (const auto& part : *it) {
    if (!first) joined += ' ';
    first = false;
    joined += part.get<std::string>();
  }
  return joined;
}

std::string textAt(const json& object, const char* key) {
  const auto it = object.is_object() ? object.find(key) : object.end();
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Tells a missing text from an empty one, which textAt cannot. contains must come first:
// operator[] on a const object with a missing key is undefined behaviour.
bool isText(const json& object, const char* key) {
  return object.is_object() && object.contains(key) && object[key].is_string();
}

std::string place(const json& suggestion) {
  const std::string destination = textAt(suggestion, "destination");
  if (destination == "session") return L("本次会话", "this session");
  if (destination == "localSettings") return L("本项目（本机）", "this project (local)");
  if (destination == "projectSettings") return L("本项目", "this project");
  if (destination == "userSettings") return L("所有项目", "all projects");
  return {};
}

// Rules for "Bash" with content "npm test" and for "Read" without content give "Bash(npm test),
// Read"; one entry that is not an object empties the whole result.
std::string rules(const json& suggestion) {
  const auto it = suggestion.is_object() ? suggestion.find("rules") : suggestion.end();
  if (it == suggestion.end() || !it->is_array() ||
      !std::all_of(it->begin(), it->end(), [](const json& v) { return v.is_object(); })) {
    return {};
  }
  std::string joined;
  bool first = true;
  for (const auto& rule : *it) {
    if (!first) joined += ", ";
    first = false;
    joined += textAt(rule, "toolName");
    if (isText(rule, "ruleContent")) joined += "(" + rule["ruleContent"].get<std::string>() + ")";
  }
  return joined;
}

}  // namespace

// The request must not be null: command_ and diff_ are read through request_, which is declared,
// and so initialised, before them.
AgentPermissionRules::AgentPermissionRules(std::shared_ptr<const AgentPendingRequest> request)
    : request_(std::move(request)),
      command_(commandOf(request_->input)),
      diff_(agentDiffPreview(request_->tool, request_->input)) {}

bool AgentPermissionRules::canEdit() const {
  return request_->source == "claude" && isText(request_->input, "command");
}

// Without a readable command there is nothing to compare with, so edit mode alone counts as
// edited.
bool AgentPermissionRules::edited() const {
  return mode == AgentPermissionMode::edit && (!command_ || draft != *command_);
}

// The outer optional says whether a verdict was made, the inner whether it found danger, so a
// result of none is kept too and not judged again.
const std::optional<AgentDanger>& AgentPermissionRules::danger() const {
  if (!edited()) {
    if (!requestDanger_) requestDanger_ = agentDanger(request_->tool, request_->input);
    return *requestDanger_;
  }
  if (!draftDanger_ || judgedDraft_ != draft) {
    draftDanger_ = agentDanger(request_->tool, input());
    judgedDraft_ = draft;
  }
  return *draftDanger_;
}

// While edited, the reference is to a member that the next draft overwrites, so a caller keeping
// the value must copy it, as allowInput() does.
const json& AgentPermissionRules::input() const {
  if (!edited()) return request_->input;
  if (!editedInput_ || editedFor_ != draft) {
    editedInput_ = request_->input.is_object() ? request_->input : json::object();
    (*editedInput_)["command"] = draft;
    editedFor_ = draft;
  }
  return *editedInput_;
}

bool AgentPermissionRules::noted() const {
  return mode == AgentPermissionMode::reason && !trimText(reason).empty();
}

// danger() comes last so that the cheaper tests can spare it; with edited() already false it
// judges the request's own input.
std::optional<json> AgentPermissionRules::alwaysSuggestion() const {
  if (request_->source != "claude" || edited() || request_->suggestions.empty() || danger()) return std::nullopt;
  return request_->suggestions.front();
}

// A diff decides alone: when there is a short one, the command's length is not looked at.
bool AgentPermissionRules::isLong() const {
  if (diff_) return diff_->lines.size() > static_cast<std::size_t>(agentDiffCollapsedLines);
  if (command_) return agentCommandLines(*command_).size() > static_cast<std::size_t>(agentCommandCollapsedLines);
  return false;
}

bool AgentPermissionRules::allowBlocked() const {
  return mode == AgentPermissionMode::edit && trimText(draft).empty();
}

std::optional<json> AgentPermissionRules::allowInput() const {
  return edited() ? std::optional<json>(input()) : std::nullopt;
}

std::string AgentPermissionRules::denyMessage() const {
  return noted() ? trimText(reason) : L("用户在 Zarn Nimbar 上拒绝了这次操作。", "The user declined this in Zarn Nimbar.");
}

std::string AgentPermissionRules::allowTitle() const {
  if (edited()) return L("按改后的允许", "Allow edited");
  if (alwaysSuggestion()) return L("允许一次", "Allow once");
  return L("允许", "Allow");
}

std::string AgentPermissionRules::denyTitle() const {
  return noted() ? L("拒绝并发送", "Deny and send") : L("拒绝", "Deny");
}

// A draft of 4 lines has 3 line breaks and gets 15 × 5 = 75; from 10 lines on, 165 or more is cut
// to 160.
double AgentPermissionRules::editorHeight() const {
  const auto lines = std::count(draft.begin(), draft.end(), '\n') + 1;
  return std::min(15.0 * static_cast<double>(lines + 1), 160.0);
}

void AgentPermissionRules::startEditing() {
  if (!canEdit()) return;
  // Each start reloads the command, dropping earlier changes, so edited() is false until the draft
  // is altered.
  draft = command_.value_or("");
  mode = AgentPermissionMode::edit;
}

void AgentPermissionRules::stopEditing() {
  if (mode == AgentPermissionMode::edit) mode = AgentPermissionMode::view;
}

void AgentPermissionRules::startNote() {
  if (!request_->terminal) mode = AgentPermissionMode::reason;
}

std::string agentAlwaysTitle(const json& suggestion) {
  if (textAt(suggestion, "type") == "setMode" && isText(suggestion, "mode") &&
      textAt(suggestion, "mode") == "acceptEdits") {
    return L("允许所有编辑", "Allow all edits");
  }
  return L("总是允许", "Always allow");
}

std::string agentSuggestionLabel(const json& suggestion) {
  if (textAt(suggestion, "type") == "setMode" && isText(suggestion, "mode")) {
    const std::string mode = textAt(suggestion, "mode");
    return L("切换到 " + mode + " 模式", "Switch to " + mode + " mode");
  }
  const std::string named = rules(suggestion);
  const std::string where = place(suggestion);
  return L("以后允许 " + named + "（" + where + "）", "Allow " + named + " from now on (" + where + ")");
}

std::string agentBypassTip(const std::string& source) {
  if (source == "codex") {
    return L("放行这次，这一轮之后的授权也自动放行（危险命令除外）",
             "Allow this and auto-allow the rest of this turn (dangerous commands excepted)");
  }
  return L("放行这次，这个会话之后的授权也自动放行（危险命令除外）",
           "Allow this and auto-allow this session's later requests (dangerous commands excepted)");
}

}  // namespace nimbar
