// Small reads of a transcript beside its tail: the notice origin at its
// head, the model of its newest assistant line, and what a tail means for a
// session (its reply, missed Codex turns).
#include "agents/hub/agent_transcript_tail.h"

#include "agents/hub/agent_payload.h"
#include "agents/sources/session_text.h"
#include "core/json/json_read.h"
#include "core/fd/regular_file.h"
#include "core/text.h"

#include <QString>

#include <filesystem>
#include <memory>

namespace nimbar {

using nlohmann::json;

namespace {

constexpr size_t kOriginRead = 65'536;
constexpr size_t kModelRead = 262'144;
constexpr size_t kLineHead = 600;
// Matched against the raw text, so it counts only where "model" is the first key of "message" and
// no spaces stand between.
constexpr std::string_view kModelMarker = "\"message\":{\"model\":\"";

std::optional<std::string> readSpan(const std::string& path, bool fromEnd, size_t limit) {
  const auto file = openRegularFile(path);
  if (!file) return std::nullopt;
  return fromEnd ? readRegularTail(*file, limit) : readRegularSpan(*file, 0, limit);
}

const json* objectAt(const json& object, const char* key) {
  const json* value = jsonMember(object, key);
  return value && value->is_object() ? value : nullptr;
}

// Works on the text alone: "." and ".." are folded, but links are not resolved and the folder
// needn't exist.
std::string standardPath(const std::string& path) {
  return std::filesystem::path(path).lexically_normal().string();
}

}  // namespace

std::optional<AgentNoticeOrigin> agentNoticeOriginOf(std::string_view line) {
  const auto value = parseJson(line);
  if (!value || !value->is_object() || jsonMemberText(*value, "type") != "session_meta") return std::nullopt;
  const json* payload = objectAt(*value, "payload");
  if (!payload) return std::nullopt;
  AgentNoticeOrigin origin;
  origin.originator = jsonMemberText(*payload, "originator");
  origin.cwd = jsonMemberText(*payload, "cwd");
  const json* source = objectAt(*payload, "source");
  const json* subagent = source ? objectAt(*source, "subagent") : nullptr;
  origin.threadSource = jsonMemberText(*payload, "thread_source");
  // An explicit thread_source wins; without one, a source.subagent object is enough to mark the
  // thread as a sub-agent's.
  if (!origin.threadSource && subagent) origin.threadSource = "subagent";
  if (const json* spawn = subagent ? objectAt(*subagent, "thread_spawn") : nullptr)
    origin.parent = jsonMemberText(*spawn, "parent_thread_id");
  return origin;
}

std::optional<AgentNoticeOrigin> agentNoticeOrigin(const std::string& path) {
  const auto head = readSpan(path, false, kOriginRead);
  if (!head) return std::nullopt;
  const auto end = head->find('\n');
  // Without a newline the first line is unfinished or longer than the read, and half a line must
  // not be parsed.
  if (end == std::string::npos) return std::nullopt;
  return agentNoticeOriginOf(std::string_view(*head).substr(0, end));
}

// The rules run in order and the first that fits decides: a failure is never quiet, a thread whose
// source is "user" isn't either, even with a parent id, and only then do the sub-agent marks and
// the folder count.
bool agentQuietCompletion(const AgentSession& session, const std::string& home) {
  if (session.source != "codex" || session.status == AgentStatus::failed || !session.noticeOrigin) return false;
  const AgentNoticeOrigin& origin = *session.noticeOrigin;
  if (origin.threadSource == "user") return false;
  if (origin.threadSource == "subagent") return true;
  if (origin.parent && !origin.parent->empty()) return true;
  if (origin.originator != "connectonion" || !origin.cwd) return false;
  std::string tasks = standardPath(home + "/.co/rem/.state/tasks");
  while (tasks.size() > 1 && tasks.back() == '/') tasks.pop_back();
  std::string folder = standardPath(*origin.cwd);
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  // The added slash keeps siblings out: "tasks/7" is inside, "tasks-old" is not.
  return folder == tasks || folder.starts_with(tasks + "/");
}

std::optional<std::string> agentTranscriptModel(const std::string& path) {
  const auto data = readSpan(path, true, kModelRead);
  if (!data || data->empty()) return std::nullopt;
  std::string_view rest(*data);
  while (!rest.empty()) {
    // Lines are taken from the end backwards. For "a\nb\n" the first cut gives an empty line,
    // which has no marker and is skipped, then "b", then "a".
    const size_t cut = rest.rfind('\n', rest.size() - 1);
    const std::string_view line = cut == std::string_view::npos ? rest : rest.substr(cut + 1);
    rest = cut == std::string_view::npos ? std::string_view() : rest.substr(0, cut);
    const std::string_view head = line.substr(0, kLineHead);
    const size_t at = head.find(kModelMarker);
    if (at == std::string_view::npos || head.find("\"isSidechain\":true") != std::string_view::npos) continue;
    const size_t from = at + kModelMarker.size();
    const size_t quote = head.find('"', from);
    if (quote == std::string_view::npos) continue;
    const std::string value(head.substr(from, quote - from));
    // A name that starts with "<" is passed over and the search goes on to an older line.
    if (!utf8Valid(value) || value.starts_with('<')) continue;
    const json name = value;
    return agentModelName(&name);
  }
  return std::nullopt;
}

std::optional<std::string> agentTranscriptReply(const AgentTranscriptTail& tail, const AgentSession& session) {
  if (tail.reply.empty()) return std::nullopt;
  // With either prompt empty there is nothing to compare and the reply is accepted; otherwise a
  // different prompt means that the reply belongs to another turn.
  if (!tail.prompt.empty() && !session.prompt.empty() && agentPromptKey(tail.prompt, session.inApp()) != session.prompt)
    return std::nullopt;
  return agentOneLine(tail.reply, 600);
}

namespace {

json catchUpEnvelope(const std::string& id, const std::string& event, const AgentTranscriptTail& tail) {
  json payload = {{"session_id", id}, {"hook_event_name", event}};
  if (event == "UserPromptSubmit" && !tail.prompt.empty()) payload["prompt"] = tail.prompt;
  if (event == "Stop" && !tail.reply.empty()) payload["last_assistant_message"] = tail.reply;
  return {{"v", 2}, {"source", "codex"}, {"mode", "send"}, {"payload", std::move(payload)}};
}

}  // namespace

std::vector<json> codexCatchUpEvents(const AgentTranscriptTail& tail, const AgentSession& session) {
  // Only a tail strictly newer than the session counts: with both at 100, no events are made.
  if (session.source != "codex" || session.host || !tail.working || !tail.at || *tail.at <= session.updated) return {};
  const bool working = *tail.working;
  std::vector<std::string> names;
  const AgentStatus status = session.status;
  // A session shown as busy or waiting for the user has its prompt already, so only a missing end
  // is reported.
  if (agentBusy(status) || agentNeedsYou(status)) {
    if (!working) names = {"Stop"};
  } else if (status == AgentStatus::idle) {
    names = {working ? "UserPromptSubmit" : "Stop"};
  } else if (working) {
    names = {"UserPromptSubmit"};
  } else if (!tail.reply.empty() && agentOneLine(tail.reply, 600) != session.lastMessage) {
    // The session's turn is over, yet the transcript ends with a different reply: a whole turn was
    // missed, so both its start and its end are sent, in that order.
    names = {"UserPromptSubmit", "Stop"};
  }
  std::vector<json> events;
  for (const auto& name : names) events.push_back(catchUpEnvelope(session.id, name, tail));
  return events;
}

}  // namespace nimbar
