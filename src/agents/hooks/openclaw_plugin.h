#pragma once

#include "agents/hooks/plugin_installer.h"

#include <filesystem>

namespace nimbar {

// OpenClaw's extension ~/.openclaw/extensions/zarn-nimbar (manifest and
// entry module), switched on in ~/.openclaw/openclaw.json; everything else in
// that file stays, and one backup keeps it as it was before our first edit.
class AgentOpenClawPlugin final : public AgentPluginInstaller {
 public:
  explicit AgentOpenClawPlugin(std::filesystem::path home) : home_(std::move(home)) {}
  std::filesystem::path stateDir() const { return home_ / ".openclaw"; }
  std::filesystem::path directory() const { return stateDir() / "extensions/zarn-nimbar"; }
  std::filesystem::path entry() const { return directory() / "index.js"; }
  std::filesystem::path manifest() const { return directory() / "openclaw.plugin.json"; }
  std::filesystem::path configURL() const { return stateDir() / "openclaw.json"; }
  bool available() const override;
  bool connected() const override;
  // Both files as this build writes them; the configuration is not looked at.
  bool current() const override;
  // Refuses a foreign entry module; writes both files, then switches the
  // extension on. The files stay when the switch fails, and its failure is
  // the result.
  AgentHookResult install() const override;
  // The configuration edit alone: our entry enabled, and our id added to a
  // non-empty allow list. A file that cannot be read or is not a JSON
  // object stays untouched and is reported as unreadable.
  AgentHookResult enableInConfig() const;
  // Only when the entry module is ours: removes the folder and our entries;
  // reports a folder or a configuration it could not clean.
  AgentHookResult uninstall() const override;

 private:
  AgentHookResult removeFromConfig() const;
  std::filesystem::path home_;
};

}  // namespace nimbar
