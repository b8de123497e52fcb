/*
 * Reduces Claude Code, Codex and Gemini records to one flat list of user, assistant, tool, plan
 * and next-step items. A record's shape picks its reader, and most text then goes through `add`,
 * which cleans, shortens and appends it. Plan updates make no item at once: they gather in `plan_`
 * and come out as one item at the next prompt, the next step or the end of the data. Line data is
 * searched for marker strings before any line is parsed, because these decide which of two Codex
 * records for the same prompt or command counts. The parser's state lasts for one call.
 */
#include "agents/sources/transcript_parse.h"

#include "agents/sources/session_text.h"
#include "agents/sources/text_units.h"
#include "agents/sources/transcript_lines.h"
#include "core/json/json_read.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace nimbar {

using nlohmann::json;
using Role = AgentTranscriptItem::Role;

namespace {

// Limit in characters for prompts, replies and next-step recaps; `add` cuts tool lines far
// shorter.
constexpr int kTextLimit = 4000;

AgentTranscriptItem makeItem(Role role, std::string text, std::string tool = {}) {
  AgentTranscriptItem item;
  item.role = role;
  item.text = std::move(text);
  item.tool = std::move(tool);
  return item;
}

// The members of `list` when it is an array of objects only; else none.
const json* objectList(const json* list) {
  // One entry that isn't an object rejects the whole list, so callers can read members of the
  // entries without a type check.
  if (!list || !list->is_array()) return nullptr;
  for (const auto& entry : *list)
    if (!entry.is_object()) return nullptr;
  return list;
}

// The "text" strings of a list of objects, joined with line feeds.
std::optional<std::string> joinedTexts(const json* list) {
  list = objectList(list);
  if (!list) return std::nullopt;
  std::string text;
  bool first = true;
  for (const auto& part : *list) {
    auto piece = jsonMemberText(part, "text");
    // An entry without text adds no blank line: "a", none, "b" give "a\nb". A list with no texts
    // gives an empty string, while anything but a list of objects gives nothing.
    if (!piece) continue;
    text += (first ? "" : "\n") + *piece;
    first = false;
  }
  return text;
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// The whole input is `text(await tools.exec_command(...));` or the same with
// write_stdin, white space allowed around. Matched by hand: a backtracking
// regular expression recurses per character on long scripts.
bool isExecWrapper(std::string_view input) {
  while (!input.empty() && isSpace(input.front())) input.remove_prefix(1);
  while (!input.empty() && isSpace(input.back())) input.remove_suffix(1);
  if (!input.starts_with("text(")) return false;
  input.remove_prefix(5);
  while (!input.empty() && isSpace(input.front())) input.remove_prefix(1);
  // For `text(await tools.exec_command({}));` the rest at this point is `await
  // tools.exec_command({}));`, whose last two parentheses close the call and `text`.
  for (std::string_view call : {"await tools.exec_command(", "await tools.write_stdin("})
    if (input.starts_with(call)) return input.size() >= call.size() + 3 && input.ends_with("));");
  return false;
}

// State of one parse. `finish` moves the items out, so an instance serves a single call of
// `gemini` or `data`.
class TranscriptParse {
 public:
  explicit TranscriptParse(bool thinking) : thinking_(thinking) {}

  std::vector<AgentTranscriptItem> gemini(const json& messages) {
    if (const json* list = objectList(&messages))
      for (const auto& message : *list) addGemini(message);
    return finish();
  }

  std::vector<AgentTranscriptItem> data(std::string_view bytes) {
    // These searches must precede the first parsed line: a response item may come before the event
    // that repeats its prompt, and it can be skipped only if the event is already known to exist.
    // Quotes inside a JSON string are escaped, so message text that quotes a marker doesn't match.
    usesUserMessageItems_ = bytes.find(R"("type":"UserMessage")") != std::string_view::npos;
    hasUserEvents_ = usesUserMessageItems_ || bytes.find(R"("type":"user_message")") != std::string_view::npos;
    hasCommandExecution_ = bytes.find(R"("type":"CommandExecution")") != std::string_view::npos;
    size_t start = 0;
    while (start < bytes.size()) {
      size_t end = bytes.find('\n', start);
      if (end == std::string_view::npos) end = bytes.size();
      // Empty lines are skipped. A last line without a line feed is still read, as `end` then
      // falls on the end of the bytes.
      if (end > start)
        if (auto record = agentTranscriptJSON(bytes.substr(start, end - start))) line(*record);
      start = end + 1;
    }
    return finish();
  }

 private:
  std::vector<AgentTranscriptItem> finish() {
    // No prompt has overtaken a plan still gathered at the end, so it isn't marked stale.
    flushPlan(false);
    return std::move(items_);
  }

  void append(AgentTranscriptItem item) {
    // The id is the item's index. `openNextSteps_` also holds indexes, since pointers into
    // `items_` would break when the vector grows.
    item.id = static_cast<int>(items_.size());
    if (item.role == Role::nextStep) openNextSteps_.push_back(items_.size());
    items_.push_back(std::move(item));
  }

  void add(Role role, const std::string& raw, const std::string& tool = {}) {
    std::string text = role == Role::user        ? agentCleanPrompt(raw)
                       : role == Role::assistant ? agentVisibleReply(agentStripCitations(raw))
                                                 : trimText(raw);
    // Text that cleans to nothing stops here, before the user branch, so such a record neither
    // closes the plan nor clears open questions.
    if (text.empty()) return;
    if (role == Role::user) {
      // The gathered plan is appended before the prompt, which keeps it in the turn it was made
      // in.
      flushPlan(true);
      // A new prompt answers every earlier next step's question.
      for (const size_t at : openNextSteps_) items_[at].ask.clear(), items_[at].actions.clear();
      openNextSteps_.clear();
    }
    text = role == Role::tool ? agentOneLine(text, 140) : firstCharacters(text, kTextLimit);
    append(makeItem(role, std::move(text), role == Role::tool ? tool : std::string()));
  }

  void flushPlan(bool stale) {
    if (plan_.empty()) return;
    // Worked out before the steps are moved away. When `stale` is true, one completed step and one
    // in progress give a stale item; all completed give one that isn't.
    const bool unfinished = std::any_of(plan_.begin(), plan_.end(), [](const AgentPlanStep& s) {
      return s.status != AgentPlanStep::Status::completed;
    });
    AgentTranscriptItem item = makeItem(Role::plan, "");
    item.steps = std::move(plan_);
    item.stale = stale && unfinished;
    // A moved-from vector has no promised content; clearing it makes further flushes do nothing
    // until a plan call fills it again.
    plan_.clear();
    append(std::move(item));
  }

  void addGemini(const json& message) {
    std::string text;
    const json* content = jsonMember(message, "content");
    if (content && content->is_string()) text = content->get<std::string>();
    else text = joinedTexts(content).value_or("");
    const auto type = jsonMemberText(message, "type");
    if (type == "user") add(Role::user, text);
    if (type != "gemini") return;
    add(Role::assistant, text);
    if (const json* calls = objectList(jsonMember(message, "toolCalls")))
      for (const auto& call : *calls) {
        const std::string name = jsonMemberText(call, "name").value_or("");
        const json* args = jsonMember(call, "args");
        add(Role::tool, name + "  " + agentToolDetail(args && args->is_object() ? args : nullptr), name);
      }
  }

  void line(const json& record) {
    const std::string type = jsonMemberText(record, "type").value_or("");
    const json* message = jsonMember(record, "message");
    // Gemini and Claude Code records can both have type "user"; one with `content` at the top
    // level and no `message` is read as Gemini's.
    if (type == "gemini" || (type == "user" && !message && jsonMember(record, "content"))) return addGemini(record);
    if ((type == "user" || type == "assistant") && message && message->is_object())
      return claudeRecord(record, *message, type == "user" ? Role::user : Role::assistant);
    const json* payload = jsonMember(record, "payload");
    if (!payload || !payload->is_object()) return;
    if (type == "event_msg") codexEvent(*payload);
    if (type == "response_item") codexItem(*payload);
  }

  void claudeRecord(const json& record, const json& message, Role role) {
    // Either flag being true drops the record whole, its tool calls and plan changes included.
    for (const char* flag : {"isMeta", "isSidechain"})
      if (const json* value = jsonMember(record, flag); value && jsonFlag(*value) == true) return;
    const json* content = jsonMember(message, "content");
    if (content && content->is_string()) return add(role, content->get<std::string>());
    const json* blocks = objectList(content);
    if (!blocks) return;
    for (const auto& block : *blocks) claudeBlock(block, role);
  }

  void claudeBlock(const json& block, Role role) {
    const std::string type = jsonMemberText(block, "type").value_or("");
    if (type == "text") return add(role, jsonMemberText(block, "text").value_or(""));
    if (type == "thinking") {
      if (thinking_ && role == Role::assistant) add(Role::assistant, jsonMemberText(block, "thinking").value_or(""));
      return;
    }
    if (type != "tool_use") return;
    const std::string name = jsonMemberText(block, "name").value_or("");
    const json* input = jsonMember(block, "input");
    if (input && !input->is_object()) input = nullptr;
    if (agentTranscriptPlanTool(name)) {
      // A plan call changes `plan_` and adds no item, so several updates within a turn show as one
      // plan in its last state.
      plan_ = agentApplyPlan(std::move(plan_), input);
    } else if (agentTranscriptNextStepTool(name)) {
      nextStep(input);
    } else {
      add(Role::tool, name + "  " + agentToolDetail(input), name);
    }
  }

  void nextStep(const json* input) {
    // A next step is taken as the end of the work, so running steps count as completed. The flush
    // comes before the item to put the plan above it, and happens even when the input has neither
    // recap nor question and no next step is added.
    for (auto& step : plan_)
      if (step.status == AgentPlanStep::Status::inProgress) step.status = AgentPlanStep::Status::completed;
    flushPlan(false);
    AgentNextStep next = agentNextStep(input);
    if (next.recap.empty() && next.ask.empty()) return;
    AgentTranscriptItem item = makeItem(Role::nextStep, firstCharacters(next.recap, kTextLimit));
    item.ask = std::move(next.ask);
    item.actions = std::move(next.actions);
    append(std::move(item));
  }

  void codexEvent(const json& payload) {
    if (hasUserEvents_)
      if (auto text = agentCodexUserText(payload, usesUserMessageItems_)) return add(Role::user, *text);
    // `pendingExec_` ties this event to a wrapper script that `toolCall` held back; the command
    // named here stands in for the script. With none pending, the event adds nothing.
    if (jsonMemberText(payload, "type") != "item_completed" || !pendingExec_) return;
    const json* item = jsonMember(payload, "item");
    if (!item || jsonMemberText(*item, "type") != "CommandExecution") return;
    // The last argument is shown as the command: ["bash", "-lc", "ls"] gives "ls". A missing or
    // empty list, or one with a non-string in it, leaves this blank, and the item is still added.
    std::string last;
    if (const json* command = jsonMember(*item, "command"); command && command->is_array() && !command->empty() &&
        std::all_of(command->begin(), command->end(), [](const json& v) { return v.is_string(); }))
      last = command->back().get<std::string>();
    add(Role::tool, "exec_command  " + last, "exec_command");
    pendingExec_ = false;
  }

  void codexItem(const json& payload) {
    const std::string type = jsonMemberText(payload, "type").value_or("");
    if (type == "message") {
      const auto role = jsonMemberText(payload, "role");
      const std::string text = joinedTexts(jsonMember(payload, "content")).value_or("");
      if (role == "assistant") add(Role::assistant, text);
      // When the data has user events, `codexEvent` adds the prompt; adding it here too would show
      // it twice.
      if (role == "user" && !hasUserEvents_) add(Role::user, text);
    } else if (type == "function_call") {
      if (auto question = agentCodexQuestion(payload)) return add(Role::assistant, question->text);
      toolCall(payload);
    } else if (type == "custom_tool_call") {
      toolCall(payload);
    }
  }

  void toolCall(const json& payload) {
    const std::string name = jsonMemberText(payload, "name").value_or("");
    const auto input = jsonMemberText(payload, "input");
    // Held back only when the data has command events to report in its place; otherwise the script
    // itself becomes the tool line. A write_stdin wrapper adds nothing and leaves `pendingExec_`
    // as it was.
    if (hasCommandExecution_ && name == "exec" && input && isExecWrapper(*input)) {
      if (input->find("tools.exec_command(") != std::string::npos) pendingExec_ = true;
      return;
    }
    std::string detail;
    std::optional<json> arguments;
    if (auto text = jsonMemberText(payload, "arguments")) arguments = parseJson(*text);
    // Parsed arguments win over raw input. If they are missing, malformed or not an object, the
    // input is used, cut to 100 characters; with neither, the name stands alone.
    if (arguments && arguments->is_object()) detail = agentToolDetail(&*arguments);
    else if (input) detail = agentOneLine(*input, 100);
    add(Role::tool, name + "  " + detail, name);
  }

  bool thinking_;
  std::vector<AgentTranscriptItem> items_;
  std::vector<size_t> openNextSteps_;  // next steps whose question is still open
  std::vector<AgentPlanStep> plan_;
  bool pendingExec_ = false;
  // Also tells `agentCodexUserText` which form of prompt to accept: completed items when true,
  // events when false.
  bool usesUserMessageItems_ = false;
  bool hasUserEvents_ = false;
  bool hasCommandExecution_ = false;
};

}  // namespace

std::vector<AgentTranscriptItem> agentTranscriptItems(std::string_view data, const json* gemini,
                                                      bool includeDesktopThinking) {
  TranscriptParse parse(includeDesktopThinking);
  return gemini ? parse.gemini(*gemini) : parse.data(data);
}

}  // namespace nimbar
