/*
 * Finds recently modified session logs, folds the lines of a log into one state with its newest
 * prompt and reply, and compares that state with the ids already delivered to build hook
 * envelopes. Nothing is kept between calls: the clock, the file text and the ids last seen come
 * from the caller. Only ids are compared, so a message rewritten under the same id gives no new
 * event.
 */
#include "agents/sources/craft_sessions.h"

#include "core/json/json_read.h"

#include <nlohmann/json.hpp>

#include <sys/stat.h>

namespace nimbar {

using nlohmann::json;

namespace {

constexpr double kReplayWindow = 120;

std::vector<std::filesystem::path> entries(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> out;
  std::error_code error;
  // The error_code overloads keep a missing or unreadable folder from throwing; the listing then
  // holds just what was gathered before the error.
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
    out.push_back(it->path());
  return out;
}

std::optional<double> seconds(const json& object, const char* key) {
  const json* value = jsonMember(object, key);
  const auto number = value ? jsonNumber(*value) : std::nullopt;
  if (!number) return std::nullopt;
  // Times in the log are milliseconds: 1500 becomes 1.5.
  return *number / 1000;
}

// Lines must be applied in file order, because a later prompt or final reply overwrites the
// earlier one.
void applyMessage(CraftSessionState& state, const json& message) {
  const auto type = jsonMemberText(message, "type");
  if (!type) return;
  const std::string id = jsonMemberText(message, "id").value_or("");
  const std::string content = jsonMemberText(message, "content").value_or("");
  // Taking the maximum keeps an older timestamp from moving the last activity back.
  if (auto at = seconds(message, "timestamp")) state.updated = std::max(state.updated, *at);
  const json* intermediate = jsonMember(message, "isIntermediate");
  if (*type == "user") {
    state.prompt = content;
    state.promptId = id;
    // The previous turn's reply and its id stay in the state; the cleared flag is what keeps them
    // from being sent as the answer to this prompt.
    state.finished = false;
  } else if (*type == "assistant" && !(intermediate && jsonFlag(*intermediate) == true)) {
    state.reply = content;
    state.replyId = id;
    state.finished = true;
  } else {
    // Other typed messages, intermediate assistant text included, mean that work went on, so
    // "Stop" waits until a final reply is the last message again.
    state.finished = false;
  }
}

json craftEvent(const CraftSessionState& state, const std::string& name, const char* key, const std::string& value) {
  json payload = {{"session_id", "craft-" + state.id}, {"hook_event_name", name}, {"cwd", state.cwd}, {key, value}};
  return {{"v", 2},          {"source", "craft"},  {"mode", "send"},          {"term", ""},
          {"bundle", craftAgentBundle}, {"dir", state.cwd}, {"payload", std::move(payload)}};
}

}  // namespace

std::vector<std::filesystem::path> craftSessionFiles(const std::filesystem::path& home, double within, double now) {
  std::vector<std::filesystem::path> files;
  for (const auto& workspace : entries(home / ".craft-agent" / "workspaces"))
    for (const auto& session : entries(workspace / "sessions")) {
      const auto file = session / "session.jsonl";
      struct stat info {};
      if (::stat(file.c_str(), &info) != 0) continue;
      const double modified = static_cast<double>(info.st_mtim.tv_sec) + info.st_mtim.tv_nsec / 1e9;
      if (now - modified < within) files.push_back(file);
    }
  return files;
}

std::optional<CraftSessionState> craftSessionState(const std::string& text, const std::filesystem::path& home) {
  std::vector<std::string_view> lines;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    // Blank lines are dropped, so the header is the first non-empty line. The views point into
    // `text` and hold no copy.
    if (end > start) lines.push_back(std::string_view(text).substr(start, end - start));
    start = end + 1;
  }
  if (lines.empty()) return std::nullopt;
  const auto header = parseJson(lines.front());
  const auto id = header ? jsonMemberText(*header, "id") : std::nullopt;
  if (!id || id->empty()) return std::nullopt;
  CraftSessionState state;
  state.id = *id;
  state.name = jsonMemberText(*header, "name").value_or("");
  auto cwd = jsonMemberText(*header, "workingDirectory");
  state.cwd = cwd ? *cwd : jsonMemberText(*header, "sdkCwd").value_or("");
  // Only the "~" is cut: with home "/home/u", "~/src" becomes "/home/u/src".
  if (state.cwd.starts_with("~/")) state.cwd = home.string() + state.cwd.substr(1);
  auto used = seconds(*header, "lastUsedAt");
  state.updated = used ? *used : seconds(*header, "lastMessageAt").value_or(0);
  for (size_t i = 1; i < lines.size(); ++i)
    if (auto message = parseJson(lines[i]); message && message->is_object()) applyMessage(state, *message);
  return state;
}

std::vector<json> craftSessionEvents(const CraftSessionState& state, const std::optional<CraftSeen>& seen, double now) {
  std::vector<json> events;
  // The age limit applies only to a session without a seen record; one already known reports its
  // changes however late they are noticed.
  if (!seen && now - state.updated > kReplayWindow) return events;
  if (!state.promptId.empty() && (!seen || seen->prompt != state.promptId))
    events.push_back(craftEvent(state, "UserPromptSubmit", "prompt", state.prompt));
  if (state.finished && !state.replyId.empty() && (!seen || seen->reply != state.replyId))
    events.push_back(craftEvent(state, "Stop", "last_assistant_message", state.reply));
  return events;
}

}  // namespace nimbar
