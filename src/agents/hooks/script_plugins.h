#pragma once

#include "agents/hooks/plugin_installer.h"

#include <filesystem>
#include <string>

namespace nimbar {

// OpenCode's plug-in: ~/.config/opencode/plugins/zarn-nimbar.js. The flavour
// (OpenCode 2 when service.json exists) is decided afresh at every use.
// Install overwrites whatever is at the path.
class AgentOpenCodePlugin final : public AgentPluginInstaller {
 public:
  explicit AgentOpenCodePlugin(std::filesystem::path home) : home_(std::move(home)) {}
  std::filesystem::path configHome() const { return home_ / ".config/opencode"; }
  std::filesystem::path url() const { return configHome() / "plugins/zarn-nimbar.js"; }
  bool modern() const;
  std::string source() const;
  bool available() const override;
  bool connected() const override;
  bool current() const override;
  AgentHookResult install() const override;
  // Deletes the file; a failure is dropped.
  AgentHookResult uninstall() const override;

 private:
  std::filesystem::path home_;
};

// A generated module in a tool's folder that is ours only while it begins
// with `prefix`: pi's extension (~/.pi/agent/extensions/zarn-nimbar.js) and
// the catalog's script plug-ins. Install refuses a foreign file of that name
// as `unreadable`; uninstall removes only our own file.
class AgentScriptPlugin final : public AgentPluginInstaller {
 public:
  AgentScriptPlugin(std::filesystem::path home, std::string base, std::string file,
                    std::string source, std::string prefix = "// Zarn Nimbar",
                    bool uninstallFailurePassedOn = false);
  // pi's extension, recognised by "// Zarn Nimbar extension"; its removal
  // failure is passed on.
  static AgentScriptPlugin piExtension(const std::filesystem::path& home);
  // The catalog's plug-in for "mimo", "omp", "gajae" or "amp".
  static AgentScriptPlugin catalog(const std::filesystem::path& home, const std::string& key);

  std::filesystem::path directory() const { return home_ / base_; }
  std::filesystem::path url() const { return home_ / base_ / file_; }
  const std::string& source() const { return source_; }
  bool available() const override;
  bool connected() const override;
  bool current() const override;
  AgentHookResult install() const override;
  AgentHookResult uninstall() const override;

 private:
  std::filesystem::path home_;
  std::string base_;
  std::string file_;
  std::string source_;
  std::string prefix_;
  bool uninstallFailurePassedOn_ = false;
  bool pi_ = false;
};

// Writes a generated text into place, creating its folder: the shared write
// of the plug-in installers.
AgentHookResult agentWriteGenerated(const std::filesystem::path& url, std::string_view text);

}  // namespace nimbar
