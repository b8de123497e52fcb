/*
 * Holds the process's one set of terminal hooks and its desktop services, both created on first
 * use.
 */
#include "agents/terminal/terminal_hooks.h"

#include "platform/desktop_apps.h"

namespace nimbar {

namespace {

struct Platform {
  std::shared_ptr<DesktopApps> apps = makeDesktopApps();
  std::shared_ptr<ScriptRunner> scripts = makeScriptRunner();
};

Platform& platform() {
  static Platform instance;
  return instance;
}

}  // namespace

AgentTerminalHooks& agentTerminalHooks() {
  static AgentTerminalHooks hooks;
  return hooks;
}

DesktopApps& agentDesktopApps() { return *platform().apps; }

// A null argument keeps the current service. Replacing one can destroy the object behind a
// reference from agentDesktopApps.
void setAgentTerminalPlatform(std::shared_ptr<DesktopApps> apps, std::shared_ptr<ScriptRunner> scripts) {
  if (apps) platform().apps = std::move(apps);
  if (scripts) platform().scripts = std::move(scripts);
}

}  // namespace nimbar
