#pragma once

#include "agents/hooks/plugin_installer.h"

#include <filesystem>

namespace nimbar {

// The Hermes plug-in folder ~/.hermes/plugins/zarn-nimbar (plugin.yaml and
// __init__.py), switched on and off with `hermes plugins enable|disable
// zarn-nimbar` in the background, one job per key.
class AgentHermesPlugin final : public AgentPluginInstaller {
 public:
  explicit AgentHermesPlugin(std::filesystem::path home) : home_(std::move(home)) {}
  std::filesystem::path hermesHome() const { return home_ / ".hermes"; }
  std::filesystem::path directory() const { return hermesHome() / "plugins/zarn-nimbar"; }
  std::filesystem::path configURL() const { return hermesHome() / "config.yaml"; }
  bool available() const override;
  // The module begins with "# Zarn Nimbar".
  bool connected() const override;
  // config.yaml mentions "- zarn-nimbar" anywhere.
  bool enabled() const;
  // Module, manifest and switch as this build writes them.
  bool current() const override;
  // Writes both files, then switches the plug-in on unless it is; does not
  // wait for the command.
  AgentHookResult install() const override;
  // Switches it off and removes our folder; never fails.
  AgentHookResult uninstall() const override;

 private:
  std::filesystem::path home_;
};

}  // namespace nimbar
