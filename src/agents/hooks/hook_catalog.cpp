// The catalog half of AgentHooks: the agent tools integrated beyond the core
// ones, where each keeps its configuration and which installer writes it.

#include "agents/hooks/agent_hooks.h"

#include "agents/hooks/config_file.h"
#include "core/files.h"

#include <algorithm>

namespace nimbar {

using Json = nlohmann::json;
using Format = AgentHookFile::Format;

namespace {


// Sets the default that removeIfOnlyVersion() later disregards when it decides whether a file
// still holds anything.
AgentHookFile withVersion(AgentHookFile file) {
  file.defaults = {{"version", 1}};
  return file;
}

// A file of our own name that our removal left with nothing but `version`.
void removeIfOnlyVersion(const std::filesystem::path& url) {
  // Text that does not parse to an object leaves the file untouched. An empty object passes the
  // loop below and is removed like one holding only `version`, while {"version": 1, "hooks": {}}
  // stays.
  const Json root = agentParseJson(agentReadTextOrEmpty(url));
  if (!root.is_object()) return;
  for (const auto& [key, value] : root.items())
    if (key != "version") return;
  if (!agentRemoveFile(url)) agentDropFailure(agentFileSystemFailure(url, "cannot remove the file"));
}

}  // namespace

AgentHookFile AgentHooks::qwen() const {
  return file("qwen", ".qwen/settings.json", qwenHookEvents(), Format::groupsMilliseconds);
}
AgentHookFile AgentHooks::qoderWork() const {
  return file("qoderwork", ".qoderwork/settings.json", qoderWorkHookEvents());
}
AgentHookFile AgentHooks::zcode() const {
  AgentHookFile hooks = file("zcode", ".zcode/cli/config.json", zcodeHookEvents(), Format::zcode);
  // Two keys, one inside the other: "events" within "hooks".
  hooks.container = {"hooks", "events"};
  return hooks;
}
AgentHookFile AgentHooks::droid() const {
  return file("droid", ".factory/settings.json", droidHookEvents());
}
AgentHookFile AgentHooks::devin() const {
  return file("devin", ".config/devin/config.json", devinHookEvents());
}
AgentHookFile AgentHooks::copilot() const {
  return withVersion(
      file("copilot", ".copilot/hooks/zarn-nimbar.json", copilotHookEvents(), Format::copilot));
}
AgentHookFile AgentHooks::grok() const {
  return file("grok", ".grok/hooks/zarn-nimbar.json", grokHookEvents());
}
AgentHookFile AgentHooks::antigravity() const {
  AgentHookFile hooks = file("antigravity", ".gemini/config/hooks.json", antigravityHookEvents(),
                             Format::antigravity);
  // The container bears our own name, which sets our entries apart in a hooks.json that is not
  // named after us.
  hooks.container = {"zarn-nimbar"};
  return hooks;
}
// Both files carry the source "qoder", so one wants("qoder") decides for both, and
// catalogConnectedSources() has to drop the duplicate.
std::vector<AgentHookFile> AgentHooks::qoderFiles() const {
  return {file("qoder", ".qoder/settings.json", qoderHookEvents()),
          file("qoder", ".qoder-cn/settings.json", qoderHookEvents())};
}
// Shares the event table of qoderWork(), so a change to that table reaches these two files as
// well.
std::vector<AgentHookFile> AgentHooks::qwenWorkFiles() const {
  return {file("qwenwork", ".qwenworkcn/settings.json", qoderWorkHookEvents()),
          file("qwenwork", ".qwenwork/settings.json", qoderWorkHookEvents())};
}
std::vector<AgentHookFile> AgentHooks::traeFiles() const {
  return {withVersion(file("trae", ".trae/hooks.json", traeHookEvents())),
          withVersion(file("trae", ".trae-cn/hooks.json", traeHookEvents()))};
}
AgentTomlHooks AgentHooks::vibe() const {
  return {path(".vibe/hooks.toml"), AgentTomlHooks::Style::vibe};
}
AgentTomlHooks AgentHooks::codewhale() const {
  return {path(".codewhale/config.toml"), AgentTomlHooks::Style::codewhale};
}
std::unique_ptr<AgentPluginInstaller> AgentHooks::kiro() const { return plugin("kiro"); }
std::unique_ptr<AgentPluginInstaller> AgentHooks::hermes() const { return plugin("hermes"); }
std::unique_ptr<AgentPluginInstaller> AgentHooks::dsh() const { return plugin("dsh"); }

// One of the four folders is enough. The hooks file itself lies in .gemini/config, which is not
// among them, so its parent folder cannot serve as the test.
bool AgentHooks::antigravityInstalled() const {
  for (const char* folder :
       {".gemini/antigravity-cli", ".gemini/antigravity", ".gemini/antigravity-ide", ".antigravity"})
    if (dirExists(path(folder))) return true;
  return false;
}
bool AgentHooks::kiroInstalled() const { return dirExists(path(".kiro")); }
bool AgentHooks::vibeInstalled() const { return dirExists(path(".vibe")); }
bool AgentHooks::codewhaleInstalled() const { return dirExists(path(".codewhale")); }

// Lists only files whose tool has its folder here, whether or not the hooks are in them yet. A
// tool added here also belongs in the list in uninstallCatalog().
std::vector<AgentHookFile> AgentHooks::catalogFiles() const {
  std::vector<AgentHookFile> present;
  const auto addWhenFolder = [&](AgentHookFile hookFile, const std::filesystem::path& folder) {
    if (dirExists(folder)) present.push_back(std::move(hookFile));
  };
  // Judges each file by its own parent folder, so with .qoder-cn present and .qoder absent only
  // the second of the qoder files is listed.
  const auto addEachPresent = [&](std::vector<AgentHookFile> hookFiles) {
    // The file is copied, not moved, because its url is read in the same call and the order in
    // which arguments are evaluated is not fixed.
    for (auto& hookFile : hookFiles) addWhenFolder(hookFile, hookFile.url.parent_path());
  };
  addWhenFolder(qwen(), path(".qwen"));
  addEachPresent(qoderFiles());
  addWhenFolder(qoderWork(), path(".qoderwork"));
  addEachPresent(qwenWorkFiles());
  // The tool's top folder is tested, not the file's parent: .zcode/cli may not exist yet although
  // .zcode does. The same holds for the hooks folders of copilot and grok.
  addWhenFolder(zcode(), path(".zcode"));
  addWhenFolder(droid(), path(".factory"));
  addWhenFolder(devin(), path(".config/devin"));
  addWhenFolder(copilot(), path(".copilot"));
  addWhenFolder(grok(), path(".grok"));
  addEachPresent(traeFiles());
  if (antigravityInstalled()) present.push_back(antigravity());
  return present;
}

// Listed whether or not the tool is present, which lets the connection check and the removal find
// plug-ins of tools that are gone. `base` is the folder that shows the tool is there, `file` the
// place of our script.
std::vector<AgentCatalogPlugin> AgentHooks::allCatalogPlugins() const {
  const auto entry = [&](const char* source, const char* base, const char* file) {
    return AgentCatalogPlugin{source, path(base), path(base) / file};
  };
  return {entry("mimo", ".config/mimocode", "plugins/zarn-nimbar.js"),
          entry("omp", ".omp/agent", "extensions/zarn-nimbar.ts"),
          entry("gajae", ".gjc/agent", "extensions/zarn-nimbar.ts"),
          entry("amp", ".config/amp", "plugins/zarn-nimbar.ts")};
}

// An entry needs both its base folder and an installer that reports itself available.
std::vector<AgentCatalogPlugin> AgentHooks::catalogPluginSources() const {
  std::vector<AgentCatalogPlugin> present;
  for (auto& entry : allCatalogPlugins())
    if (dirExists(entry.base) && plugin(entry.source)->available()) present.push_back(std::move(entry));
  return present;
}

// Reports what is found on disk and does not ask wants(), so a source can be listed although it is
// no longer wanted.
std::vector<std::string> AgentHooks::catalogConnectedSources() const {
  std::vector<std::string> sources;
  for (const auto& hookFile : catalogFiles())
    if (hookFile.connected()) sources.push_back(hookFile.source);
  // Our marker anywhere in the file counts; a missing file reads as empty text and does not.
  if (agentReadTextOrEmpty(path(".kiro/hooks/zarn-nimbar.json")).find(agentHookMarker) !=
      std::string::npos)
    sources.push_back("kiro");
  if (vibe().connected()) sources.push_back("vibe");
  if (codewhale().connected()) sources.push_back("codewhale");
  for (const auto& entry : allCatalogPlugins())
    if (isOurScriptPlugin(entry.file)) sources.push_back(entry.source);
  if (hermes()->connected()) sources.push_back("hermes");
  if (dsh()->connected()) sources.push_back("dsh");
  // Keeps the first of equal names and with it the order: qoder, qoder, grok becomes qoder, grok.
  std::vector<std::string> unique;
  for (auto& source : sources)
    if (std::find(unique.begin(), unique.end(), source) == unique.end())
      unique.push_back(std::move(source));
  return unique;
}

// Tests the same conditions as installCatalog(), plus whether each integration is out of date; the
// two have to change together, or an upgrade could be announced that the install never carries
// out. A hook file that cannot be read does not raise the flag.
bool AgentHooks::catalogNeedsUpgrade() const {
  for (const auto& hookFile : catalogFiles())
    if (wants(hookFile.source) && !hookFile.complete() && !hookFile.unreadable()) return true;
  if (auto installer = kiro();
      kiroInstalled() && wants("kiro") && installer->available() && !installer->current())
    return true;
  if (vibeInstalled() && wants("vibe") && !vibe().current()) return true;
  if (codewhaleInstalled() && wants("codewhale") && !codewhale().current()) return true;
  for (const auto& entry : catalogPluginSources())
    if (wants(entry.source) && !plugin(entry.source)->current()) return true;
  if (auto installer = hermes(); dirExists(path(".hermes")) && wants("hermes") &&
                                 installer->available() && !installer->current())
    return true;
  // This returns the final answer whenever dsh is available and wanted, so a check added below it
  // would then be skipped.
  if (auto installer = dsh(); installer->available() && wants("dsh")) return !installer->current();
  return false;
}

// Each failure is dropped on its own, so one tool's broken configuration does not keep the others
// from being installed. Wanted integrations are installed without asking first whether they are
// current.
void AgentHooks::installCatalog() const {
  for (const auto& hookFile : catalogFiles())
    if (wants(hookFile.source)) agentDropFailure(hookFile.install());
  if (auto installer = kiro(); kiroInstalled() && wants("kiro") && installer->available())
    agentDropFailure(installer->install());
  if (vibeInstalled() && wants("vibe")) agentDropFailure(vibe().install());
  if (codewhaleInstalled() && wants("codewhale")) agentDropFailure(codewhale().install());
  for (const auto& entry : catalogPluginSources())
    if (wants(entry.source)) agentDropFailure(plugin(entry.source)->install());
  if (auto installer = hermes(); dirExists(path(".hermes")) && wants("hermes") && installer->available())
    agentDropFailure(installer->install());
  if (auto installer = dsh(); installer->available() && wants("dsh"))
    agentDropFailure(installer->install());
}

// Asks neither wants() nor whether the tool's folder exists, so hooks are also taken out for tools
// that were switched off since.
void AgentHooks::uninstallCatalog() const {
  std::vector<AgentHookFile> all{qwen(), qoderWork(), zcode(), droid(),
                                 devin(), copilot(),   grok(),  antigravity()};
  for (auto group : {qoderFiles(), traeFiles(), qwenWorkFiles()})
    all.insert(all.end(), group.begin(), group.end());
  // Only a file known to be missing is skipped; one whose state is unclear is still tried.
  for (const auto& hookFile : all)
    if (pathPresence(hookFile.url) != PathPresence::missing) agentDropFailure(hookFile.uninstall());
  // Has to follow the loop above: only once our hooks are out can a file be down to its `version`.
  removeOwnHookFilesLeftEmpty();
  agentDropFailure(kiro()->uninstall());
  agentDropFailure(vibe().uninstall());
  agentDropFailure(codewhale().uninstall());
  // The first line is checked before deleting, so another script under the same name survives.
  for (const auto& entry : allCatalogPlugins())
    if (isOurScriptPlugin(entry.file) && !agentRemoveFile(entry.file))
      agentDropFailure(agentFileSystemFailure(entry.file, "cannot remove the plug-in"));
  agentDropFailure(hermes()->uninstall());
  agentDropFailure(dsh()->uninstall());
}

// A missing file reads as empty text and is therefore not ours.
bool AgentHooks::isOurScriptPlugin(const std::filesystem::path& file) {
  return agentReadTextOrEmpty(file).starts_with("// Zarn Nimbar");
}

// Of the hook files listed in catalogFiles(), these two alone are named after us. The others are
// the tools' own settings or hooks files and stay, even when little is left in them.
void AgentHooks::removeOwnHookFilesLeftEmpty() const {
  removeIfOnlyVersion(copilot().url);
  removeIfOnlyVersion(grok().url);
}

}  // namespace nimbar
