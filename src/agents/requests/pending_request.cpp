/*
 * Reads a waiting request's loosely shaped tool input into plain values and makes request ids.
 * questions() first checks that the list holds objects alone, then has questionOf turn each into
 * an AgentQuestion; missing texts become empty ones instead of failures.
 */
#include "agents/requests/pending_request.h"

#include "core/json/json_read.h"

#include <QUuid>

#include <algorithm>

namespace nimbar {

namespace {

using nlohmann::json;

// An empty list passes too, so it yields no entries just as a rejected value does.
bool allObjects(const json& value) {
  return value.is_array() &&
         std::all_of(value.begin(), value.end(), [](const json& v) { return v.is_object(); });
}

AgentQuestion questionOf(const json& element) {
  AgentQuestion q;
  q.question = jsonMemberText(element, "question").value_or("");
  q.header = jsonMemberText(element, "header").value_or("");
  // One option that is not an object drops the whole list, while the question itself is kept with
  // its texts.
  if (auto it = element.find("options"); it != element.end() && allObjects(*it)) {
    for (const json& option : *it)
      q.options.push_back(
          {jsonMemberText(option, "label").value_or(""), jsonMemberText(option, "description").value_or("")});
  }
  if (auto it = element.find("multiSelect"); it != element.end() && it->is_boolean())
    q.multi = it->get<bool>();
  return q;
}

}  // namespace

AgentRequestKind AgentPendingRequest::kind() const {
  if (tool == "AskUserQuestion") return AgentRequestKind::question;
  if (tool == "ExitPlanMode") return AgentRequestKind::plan;
  return AgentRequestKind::permission;
}

std::vector<AgentQuestion> AgentPendingRequest::questions() const {
  std::vector<AgentQuestion> out;
  if (!input.is_object()) return out;
  auto it = input.find("questions");
  if (it == input.end() || !allObjects(*it)) return out;
  for (const json& element : *it) out.push_back(questionOf(element));
  return out;
}

std::string AgentPendingRequest::plan() const {
  return input.is_object() ? jsonMemberText(input, "plan").value_or("") : std::string();
}

std::string agentNewRequestId() {
  // QUuid writes lower-case hex, so the upper-casing is what makes the id canonical.
  return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
}

}  // namespace nimbar
