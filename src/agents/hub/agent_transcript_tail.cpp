/*
 * Reads the newest part of a transcript and works out what it shows: the last prompt and reply,
 * whether a turn runs, the recent tool calls and the background work. The window bytes are split
 * into lines and fed in file order to one TailScan, which sends a user or assistant line with a
 * "message" to the Claude reader and other lines with a "payload" to the Codex reader. Both write
 * to the same tail, so later prompts and replies override earlier ones and the order matters.
 * Background work is tracked from the same lines, before either reader runs.
 */
#include "agents/hub/agent_transcript_tail.h"

#include "agents/sources/session_text.h"
#include "agents/sources/transcript_files.h"
#include "agents/sources/transcript_lines.h"
#include "core/json/json_read.h"
#include "core/fd/regular_file.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QString>

#include <memory>

namespace nimbar {

using nlohmann::json;

namespace {

constexpr size_t kToolCallLimit = 20;
constexpr std::string_view kTimePrefix = "{\"timestamp\":\"";
constexpr size_t kTimeSpan = 40;
constexpr std::string_view kNoticeMarker = "<task-notification>";

// A zstd file decoded from its start, keeping only the newest `limit` bytes
// of output; bad or cut-off data ends the decoding with what came so far.
// Each step's output is bounded, so the window never holds more than twice
// the limit and one step; a file that decodes past the decoded limit gives
// nothing (its newest bytes are not known).
std::string zstdWindow(const RegularFile& file, size_t limit) {
  std::string out;
  out.reserve(2 * limit + (1 << 20));
  uint64_t decoded = 0;
  agentDecodeZstd(file, [&](std::string_view piece) {
    decoded += piece.size();
    out += piece;
    // Letting the window grow to twice the limit before cutting it back means that at least
    // `limit` bytes arrive between two cuts; cutting after each piece would move the whole window
    // each time.
    if (out.size() > 2 * limit) out.erase(0, out.size() - limit);
    return true;
  });
  if (decoded > agentZstdDecodedLimit) return {};
  if (out.size() > limit) out.erase(0, out.size() - limit);
  return out;
}

// An ISO 8601 internet date-time, with or without fractional seconds.
std::optional<AgentDate> internetDate(const std::string& text) {
  const QString s = QString::fromStdString(text);
  // The shape is checked first because Qt's ISO parser also takes shorter forms, such as a date
  // alone or a time without a zone.
  static const QRegularExpression shape(
      QStringLiteral(R"(^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(\.\d+)?(Z|[+-]\d{2}:\d{2})$)"));
  if (!shape.match(s).hasMatch()) return std::nullopt;
  const QDateTime date = QDateTime::fromString(s, Qt::ISODateWithMs);
  if (!date.isValid()) return std::nullopt;
  // Milliseconds become seconds with a fraction: "1970-01-01T00:00:01.500Z" gives 1.5.
  return date.toMSecsSinceEpoch() / 1000.0;
}

// The lazy gap pairs a task id with the nearest status after it, also across line ends, so several
// notices in one text stay apart.
const QRegularExpression& notificationPattern() {
  static const QRegularExpression re(QStringLiteral("<task-id>([^<]+)</task-id>.*?<status>([^<]+)</status>"),
                                     QRegularExpression::DotMatchesEverythingOption);
  return re;
}

// Only a JSON true counts; a missing member, a null or the string "true" is false.
bool flag(const json& object, const char* key) {
  const json* value = jsonMember(object, key);
  return value && value->is_boolean() && value->get<bool>();
}

// What has been gathered so far, carried from line to line. The time stays text until the scan
// ends, so only the newest one is parsed.
struct TailScan {
  AgentTranscriptTail tail;
  std::string newestTime;

  void replied(const std::string& text) {
    std::string visible = agentVisibleReply(agentStripCitations(text));
    if (!visible.empty()) tail.reply = std::move(visible);
  }
  // A new prompt starts a new turn, so the reply and question of the one before are dropped;
  // otherwise an old answer would stand under the new prompt. Tool calls stay.
  void prompted(const std::string& text) {
    std::string cleaned = agentCleanPrompt(text);
    if (cleaned.empty()) return;
    tail.prompt = std::move(cleaned);
    tail.reply.clear();
    tail.question.reset();
  }
  void line(std::string_view raw);
  void claudeLine(const json& line, const std::string& type, const json& message);
  void claudeToolUse(const json& item);
  void codexLine(const std::string& type, const json& payload);
};

// The raw time stamp is taken before the parse, so a line that agentTranscriptJSON gives nothing
// for can still date the tail.
void TailScan::line(std::string_view raw) {
  if (raw.substr(0, kTimePrefix.size()) == kTimePrefix) {
    const auto rest = raw.substr(kTimePrefix.size(), kTimeSpan);
    if (const auto quote = rest.find('"'); quote != std::string_view::npos)
      newestTime = QString::fromUtf8(rest.data(), static_cast<qsizetype>(quote)).toStdString();
  }
  const auto parsed = agentTranscriptJSON(raw);
  if (!parsed) return;
  const std::string type = jsonMemberText(*parsed, "type").value_or("");
  agentTrackBackground(*parsed, type, raw, tail);
  const json* message = jsonMember(*parsed, "message");
  if ((type == "user" || type == "assistant") && message && message->is_object()) {
    claudeLine(*parsed, type, *message);
    return;
  }
  if (const json* payload = jsonMember(*parsed, "payload"); payload && payload->is_object()) codexLine(type, *payload);
}

void TailScan::claudeLine(const json& line, const std::string& type, const json& message) {
  if (flag(line, "isMeta") || flag(line, "isSidechain")) return;
  if (auto stamp = jsonMemberText(line, "timestamp")) newestTime = *stamp;
  json items = json::array();
  if (const json* content = jsonMember(message, "content")) {
    // A content that is a plain string is wrapped as one text item, so that both forms go through
    // the same loop.
    if (content->is_string()) items.push_back({{"type", "text"}, {"text", *content}});
    else if (content->is_array()) items = *content;
  }
  const bool user = type == "user";
  for (const auto& item : items) {
    if (!item.is_object() || item.empty()) continue;
    const std::string kind = jsonMemberText(item, "type").value_or("");
    if (kind == "text") {
      const std::string text = jsonMemberText(item, "text").value_or("");
      user ? prompted(text) : replied(text);
    } else if (!user && kind == "tool_use") {
      claudeToolUse(item);
    } else if (user && kind == "tool_result") {
      const auto id = jsonMemberText(item, "tool_use_id");
      if (!id) continue;
      for (auto& call : tail.toolCalls) {
        if (call.id != *id) continue;
        call.done = true;
        break;
      }
    }
  }
}

void TailScan::claudeToolUse(const json& item) {
  const std::string name = jsonMemberText(item, "name").value_or("");
  const json* input = jsonMember(item, "input");
  if (agentTranscriptNextStepTool(name)) {
    const auto step = agentNextStep(input && input->is_object() ? input : nullptr);
    // The words of a next-step tool count as the reply: its recap, or its ask when there is no
    // recap.
    replied(step.recap.empty() ? step.ask : step.recap);
  }
  const auto id = jsonMemberText(item, "id");
  if (!id) return;
  tail.toolCalls.push_back({*id, name, input && input->is_object() ? *input : json::object(), false});
  // With 21 calls, the erase runs up to the second one, which leaves the newest 20.
  if (tail.toolCalls.size() > kToolCallLimit)
    tail.toolCalls.erase(tail.toolCalls.begin(), tail.toolCalls.end() - kToolCallLimit);
}

void TailScan::codexLine(const std::string& type, const json& payload) {
  const std::string ptype = jsonMemberText(payload, "type").value_or("");
  if (type == "response_item" && ptype == "message") {
    if (jsonMemberText(payload, "role") != "assistant") return;
    std::string joined;
    bool first = true;
    if (const json* content = jsonMember(payload, "content"); content && content->is_array()) {
      for (const auto& part : *content) {
        auto text = jsonMemberText(part, "text");
        if (!text) continue;
        // The line break goes before each text but the first, so the parts "a", one without text,
        // and "b" give "a\nb".
        joined += (first ? "" : "\n") + *text;
        first = false;
      }
    }
    replied(joined);
  } else if (type == "response_item" && ptype == "function_call") {
    if (auto question = agentCodexQuestion(payload)) {
      // The question is also the reply, and it stays until another question or a new prompt.
      tail.question = question;
      replied(question->text);
    }
  } else if (type != "event_msg") {
    return;
  } else if (ptype == "user_message" || ptype == "item_completed") {
    if (auto text = agentCodexUserText(payload, std::nullopt)) prompted(*text);
  } else if (ptype == "agent_message") {
    replied(jsonMemberText(payload, "message").value_or(""));
  } else if (ptype == "task_started") {
    tail.working = true;
  } else if (ptype == "task_complete") {
    tail.working = false;
    replied(jsonMemberText(payload, "last_agent_message").value_or(""));
  } else if (ptype == "turn_aborted") {
    tail.working = false;
  }
}

// The first text of a user line's message, when there is one.
std::optional<std::string> userText(const json& line) {
  const json* message = jsonMember(line, "message");
  if (!message || !message->is_object()) return std::nullopt;
  const json* content = jsonMember(*message, "content");
  if (!content) return std::nullopt;
  if (content->is_string()) return content->get<std::string>();
  if (!content->is_array()) return std::nullopt;
  for (const auto& item : *content)
    if (jsonMemberText(item, "type") == "text") return jsonMemberText(item, "text");
  return std::nullopt;
}

// Three shapes mean that work has started: a backgroundTaskId, an agentId with isAsync, and a
// taskId with timeoutMs that isn't persistent. The snake-case task_id together with task_type
// takes an id off again.
void trackToolResult(const json& result, AgentTranscriptTail& tail) {
  if (auto id = jsonMemberText(result, "backgroundTaskId")) tail.background.insert(*id);
  if (flag(result, "isAsync"))
    if (auto agent = jsonMemberText(result, "agentId")) tail.background.insert(*agent);
  if (auto task = jsonMemberText(result, "taskId"); task && result.contains("timeoutMs") && !flag(result, "persistent"))
    tail.background.insert(*task);
  if (auto done = jsonMemberText(result, "task_id"); done && result.contains("task_type")) tail.background.erase(*done);
}

}  // namespace

void agentTrackBackground(const json& line, const std::string& type, std::string_view raw, AgentTranscriptTail& tail) {
  if (type != "user" && type != "attachment" && type != "queue-operation") return;
  // The notice is searched in the raw line, whichever member holds it, and the plain search spares
  // the pattern on other lines.
  if (raw.find(kNoticeMarker) != std::string_view::npos) {
    const QString text = QString::fromUtf8(raw.data(), static_cast<qsizetype>(raw.size()));
    const bool enqueue = type == "queue-operation" && jsonMemberText(line, "operation") == "enqueue";
    auto matches = notificationPattern().globalMatch(text);
    while (matches.hasNext()) {
      const auto match = matches.next();
      if (match.captured(2) == QStringLiteral("running")) continue;
      const std::string id = match.captured(1).toStdString();
      // A finished id leaves the running set. Say b1 is running: an enqueue line moves it to the
      // queued set, so it still counts as waited for, and a later line of another kind with its
      // notice takes it out there too.
      tail.background.erase(id);
      if (enqueue) tail.queuedTasks.insert(id);
      else tail.queuedTasks.erase(id);
    }
  }
  if (type != "user" || flag(line, "isSidechain")) return;
  if (const json* result = jsonMember(line, "toolUseResult"); result && result->is_object()) {
    trackToolResult(*result, tail);
    return;
  }
  if (flag(line, "isMeta")) return;
  const auto text = userText(line);
  if (!text) return;
  const json* origin = jsonMember(line, "origin");
  const auto kind = origin ? jsonMemberText(*origin, "kind") : std::nullopt;
  // Without an origin kind the text itself tells: a notice leaves the background set alone, other
  // text counts as a new prompt and clears it. Queued ids are kept in both cases.
  if (!kind) {
    if (text->starts_with(kNoticeMarker)) return;
    tail.background.clear();
  } else if (*kind == "human") {
    tail.background.clear();
  }
}

AgentTranscriptTail agentTranscriptTailOf(std::string_view data) {
  TailScan scan;
  size_t start = 0;
  while (start < data.size()) {
    size_t end = data.find('\n', start);
    if (end == std::string_view::npos) end = data.size();
    if (end > start) scan.line(data.substr(start, end - start));
    start = end + 1;
  }
  if (!scan.newestTime.empty()) scan.tail.at = internetDate(scan.newestTime);
  return scan.tail;
}

std::optional<std::string> agentTranscriptWindowBytes(const std::string& path, size_t limit) {
  const auto file = openRegularFile(path);
  if (!file) return std::nullopt;
  return path.ends_with(".zst") ? zstdWindow(*file, limit) : readRegularTail(*file, limit);
}

AgentTranscriptTail agentTranscriptTail(const std::string& path) {
  const auto window = agentTranscriptWindowBytes(path);
  return window ? agentTranscriptTailOf(*window) : AgentTranscriptTail{};
}

int agentWaitsForBackground(const AgentTranscriptTail& tail) {
  // With a and b running and b and c queued the count is 3, since b counts once.
  std::set<std::string> all = tail.background;
  all.insert(tail.queuedTasks.begin(), tail.queuedTasks.end());
  return static_cast<int>(all.size());
}

}  // namespace nimbar
