/*
 * Decides which permission modes a Claude Code session can step through, reads the current one off
 * terminal text, and explains when the panel can't switch it. The blocker builds on the cycle: a
 * session whose known mode is not part of its own cycle can't be stepped to another. Modes are
 * handled as Claude Code's own identifiers, and only labels and reasons are translated.
 */
#include "agents/list/agent_modes.h"

#include "agents/list/agent_session_places.h"
#include "core/language.h"

#include <QString>

#include <algorithm>
#include <utility>

namespace nimbar {

std::vector<std::string> agentModeCycle(const AgentSession& session) {
  std::vector<std::string> cycle = {"default", "acceptEdits", "plan"};
  const auto& seen = session.cycleModes;
  for (const auto& mode : agentOptionalModes) {
    const bool shown = seen && std::find(seen->begin(), seen->end(), mode) != seen->end();
    // The current mode is added even when it was never recorded as seen: a session in "auto" with
    // no recorded modes gets default, acceptEdits, plan, auto.
    if (shown || session.permissionMode == mode) cycle.push_back(mode);
  }
  return cycle;
}

std::string agentModeLabel(const std::string& mode) {
  if (mode == "default") return L("默认（逐项询问）", "Default (ask each time)");
  if (mode == "acceptEdits") return L("自动接受编辑", "Accept edits");
  if (mode == "plan") return L("计划模式", "Plan mode");
  if (mode == "bypassPermissions") return L("Bypass（跳过所有授权）", "Bypass permissions");
  if (mode == "auto") return "Auto";
  if (mode == "dontAsk") return L("不询问", "Don't ask");
  return mode;
}

std::optional<std::string> agentModeFromScreen(const std::string& screen) {
  static const std::pair<const char*, const char*> kMarkers[] = {
      {"manual mode on", "default"},       {"accept edits on", "acceptEdits"}, {"plan mode on", "plan"},
      {"bypass permissions on", "bypassPermissions"}, {"auto mode on", "auto"},
  };
  const QStringList lines = QString::fromStdString(screen).split(u'\n', Qt::SkipEmptyParts);
  // Read from the bottom up, so an older marker further up the screen can't override the latest
  // one. Case is ignored, and text without a marker gives none.
  for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
    const QString lower = line->toLower();
    for (const auto& [marker, mode] : kMarkers)
      if (lower.contains(QLatin1String(marker))) return mode;
  }
  return std::nullopt;
}

std::optional<std::string> agentModeSwitchBlocker(const AgentSession& session) {
  // The first reason that applies is the one shown, so the checks run from where the session lives
  // down to its terminal.
  if (session.host) return L("远程会话请在那台机器上切换", "Switch remote sessions on that machine");
  if (session.inApp()) return L("Fenwa 助手不需要切换权限模式", "The Fenwa Assistant has no permission modes");
  if (agentInClaudeDesktop(session)) return L("请在 Claude 桌面版里切换", "Switch it in Claude Desktop");
  if (session.source != "claude")
    return L("只有终端里的 Claude Code 能从Nimbar上切换", "Only Claude Code in a terminal can be switched from the nimbar");
  // Has to come before the cycle check, which dereferences the mode.
  if (!session.permissionMode)
    return L("还不知道当前模式，它下次活动后再试", "The current mode isn't known yet; try after its next activity");
  const auto cycle = agentModeCycle(session);
  if (std::find(cycle.begin(), cycle.end(), *session.permissionMode) == cycle.end())
    return L("当前模式不在 Shift+Tab 的循环里", "The current mode isn't in the Shift+Tab cycle");
  if (session.terminal != "iTerm.app" && session.terminal != "tmux")
    return L("这个终端不支持从Nimbar上切换，请在终端里按 Shift+Tab",
             "This terminal can't be switched from the nimbar; press Shift+Tab there");
  return std::nullopt;
}

}  // namespace nimbar
