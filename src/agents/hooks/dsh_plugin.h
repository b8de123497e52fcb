#pragma once

#include "agents/hooks/plugin_installer.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nimbar {

// The 16 hexadecimal digits of the first 8 bytes of the module's SHA-256,
// which name its file.
const std::string& agentDshPluginDigest();

// DeepSeek Harness: our package in ~/.zarn-nimbar/dsh-plugin (package.json
// and index-<digest>.js) and a marked block in every profile's
// cordis.patch.yml that inserts the module by its path. Also removes the
// earlier npm-dependency integration ("zarn-nimbar-dsh").
class AgentDshPlugin final : public AgentPluginInstaller {
 public:
  static constexpr std::string_view begin =
      "# >>> zarn-nimbar >>> 由 Zarn Nimbar 管理，整段删除即断开 / managed by Zarn Nimbar, delete this block to "
      "disconnect";
  static constexpr std::string_view end = "# <<< zarn-nimbar <<<";
  static constexpr std::string_view legacyPackage = "zarn-nimbar-dsh";

  explicit AgentDshPlugin(std::filesystem::path home) : home_(std::move(home)) {}
  std::filesystem::path dshHome() const { return home_ / ".dsh"; }
  std::filesystem::path profilesFolder() const { return dshHome() / "profiles"; }
  std::filesystem::path package() const;
  std::filesystem::path script() const;
  std::filesystem::path patchURL(const std::string& profile) const;
  std::filesystem::path manifestURL(const std::string& profile) const;
  // Profile folders (no leading "."), sorted.
  std::vector<std::string> profiles() const;
  std::string block() const;

  bool available() const override;
  std::optional<std::string> patch(const std::string& profile) const;
  bool added(const std::string& profile) const;
  bool installedCurrent(const std::string& profile) const;
  bool legacyAdded(const std::string& profile) const;
  // Some profile, and every profile holds the block.
  bool connected() const override;
  bool anyAdded() const;
  std::vector<std::string> unpatchedProfiles() const;
  bool current() const override;

  // The text without comment lines, trimmed.
  static std::string entries(std::string_view text);
  // The text without our block; "[]" when nothing else is left.
  static std::string removing(std::string_view text);
  // The text with the block appended; none when its top level is no list.
  static std::optional<std::string> inserting(std::string_view block, std::string_view text);

  // Writes the package, then patches every profile; profiles whose patch is
  // no YAML list are named in an `unreadable` failure after the rest.
  AgentHookResult install() const override;
  // Takes the old npm package out of a profile's manifest. Never fails: a
  // manifest that cannot be written is logged and left as it was.
  void removeLegacy(const std::string& profile) const;
  // Removes our block from every profile and the package; the first
  // failure is reported after all of them were tried.
  AgentHookResult uninstall() const override;

 private:
  std::filesystem::path home_;
};

}  // namespace nimbar
