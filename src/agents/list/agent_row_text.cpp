/*
 * Builds the text lines, tags, badge and body height of a session row, and finds the task bound to
 * it. The body height calls the same functions that supply the text, so a line that comes out
 * empty also gives up its height. The running application is shown through an icon badge, a corner
 * tag or a text tag, and the text tag gives way when one of the others already tells it. Nothing
 * is stored between calls; icons and application names come from lookups passed in as functions.
 */
#include "agents/list/agent_row_text.h"

#include "agents/list/agent_app_lookup.h"
#include "agents/list/agent_list_metrics.h"
#include "agents/list/agent_session_places.h"
#include "agents/list/agent_status_text.h"
#include "agents/sources/session_text.h"
#include "core/gui/colors.h"
#include "core/language.h"
#include "core/snapshot.h"

#include <map>

namespace nimbar {

std::string agentRowTitle(const AgentSession& session) {
  if (session.title && !session.title->empty() && !session.inApp()) return session.project() + " · " + *session.title;
  return session.project();
}

std::string agentPromptLine(const AgentSession& session) {
  const std::string text = agentCleanPrompt(session.prompt);
  if (text.empty()) return {};
  return L("你：", "You: ") + text;
}

std::string agentReplyLine(const AgentSession& session) {
  std::string source;
  // A reply that is present but empty still wins over the last message. With no reply and a turn
  // under way the source stays empty, so the previous turn's message is not shown as the answer to
  // the new prompt.
  if (session.reply) source = *session.reply;
  else if (!session.turnStarted) source = session.lastMessage.value_or("");
  const std::string line = agentOneLine(agentPlainText(agentVisibleReply(source)), 300);
  if (line.empty()) return {};
  return agentReplyName(session.source) + L("：", ": ") + line;
}

std::optional<AgentActivity> agentActivity(const AgentSession& session) {
  const AgentStatus status = session.status;
  // The order of these checks decides what the line says. A failure and a compaction replace any
  // tool that is still recorded.
  if (status == AgentStatus::failed) {
    const auto failure = agentFailureText(session.detail);
    return AgentActivity{failure.cause, "· " + failure.next, agentStatusColor(AgentStatus::failed)};
  }
  if (status == AgentStatus::compacting) return AgentActivity{L("压缩上下文", "Compacting"), "", agentGray()};
  // The desktop-access notice under the row covers this request, so the activity line is left out
  // and its 18 points are not counted.
  if (agentCanApproveDesktopAccess(session)) return std::nullopt;
  if (!session.tool.empty() && (agentNeedsYou(status) || agentBusy(status)))
    return AgentActivity{session.tool, session.detail, agentStatusColor(status)};
  if (agentNeedsYou(status) && !session.detail.empty())
    return AgentActivity{session.detail, "", agentStatusColor(AgentStatus::waiting)};
  return std::nullopt;
}

std::optional<std::string> agentSubagentLine(const AgentSession& session) {
  const auto running = session.runningSubagents();
  if (running.empty()) return std::nullopt;
  std::string summary;
  // Only the last running subagent is described; its empty parts are skipped so that no double
  // separator appears.
  for (const std::string* part : {&running.back().type, &running.back().tool, &running.back().detail}) {
    if (part->empty()) continue;
    if (!summary.empty()) summary += "  ";
    summary += *part;
  }
  const int n = static_cast<int>(running.size());
  // Finished ones are the total less the running ones: 5 recorded with 3 running gives "3
  // subagents running, 2 done". The done part is dropped when this is below 1.
  const int d = static_cast<int>(session.subagents ? session.subagents->size() : 0) - n;
  const std::string ns = std::to_string(n), ds = std::to_string(d);
  if (nimbarEnglish()) {
    std::string line = ns + " subagent" + (n == 1 ? "" : "s") + " running";
    if (d >= 1) line += ", " + ds + " done";
    return line + " · " + summary;
  }
  std::string line = "子任务 " + ns + " 个在跑";
  if (d >= 1) line += "、" + ds + " 个完成";
  return line + " · " + summary;
}

double agentRowBodyHeight(const AgentSession& session) {
  int lines = 1;
  lines += !agentPromptLine(session).empty();
  lines += !agentReplyLine(session).empty();
  lines += agentActivity(session).has_value();
  lines += agentSubagentLine(session).has_value();
  // A title with a prompt and a reply makes 3 lines: 2 * 8.5 + 18 * 3 = 71.
  return 2 * agentRowTopPadding + agentRowLineHeight * lines;
}

std::string agentReplyName(const std::string& source) {
  static const std::map<std::string, std::string> names = {
      {"claude", "Claude"},       {"codex", "Codex"},         {"gemini", "Gemini"}, {"cursor", "Cursor"},
      {"opencode", "OpenCode"},   {"codebuddy", "CodeBuddy"}, {"workbuddy", "WorkBuddy"}, {"pi", "pi"},
      {"kimi", "Kimi CLI"},       {"qwen", "Qwen"},           {"grok", "Grok"},     {"vibe", "Vibe"},
      {"droid", "Droid"},         {"copilot", "Copilot"}};
  // A source that is not in the table falls back to its general display name.
  if (auto it = names.find(source); it != names.end()) return it->second;
  return agentSourceName(source);
}

QColor claudeBrandColor() { return colorFromHex(0xD97757); }

namespace {

bool badgeCandidate(const AgentSession& s) {
  // A badge needs a local session outside the desktop apps that has a bundle of its own; for the
  // others an icon would be missing or belong to the wrong application.
  return !s.inApp() && !s.host && !agentInClaudeDesktop(s) && !agentInCodexDesktop(s) && !agentInheritedBundle(s);
}

std::optional<std::string> terminalName(const std::string& terminal, const std::string& bundle) {
  // Several editors share the terminal name "vscode", so the bundle tells them apart and VS Code
  // is the fallback.
  if (terminal == "vscode") {
    if (bundle == "com.todesktop.230313mzl4w4u92") return "Cursor";
    if (bundle == "com.exafunction.windsurf") return "Windsurf";
    return "VS Code";
  }
  static const std::map<std::string, std::string> names = {
      {"Apple_Terminal", "Terminal"}, {"iTerm.app", "iTerm"}, {"ghostty", "Ghostty"}, {"WezTerm", "WezTerm"},
      {"WarpTerminal", "Warp"},       {"zed", "Zed"},         {"kitty", "kitty"},     {"Alacritty", "Alacritty"},
      {"tmux", "tmux"}};
  if (auto it = names.find(terminal); it != names.end()) return it->second;
  // An unlisted terminal is shown under its raw name, so none is returned only for an empty one.
  if (!terminal.empty()) return terminal;
  return std::nullopt;
}

void addModeTag(const AgentSession& s, bool bypassed, std::vector<AgentTagText>& tags) {
  const NimbarColors& colors = nimbarColors();
  // Bypass is tested first: with `bypassed` set, a session in plan mode is tagged BYPASS and not
  // PLAN. Other modes add no tag.
  if (s.permissionMode == "bypassPermissions" || bypassed) tags.push_back({"BYPASS", colors.red});
  else if (s.permissionMode == "plan") tags.push_back({"PLAN", colors.info});
}

bool appTagSkipped(const AgentSession& s, const AgentIconLookup& icon) {
  // Claude in its own desktop app would only be tagged with its own name.
  if (s.source == "claude" && agentInClaudeDesktop(s)) return true;
  // A local Codex session with neither terminal nor bundle is treated like one in the Codex
  // desktop app.
  if (s.source == "codex" && !s.inApp() && !s.host && s.terminal.empty() &&
      (s.bundle.empty() || s.bundle == codexDesktopBundle))
    return true;
  // The avatar already carries the application's icon. This runs the icon lookup, so the tags
  // depend on what `icon` returns.
  if (agentAppBadge(s, icon)) return true;
  // The same condition as agentAppCornerTag, so "tmux" is not written twice; the two have to
  // change together.
  return !s.inApp() && !s.host && s.terminal == "tmux" && agentInheritedBundle(s);
}

}  // namespace

std::optional<std::string> agentAppName(const AgentSession& s,
                                        const std::function<std::optional<std::string>(const std::string&)>& bundleName) {
  // Desktop bundles, the cursor source and an embedding application come before the terminal's
  // name. The bundle lookup is reached only when the terminal is empty too.
  if (s.inApp()) return std::nullopt;
  if (agentInClaudeDesktop(s)) return "Claude";
  if (s.bundle == codexDesktopBundle) return "Codex";
  if (s.source == "cursor") return "Cursor";
  if (auto app = agentEmbeddedApplication(s)) return app->name;
  if (auto name = terminalName(s.terminal, s.bundle)) return name;
  return bundleName ? bundleName(s.bundle) : std::nullopt;
}

std::optional<QImage> agentAppBadge(const AgentSession& s, const AgentIconLookup& icon) {
  // An empty std::function throws when called, so a missing lookup is turned into no badge.
  if (!badgeCandidate(s) || !icon) return std::nullopt;
  return icon(agentEffectiveBundle(s));
}

std::optional<std::string> agentAppCornerTag(const AgentSession& s) {
  if (!s.inApp() && !s.host && s.terminal == "tmux" && agentInheritedBundle(s)) return "tmux";
  return std::nullopt;
}

std::vector<AgentTagText> agentRowTags(const AgentSession& s, const std::vector<std::string>& items, bool fixed,
                                       bool bypassed, const AgentIconLookup& icon) {
  std::vector<AgentTagText> tags;
  const NimbarColors& colors = nimbarColors();
  if (fixed) {
    if (s.danger) tags.push_back({L("危险", "DANGER"), colors.red});
    if (s.host) tags.push_back({*s.host, colors.info});
  }
  // Tags follow the order of `items`, and an item other than "mode" or "app" adds nothing.
  for (const std::string& item : items) {
    if (item == "mode") addModeTag(s, bypassed, tags);
    if (item != "app" || appTagSkipped(s, icon)) continue;
    if (auto name = agentAppName(s, agentBundleAppName)) tags.push_back({*name, *name == "Claude" ? claudeBrandColor() : agentGray()});
  }
  return tags;
}

AgentRowTask agentRowTask(const AgentSession& session, const NimbarSnapshot& snapshot) {
  AgentRowTask result;
  if (!session.taskId) return result;
  // Points into the snapshot and is used only within this call. If an id occurs twice the last
  // task wins here, while the step search below stops at the first.
  const NimbarTask* task = nullptr;
  for (const auto& t : snapshot.tasks)
    if (t.id == *session.taskId) task = &t;
  if (!task) return result;
  result.taskTitle = task->title;
  result.taskColor = nimbarTaskColor(*task);
  // Without a step prompt the row still gets the task's title and colour, but no step.
  if (!session.stepPrompt) return result;
  // An empty step prompt stands for the task itself.
  if (session.stepPrompt->empty()) {
    result.stepTitle = task->title;
    return result;
  }
  for (const auto& t : snapshot.tasks)
    if (t.id == *session.stepPrompt) {
      result.stepTitle = t.title;
      return result;
    }
  // The step's id matches no task in the snapshot, so the first of the bound task's actions is
  // used, or a general starter when it has none.
  const auto actions = task->actions();
  result.stepTitle = actions.empty() ? L("先花两分钟开个头", "Spend two minutes getting started") : actions.front();
  return result;
}

std::string agentStepQuestion(const std::string& step) {
  return L("这一轮做完了「" + step + "」吗？", "Did this turn finish “" + step + "”?");
}

}  // namespace nimbar
