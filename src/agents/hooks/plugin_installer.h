#pragma once

#include "agents/hooks/hook_failure.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace nimbar {

// An installer that writes a generated plug-in, extension or hook document
// into one agent tool (OpenCode, pi, OpenClaw, Kiro, Hermes, DeepSeek
// Harness, the script plug-ins). `AgentHooks` drives them all through this
// face; each kind fills it in its own file.
class AgentPluginInstaller {
 public:
  virtual ~AgentPluginInstaller() = default;
  // The tool is present and this build can write its integration.
  virtual bool available() const = 0;
  // Our integration is in the tool's configuration.
  virtual bool connected() const = 0;
  // It is exactly what this build would write.
  virtual bool current() const = 0;
  virtual AgentHookResult install() const = 0;
  virtual AgentHookResult uninstall() const = 0;
};

// What `AgentHooks` needs from installers that live elsewhere. Every member
// may be empty; an empty `plugin` (or one that returns nothing) stands for an
// installer that this build does not have: not available, not connected, its
// install fails as `notAvailable`, its uninstall has nothing to remove.
struct AgentHookServices {
  // The installer for a plug-in key: "opencode", "pi", "openclaw", "kiro",
  // "hermes", "dsh", "mimo", "omp", "gajae", "amp".
  std::function<std::unique_ptr<AgentPluginInstaller>(const std::string& key,
                                                      const std::filesystem::path& home)>
      plugin;
  // The editor terminal-focus extension, run in the background for the
  // user's own home only.
  std::function<void(const std::filesystem::path& home)> installEditorExtension;
  std::function<void(const std::filesystem::path& home)> uninstallEditorExtension;
  // Gives the user's own Claude Code status line back.
  std::function<AgentHookResult(const std::filesystem::path& home)> uninstallStatusLine;

  // The installer for a key, never null.
  std::unique_ptr<AgentPluginInstaller> installer(const std::string& key,
                                                  const std::filesystem::path& home) const;
};

// The plug-in installers of this library: OpenCode, pi, the catalog's script
// plug-ins (mimo, omp, gajae, amp), Kiro, Hermes, OpenClaw and DeepSeek Harness (dsh); none for other keys.
std::unique_ptr<AgentPluginInstaller> agentBuiltInPlugin(const std::string& key,
                                                         const std::filesystem::path& home);

// The services every `AgentHooks` starts with: `plugin` is
// `agentBuiltInPlugin`, the editor jobs install and uninstall
// `AgentEditorExtension`; the application fills the rest at start-up.
AgentHookServices& agentHookServices();

}  // namespace nimbar
