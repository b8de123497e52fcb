/*
 * Turns one agent event into the next state of its session. applyNormalizedAgentEvent drops events
 * it can't place, passes browser events to a hook and closes a session on SessionEnd. For the rest
 * it copies the stored session or makes a new one, fills in terminal, process and payload facts,
 * and lets applyEventRow change status, tool and detail by event name. The stored session is never
 * written to; the caller gets the new state, or none when there is nothing to apply.
 */
#include "agents/hub/agent_state.h"

#include "agents/hub/agent_events.h"
#include "agents/hub/agent_payload.h"
#include "agents/hub/agent_process.h"
#include "agents/requests/danger.h"
#include "agents/sources/session_text.h"
#include "core/json/json_read.h"

#include <cmath>
#include <limits>

namespace nimbar {

using nlohmann::json;

namespace {

constexpr size_t kMaxSubagents = 20;

// Treats an empty text like a missing one, so callers that assign the result don't overwrite a
// known value with nothing.
std::optional<std::string> nonEmptyText(const json& object, const char* key) {
  auto value = jsonMemberText(object, key);
  if (!value || value->empty()) return std::nullopt;
  return value;
}

// For an envelope that names a host, this machine's process table and folders are not consulted:
// applyHostProcesses returns early and no repository root is looked up.
bool namesHost(const json& envelope) {
  return nonEmptyText(envelope, "host").has_value();
}

std::optional<std::string> dangerReason(const std::string& tool, const json* input) {
  return input ? agentDangerReason(tool, *input) : std::nullopt;
}

// Linux tty names arrive without "/dev/": "pts/3" or "tty2".
std::optional<std::string> ttyPath(const std::string& name) {
  // "pts/3" becomes "/dev/pts/3". Any other form gives none, and the session keeps the terminal
  // path it had.
  if (name.starts_with("tty") || name.starts_with("pts/")) return "/dev/" + name;
  return std::nullopt;
}

// Returns the last non-empty part between colons: "w0t1p0:ABC" gives "ABC", "ABC:" gives "ABC"
// too, and ":" gives none. The loop ends because the final part sets `start` to size + 1.
std::optional<std::string> itermSessionId(const std::string& value) {
  std::string last;
  size_t start = 0;
  while (start <= value.size()) {
    auto end = value.find(':', start);
    if (end == std::string::npos) end = value.size();
    if (end > start) last = value.substr(start, end - start);
    start = end + 1;
  }
  if (last.empty()) return std::nullopt;
  return last;
}

// Each field is written only when the envelope brings a usable value, so an event that leaves one
// out keeps what earlier events reported.
void applyTerminalIdentity(const json& envelope, AgentSession& s) {
  if (auto term = nonEmptyText(envelope, "term")) s.terminal = *term;
  if (auto bundle = nonEmptyText(envelope, "bundle")) s.bundle = *bundle;
  if (auto run = jsonMemberText(envelope, "fenwa"); run && run->starts_with(agentInternalPrefix)) s.fenwaRun = *run;
  if (auto tty = jsonMemberText(envelope, "tty")) {
    if (auto path = ttyPath(*tty)) s.tty = *path;
  }
  if (auto host = nonEmptyText(envelope, "host")) s.host = *host;
  if (auto iterm = jsonMemberText(envelope, "iterm")) {
    if (auto id = itermSessionId(*iterm)) s.itermSession = *id;
  }
  if (auto focus = jsonMemberText(envelope, "focus"); focus && agentWarpFocusURL(*focus)) s.focusURL = *focus;
}

void applyHostProcesses(const json& envelope, AgentSession& s) {
  // The ancestors are looked up until one walk succeeds, then kept. `terminal` must already be
  // set, which is why applyTerminalIdentity runs first.
  if (s.terminal != "vscode" || s.hostPids || namesHost(envelope)) return;
  const json* ppid = jsonMember(envelope, "ppid");
  if (!ppid || !ppid->is_number()) return;
  const double whole = std::trunc(ppid->get<double>());
  // The range is checked while the number is still a double, because casting one that doesn't fit
  // int32_t is undefined. The negated test also rejects NaN. 4321.7 is cut to 4321, while 1.9
  // becomes 1 and is refused.
  if (!(whole > 1) || whole > std::numeric_limits<int32_t>::max()) return;
  auto pids = agentAncestorPids(static_cast<int32_t>(whole), 12);
  if (!pids.empty()) s.hostPids = std::move(pids);
}

void applyPayloadFacts(const json& payload, AgentSession& s) {
  if (auto transcript = nonEmptyText(payload, "transcript_path")) s.transcript = *transcript;
  if (auto model = agentModelName(jsonMember(payload, "model"))) s.model = *model;
  if (auto mode = nonEmptyText(payload, "permission_mode")) {
    s.permissionMode = *mode;
    // `cycleModes` collects, without duplicates and in order of appearance, the optional modes
    // this session has been seen in; leaving a mode doesn't remove it.
    const bool optional = std::find(agentOptionalModes.begin(), agentOptionalModes.end(), *mode) != agentOptionalModes.end();
    auto modes = s.cycleModes.value_or(std::vector<std::string>{});
    if (optional && std::find(modes.begin(), modes.end(), *mode) == modes.end()) {
      modes.push_back(*mode);
      s.cycleModes = std::move(modes);
    }
  }
}

std::string visibleReply(const std::string& text) {
  return agentOneLine(agentVisibleReply(text), 600);
}

AgentSubagent newSubagent(const std::string& id, const json& payload, AgentDate now) {
  return AgentSubagent{id, jsonMemberText(payload, "agent_type").value_or("agent"), now, std::nullopt, "", "", ""};
}

// Adds the sub-agent when it is new and keeps the newest 20.
void noteSubagent(AgentSession& s, const std::string& agentId, const json& payload, AgentDate now) {
  auto list = s.subagents.value_or(std::vector<AgentSubagent>{});
  const bool known = std::any_of(list.begin(), list.end(), [&](const AgentSubagent& a) { return a.id == agentId; });
  if (!known) list.push_back(newSubagent(agentId, payload, now));
  // New entries go to the end, so the front holds the oldest: a list of 21 loses its first one.
  if (list.size() > kMaxSubagents) list.erase(list.begin(), list.end() - kMaxSubagents);
  s.subagents = std::move(list);
}

// What the event handlers share. `event`, `payload` and `input` refer to the caller's data, so a
// Call must not outlive the envelope it was built from.
struct Call {
  const std::string& event;
  const json& payload;
  std::optional<std::string> agentId;
  std::string tool;
  // Null when the payload has no "tool_input" or it isn't an object.
  const json* input;
  AgentDate now;
};

void applyPrompt(AgentSession& s, const Call& c) {
  s.status = AgentStatus::working;
  s.tool.clear();
  s.detail.clear();
  s.danger.reset();
  s.stepPrompt.reset();
  s.reply.reset();
  // A prompt sent while a turn is still open keeps that turn's start.
  if (!s.turnStarted) s.turnStarted = c.now;
  if (auto prompt = jsonMemberText(c.payload, "prompt")) {
    const std::string key = agentPromptKey(*prompt, s.inApp());
    s.prompt = key;
    // A prompt whose key is empty still replaces `prompt` but doesn't take the place of the first
    // one, so a later prompt with text can.
    if (!s.firstPrompt && !key.empty()) s.firstPrompt = key;
  }
}

void applyToolCall(AgentSession& s, const Call& c) {
  s.status = c.tool == "AskUserQuestion" ? AgentStatus::question : AgentStatus::runningTool;
  s.tool = c.tool;
  s.detail = agentToolDetail(c.input);
  // For a tool that waits for the user, a given reason replaces the detail and the remaining input
  // is kept as parameters. An ordinary tool clears the parameters of an earlier wait.
  if (agentToolWaitsForYou(c.tool, c.input)) {
    if (c.input) {
      if (auto reason = nonEmptyText(*c.input, "reason")) s.detail = agentOneLine(*reason);
    }
    s.waitParameters = agentWaitParameters(c.input);
  } else {
    s.waitParameters.reset();
  }
  // A call without a danger leaves an earlier danger text standing; applyPrompt resets it with the
  // next prompt.
  if (auto danger = dangerReason(c.tool, c.input)) s.danger = *danger;
  // Runs after `detail` is final, so the sub-agent shows the same text as the session, including a
  // reason.
  if (c.agentId) {
    s.updateSubagent(*c.agentId, [&](AgentSubagent& a) {
      a.tool = s.tool;
      a.detail = s.detail;
    });
  }
  // The time stays set through other tool calls until a release tool clears it.
  if (agentScreenControlTool(c.tool)) {
    s.screenControl = c.now;
  } else if (agentScreenReleaseTool(c.tool)) {
    s.screenControl.reset();
  }
}

void applyNotification(AgentSession& s, const Call& c) {
  const std::string type = jsonMemberText(c.payload, "notification_type").value_or("");
  if (type == "idle_prompt" || type == "auth_success" || type == "elicitation_complete" ||
      type == "elicitation_response" || type.starts_with("quota_")) {
    // These notices leave status and detail as they are, so a session waiting for an answer goes
    // on waiting.
    return;
  }
  if (type == "permission_prompt") {
    // The notice doesn't say which tool it is about, so the tool noted by an earlier event
    // decides.
    s.status = s.tool == "AskUserQuestion" ? AgentStatus::question : AgentStatus::waiting;
  } else if (type == "elicitation_dialog") {
    s.status = AgentStatus::question;
  } else {
    s.status = AgentStatus::ready;
  }
  // The message only fills a gap: a detail taken from the tool's input is kept.
  if (auto message = jsonMemberText(c.payload, "message"); message && agentNeedsYou(s.status) && s.detail.empty()) {
    s.detail = agentOneLine(*message);
  }
}

// Sub-agents can start and stop while the session waits for the user; that wait must not be hidden
// by their events.
void workingUnlessWaiting(AgentSession& s) {
  if (!agentNeedsYou(s.status)) s.status = AgentStatus::working;
}

// An event name not listed here changes nothing in this step, though the caller has already
// updated identity, payload facts and dates.
void applyEventRow(AgentSession& s, const Call& c) {
  const std::string& e = c.event;
  if (e == "SessionStart") {
    s.status = AgentStatus::ready;
    s.tool.clear();
    s.detail.clear();
  } else if (e == "UserPromptSubmit") {
    applyPrompt(s, c);
  } else if (e == "PreToolUse") {
    applyToolCall(s, c);
  } else if (e == "PostToolUse" || e == "PostToolUseFailure") {
    s.status = AgentStatus::working;
    // The session's own `tool` and `detail` stay after the call; only the sub-agent's are cleared.
    if (c.agentId) s.updateSubagent(*c.agentId, [](AgentSubagent& a) { a.tool.clear(), a.detail.clear(); });
  } else if (e == "ToolActivity") {
    s.status = AgentStatus::working;
    s.tool = c.tool;
    s.detail = agentToolDetail(c.input);
    if (auto danger = dangerReason(c.tool, c.input)) s.danger = *danger;
  } else if (e == "AgentMessage") {
    // Status is left alone, as the turn goes on. Unlike Stop, an empty message is taken over here.
    if (auto message = jsonMemberText(c.payload, "last_assistant_message"))
      s.lastMessage = s.reply = visibleReply(*message);
  } else if (e == "SubagentStart") {
    if (c.agentId) noteSubagent(s, *c.agentId, c.payload, c.now);
    workingUnlessWaiting(s);
  } else if (e == "SubagentStop") {
    if (c.agentId) {
      // Noting it first gives a sub-agent whose start was never seen an entry that the update
      // below can fill.
      noteSubagent(s, *c.agentId, c.payload, c.now);
      const std::string message = agentOneLine(jsonMemberText(c.payload, "last_assistant_message").value_or(""), 200);
      s.updateSubagent(*c.agentId, [&](AgentSubagent& a) {
        a.ended = c.now;
        a.tool.clear();
        a.detail.clear();
        a.message = message;
      });
    }
    workingUnlessWaiting(s);
  } else if (e == "PermissionRequest") {
    s.status = c.tool == "AskUserQuestion" ? AgentStatus::question : AgentStatus::waiting;
    s.tool = c.tool;
    s.detail = agentToolDetail(c.input);
  } else if (e == "Notification") {
    applyNotification(s, c);
  } else if (e == "PreCompact") {
    s.status = AgentStatus::compacting;
  } else if (e == "PostCompact") {
    s.status = AgentStatus::working;
  } else if (e == "Stop" || e == "TeammateIdle") {
    s.status = AgentStatus::ready;
    s.tool.clear();
    s.detail.clear();
    if (auto message = nonEmptyText(c.payload, "last_assistant_message")) s.lastMessage = s.reply = visibleReply(*message);
    s.endTurn(c.now);
  } else if (e == "StopFailure") {
    s.status = AgentStatus::failed;
    s.tool.clear();
    // Without an error text the detail from before the failure remains.
    if (auto error = jsonMemberText(c.payload, "error")) s.detail = agentOneLine(*error);
    s.endTurn(c.now);
  }
}

// A payload without a folder is not ignored. Otherwise the root folder or a folder name with one
// of the two prefixes drops the event, before any session is made.
bool ignoredFolder(const json& payload) {
  const auto cwd = jsonMemberText(payload, "cwd");
  if (!cwd) return false;
  if (*cwd == "/") return true;
  const std::string folder = agentFolder(*cwd);
  return folder.starts_with("zarn-calendar-probe-") || folder.starts_with("zarn-calendar-models-");
}

AgentSession endSession(AgentSession s, AgentDate now) {
  s.status = AgentStatus::ended;
  s.tool.clear();
  s.detail.clear();
  s.updated = now;
  if (s.subagents) {
    for (auto& agent : *s.subagents) {
      // Sub-agents that stopped earlier keep their own end time.
      if (!agent.ended) agent.ended = now;
    }
  }
  return s;
}

}  // namespace

AgentStateHooks& agentStateHooks() {
  // One instance, made on the first call; callers get a reference and set the hooks through it.
  static AgentStateHooks hooks;
  return hooks;
}

AgentEventResult applyNormalizedAgentEvent(const json& envelope, const std::string& event, const AgentSession* stored,
                                           AgentDate now) {
  const std::string source = agentEventSource(envelope);
  // Checked before the payload, since the hook receives the whole envelope and applies its own
  // rules. Without a hook the event is dropped.
  if (source == "browser") {
    const auto& browser = agentStateHooks().browserEvent;
    return browser ? browser(envelope, stored, now) : std::nullopt;
  }
  const json* found = jsonMember(envelope, "payload");
  if (!found || !found->is_object()) return std::nullopt;
  const json& payload = *found;
  const auto id = nonEmptyText(payload, "session_id");
  if (!id) return std::nullopt;
  if (ignoredFolder(payload)) return std::nullopt;

  if (event == "SessionEnd") {
    // An end for an unknown session must not create one. For a known one the remaining facts in
    // the envelope are not read.
    if (!stored) return std::nullopt;
    return std::optional<AgentSession>(endSession(*stored, now));
  }

  AgentSession s = stored ? *stored : agentNewSession(*id, source, "", AgentStatus::ready, now, now);
  // A stored session can carry another source; a later event from "cursor" corrects it, while
  // other sources don't change it.
  if (source == "cursor") s.source = "cursor";
  // The root is looked up again only when the folder changed or no root is known, not on each
  // event.
  if (auto cwd = nonEmptyText(payload, "cwd"); cwd && (*cwd != s.cwd || !s.root)) {
    s.cwd = *cwd;
    if (!namesHost(envelope)) s.root = agentRepoRoot(s.cwd);
  }
  applyTerminalIdentity(envelope, s);
  applyHostProcesses(envelope, s);
  applyPayloadFacts(payload, s);
  s.updated = now;
  // A session start refreshes `updated` but doesn't count as activity.
  if (event != "SessionStart") s.active = now;

  const json* input = jsonMember(payload, "tool_input");
  // When the payload names no tool, the session's current one is used, so it must be read before
  // applyEventRow changes it.
  const Call call{event, payload, jsonMemberText(payload, "agent_id"),
                  jsonMemberText(payload, "tool_name").value_or(s.tool), input && input->is_object() ? input : nullptr,
                  now};
  applyEventRow(s, call);
  return std::optional<AgentSession>(std::move(s));
}

}  // namespace nimbar
