/*
 * Connects the terminal code's global hooks to the agent sources, the companion sessions and the
 * model, so that neither side has to call the other directly. Most hooks are thin adapters that
 * turn a source's result into the type the terminal side expects and pass a missing result on as
 * nullopt. Linking again replaces the earlier functions.
 */
#include "panel/terminal_sources_link.h"

#include "agents/sources/browser_bridge.h"
#include "agents/sources/claude_desktop.h"
#include "agents/sources/session/browser_chats.h"
#include "agents/sources/transcript_files.h"
#include "agents/terminal/claude_desktop_files.h"
#include "agents/terminal/codex_history.h"
#include "agents/terminal/front_probe.h"
#include "agents/terminal/terminal_hooks.h"
#include "companion/sessions/archived_sessions.h"
#include "platform/desktop_apps.h"
#include "model/model_services.h"
#include "model/nimbar_model.h"

#include <QPointer>

namespace nimbar {

namespace {

// Keeps the order of the steps. A step with a browser tab becomes a tab step, and its `activate`
// value is then not used.
AgentJumpPlan jumpPlanOf(const std::vector<AgentWebJumpStep>& steps) {
  AgentJumpPlan plan;
  for (const auto& step : steps) {
    if (step.browserTab) plan.push_back(AgentJumpStep::browserTab(*step.browserTab));
    else plan.push_back(AgentJumpStep::activate(step.activate));
  }
  return plan;
}

}  // namespace

void linkTerminalToSources(const std::filesystem::path& home) {
  auto& hooks = agentTerminalHooks();
  hooks.agentWebJumpPlan = [](const AgentSession& session) -> std::optional<AgentJumpPlan> {
    const auto steps = agentWebJumpPlan(session);
    if (!steps) return std::nullopt;
    return jumpPlanOf(*steps);
  };
  hooks.agentWebFrontProbe = [](const AgentSession& session,
                                const std::optional<std::string>& frontmost) -> std::optional<AgentFrontProbe> {
    // An unknown front application reaches the source's probe as an empty string.
    const auto front = agentWebFrontProbe(session, frontmost.value_or(""));
    if (!front) return std::nullopt;
    // Only exactYes counts as an exact match. Other answers become a plain no, which differs from
    // the nullopt above, where the probe gave no answer.
    return *front == AgentWebFront::exactYes ? AgentFrontProbe::exact(AgentFrontProbe::yes()) : AgentFrontProbe::no();
  };
  // `home` is captured by value because the hook outlives this call and the reference it was
  // given.
  hooks.focusBrowserTab = [home](const AgentBrowserTab& tab) { return focusBrowserTab(tab, home); };
  // After the extension switched the tab, its browser's window comes forward.
  browserFocusHooks().activateBrowser = [](const std::string& bundle) { agentDesktopApps().activate(bundle); };
  hooks.codexDesktopThread = [home](const std::string& thread) {
    return codexDesktopThread(thread, agentCodexHistoryRoot(home) / "sessions");
  };
  hooks.agentFileHead = [](const std::string& path, std::size_t length) -> std::optional<std::string> {
    std::string head = agentFileHead(path, static_cast<int>(length));
    // An empty head is reported as no head, whatever made it empty.
    if (head.empty()) return std::nullopt;
    return head;
  };
  // The unread marks' fallback: the session the Claude desktop app shows.
  claudeDesktopFocusedHook() = [](const std::filesystem::path& log) -> std::optional<std::string> {
    // Other kinds of focus carry no session to report, so they give nullopt.
    const auto focus = claudeDesktopFocusedSession(log);
    if (focus.kind != ClaudeDesktopFocus::Kind::session) return std::nullopt;
    return focus.session;
  };
  hooks.agentArchivedSession = [](const std::string& id, const std::string& at) -> std::optional<std::string> {
    const auto session = agentArchivedSession(id, at);
    if (!session) return std::nullopt;
    return session->source;
  };
}

void linkTerminalToModel(NimbarModel& model) {
  // The hook is global and can outlive the model. QPointer turns null when the model is destroyed,
  // and the call then does nothing.
  QPointer<NimbarModel> weak(&model);
  agentTerminalHooks().openFenwaRun = [weak](const AgentSession& session) {
    if (weak) openFenwaRun(*weak, session);
  };
}

}  // namespace nimbar
