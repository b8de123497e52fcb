#include "agents/hooks/plugin_installer.h"

namespace nimbar {

namespace {

// Stands for a plug-in installer this build does not have.
class UnavailablePlugin final : public AgentPluginInstaller {
 public:
  UnavailablePlugin(std::string key, std::filesystem::path home)
      : key_(std::move(key)), home_(std::move(home)) {}
  bool available() const override { return false; }
  bool connected() const override { return false; }
  bool current() const override { return false; }
  AgentHookResult install() const override {
    return AgentHookFailure{AgentHookFailure::Kind::notAvailable, home_,
                            "no installer for " + key_ + " in this build"};
  }
  AgentHookResult uninstall() const override { return std::nullopt; }

 private:
  std::string key_;
  std::filesystem::path home_;
};

}  // namespace

std::unique_ptr<AgentPluginInstaller> AgentHookServices::installer(
    const std::string& key, const std::filesystem::path& home) const {
  if (plugin)
    if (auto made = plugin(key, home)) return made;
  return std::make_unique<UnavailablePlugin>(key, home);
}

AgentHookServices& agentHookServices() {
  static AgentHookServices services;
  return services;
}

}  // namespace nimbar
