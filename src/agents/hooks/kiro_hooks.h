#pragma once

#include "agents/hooks/plugin_installer.h"

#include <nlohmann/json.hpp>

#include <filesystem>

namespace nimbar {

// Kiro's hook document of our own, ~/.kiro/hooks/zarn-nimbar.json: written
// whole, deleted whole, never merged. No backup, since the file is ours.
class AgentKiroHooks final : public AgentPluginInstaller {
 public:
  explicit AgentKiroHooks(std::filesystem::path url) : url_(std::move(url)) {}
  const std::filesystem::path& url() const { return url_; }
  // The same document for every call: one hook per Kiro event.
  static nlohmann::json document();
  // A folder ~/.kiro beside the hooks folder.
  bool available() const override;
  // The file's text carries the hook marker.
  bool connected() const override;
  // The file parses to an object equal to `document`.
  bool current() const override;
  AgentHookResult install() const override;
  // Deletes the file only when it carries the marker.
  AgentHookResult uninstall() const override;

 private:
  std::filesystem::path url_;
};

}  // namespace nimbar
