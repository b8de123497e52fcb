#pragma once

#include "agents/hooks/codex_trust.h"
#include "agents/hooks/hook_failure.h"
#include "agents/hooks/hook_file.h"
#include "agents/hooks/plugin_installer.h"
#include "agents/hooks/toml_hooks.h"
#include "core/files.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace nimbar {

// A script plug-in of the catalog: its source key, the tool folder whose
// presence decides, and the file the plug-in is written to.
struct AgentCatalogPlugin {
  std::string source;
  std::filesystem::path base;
  std::filesystem::path file;
};

// The one entry point for connecting agent tools to the application and
// disconnecting them: writes the hook script, merges hook entries into each
// tool's configuration, reports what is connected and current, and keeps the
// per-tool opt-outs. Every path derives from `home`; nothing is cached, each
// member looks at the file system afresh. Members run synchronously on the
// caller's thread.
class AgentHooks {
 public:
  using Failure = AgentHookFailure;

  explicit AgentHooks(std::filesystem::path home = userHome(),
                      AgentHookServices services = agentHookServices());

  // Paths and presence.
  const std::filesystem::path& home() const { return home_; }
  std::filesystem::path scriptURL() const;
  std::filesystem::path codexHome() const;
  std::filesystem::path optedOutURL() const;
  std::filesystem::path codexTrustedURL() const;
  bool codexInstalled() const;
  bool geminiInstalled() const;
  bool cursorInstalled() const;
  static bool dirExists(const std::filesystem::path& path);

  // The core tools' settings files, whether or not the tool is present.
  AgentHookFile claude() const;
  AgentHookFile codex() const;
  AgentHookFile gemini() const;
  AgentHookFile cursor() const;
  AgentHookFile codebuddy() const;
  AgentHookFile workbuddy() const;
  // Kimi's config.toml in each present folder, ~/.kimi-code first.
  std::vector<AgentKimiHooks> kimiFiles() const;

  // Reports.
  // The present core JSON files: Claude Code always, then Codex, Gemini CLI,
  // Cursor, CodeBuddy, WorkBuddy when their folders exist.
  std::vector<AgentHookFile> files() const;
  // Source keys whose integration is in the tools' configuration, in the
  // order of the settings report.
  std::vector<std::string> connectedSources() const;
  // The present JSON settings files (core and catalog tools) that are there
  // but cannot be read: whether they hold our hooks is unknown.
  std::vector<AgentHookFailure> unreadableFiles() const;
  // The script is in place and executable and some integration is connected,
  // or some settings file cannot be read (its hooks are unknown, not absent).
  bool installed() const;
  // Installed, and the script or a present, wanted tool's integration differs
  // from what this build writes. Never writes.
  bool needsUpgrade() const;
  // Claude Code's settings document, read strictly.
  AgentHookResult readSettings(nlohmann::json& settings) const;

  // Changes. The first failure stops the sequence and is returned; see the
  // .cpp for which failures are dropped instead.
  AgentHookResult install() const;
  AgentHookResult install(const std::string& source) const;
  AgentHookResult uninstall() const;
  AgentHookResult uninstall(const std::string& source) const;
  // Switches one tool on or off; the opt-out is stored first.
  AgentHookResult setSource(const std::string& source, bool on) const;

  // Opt-outs: ~/.zarn-nimbar/disabled-agents.json, a sorted compact list.
  std::set<std::string> optedOut() const;
  void setOptedOut(const std::set<std::string>& sources) const;
  // True unless `source` is opted out (the file is read at each call).
  bool wants(const std::string& source) const;

  // The catalog of further tools.
  AgentHookFile qwen() const;
  AgentHookFile qoderWork() const;
  AgentHookFile zcode() const;
  AgentHookFile droid() const;
  AgentHookFile devin() const;
  AgentHookFile copilot() const;
  AgentHookFile grok() const;
  AgentHookFile antigravity() const;
  std::vector<AgentHookFile> qoderFiles() const;
  std::vector<AgentHookFile> qwenWorkFiles() const;
  std::vector<AgentHookFile> traeFiles() const;
  AgentTomlHooks vibe() const;
  AgentTomlHooks codewhale() const;
  std::unique_ptr<AgentPluginInstaller> kiro() const;
  std::unique_ptr<AgentPluginInstaller> hermes() const;
  std::unique_ptr<AgentPluginInstaller> dsh() const;
  bool antigravityInstalled() const;
  bool kiroInstalled() const;
  bool vibeInstalled() const;
  bool codewhaleInstalled() const;

  // Codex hook trust: whether Codex would refuse to run the hooks we wrote
  // (no trust record, a changed signature, or a hash Codex no longer
  // trusts), whether a record exists at all ("lapsed" rather than
  // "pending"), the record, the signature of our entries in hooks.json, our
  // hook keys, and recording the hashes Codex reported. Read from disk on
  // every call; recording never fails visibly.
  bool codexTrustPending() const;
  bool codexTrustLapsed() const;
  std::optional<CodexTrustRecord> codexTrustRecord() const;
  std::string codexSignature() const;
  std::vector<CodexHookKey> codexHookKeys() const;
  void markCodexTrusted(const CodexHashes& hashes) const;
  // The commands of our entries in hooks.json as this build writes them.
  std::set<std::string> codexCommands() const;

  // Adds the DeepSeek Harness block to profiles created since the user
  // connected dsh (only once some profile holds it); true when it patched one.
  bool patchNewDshProfiles() const;

  // The JSON hook files of the present catalog tools.
  std::vector<AgentHookFile> catalogFiles() const;
  // The script plug-ins whose tool folder is present and whose installer is
  // part of this build.
  std::vector<AgentCatalogPlugin> catalogPluginSources() const;
  std::vector<std::string> catalogConnectedSources() const;
  bool catalogNeedsUpgrade() const;
  // Installs every present, wanted catalog tool; failures are dropped.
  void installCatalog() const;
  // Removes every catalog integration of ours, present tool or not.
  void uninstallCatalog() const;

 private:
  std::filesystem::path path(const std::string& relative) const { return home_ / relative; }
  std::unique_ptr<AgentPluginInstaller> plugin(const std::string& key) const;
  AgentHookFile file(const std::string& source, const std::string& relative,
                     const AgentHookEvents& events,
                     AgentHookFile::Format format = AgentHookFile::Format::groups) const;
  std::vector<AgentCatalogPlugin> allCatalogPlugins() const;
  AgentHookResult writeScript() const;
  bool isUserHome() const;
  void runEditorExtension(bool install) const;
  AgentHookResult installPluginSource(const std::string& source) const;
  AgentHookResult uninstallPluginSource(const std::string& source) const;
  void removeOwnHookFilesLeftEmpty() const;
  // A script plug-in file we wrote: it begins with our header line.
  static bool isOurScriptPlugin(const std::filesystem::path& file);

  std::filesystem::path home_;
  AgentHookServices services_;
};

}  // namespace nimbar
