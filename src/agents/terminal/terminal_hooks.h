#pragma once

#include "agents/terminal/jump_step.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace nimbar {

struct AgentFrontProbe;
class DesktopApps;
class ScriptRunner;

// What the terminal access needs of subsystems that fill it later. Filled
// once at start-up, before any jump or probe runs; an empty hook gives the
// neutral answer named beside it.
struct AgentTerminalHooks {
  // Browser chats: the plan of a web session (empty: none, not a web chat).
  std::function<std::optional<AgentJumpPlan>(const AgentSession& session)> agentWebJumpPlan;
  // Browser chats: the front question of a web session (empty: none).
  std::function<std::optional<AgentFrontProbe>(const AgentSession& session,
                                               const std::optional<std::string>& frontmost)>
      agentWebFrontProbe;
  // Blocking: focuses the browser tab (empty: false).
  std::function<bool(const AgentBrowserTab& tab)> focusBrowserTab;
  // Blocking: whether the thread was started by the Codex desktop app, from
  // the default sessions folder (empty: false).
  std::function<bool(const std::string& thread)> codexDesktopThread;
  // The first `length` bytes of a file as text (empty: none).
  std::function<std::optional<std::string>(const std::string& path, std::size_t length)> agentFileHead;
  // Main thread: asks the companion app to open the run behind the session
  // (empty: nothing).
  std::function<void(const AgentSession& session)> openFenwaRun;
  // Blocking: the source of an archived companion-app session (empty: none).
  std::function<std::optional<std::string>(const std::string& id, const std::string& home)> agentArchivedSession;
};

// The one set of hooks of this process.
AgentTerminalHooks& agentTerminalHooks();

// The desktop services the steps use: the Linux ones unless replaced (tests
// replace them before any work runs).
DesktopApps& agentDesktopApps();
void setAgentTerminalPlatform(std::shared_ptr<DesktopApps> apps, std::shared_ptr<ScriptRunner> scripts);

}  // namespace nimbar
