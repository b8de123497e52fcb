/*
 * Connects agent tools to the application by placing one shared script under the hooks home and
 * adding entries or plug-ins that belong to each tool. Tools come in three kinds: JSON files
 * described by `AgentHookFile`, Kimi's config.toml, and plug-ins obtained through
 * `services_.installer`; catalog tools are appended to the same passes. Reports, upgrade checks
 * and installs walk these kinds in much the same order. Installing writes the script before
 * touching a tool's configuration, and full removal deletes it after the configurations, so
 * entries are not left pointing at a script that is gone. The opt-out list decides which tools the
 * general install and the upgrade check consider.
 */
#include "agents/hooks/agent_hooks.h"

#include "agents/hooks/config_file.h"
#include "agents/hooks/hook_script.h"
#include "core/background.h"
#include "core/files.h"
#include "core/log.h"
#include "core/paths.h"


#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace nimbar {

using Json = nlohmann::json;

AgentHooks::AgentHooks(std::filesystem::path home, AgentHookServices services)
    : home_(std::move(home)), services_(std::move(services)) {}

// The file name is `agentHookMarker`, the text by which the Codex code recognises our commands, so
// the script's name and that search change together.
std::filesystem::path AgentHooks::scriptURL() const { return hooksHome(home_) / "bin" / agentHookMarker; }
std::filesystem::path AgentHooks::codexHome() const { return path(".codex"); }
std::filesystem::path AgentHooks::optedOutURL() const { return hooksHome(home_) / "disabled-agents.json"; }
std::filesystem::path AgentHooks::codexTrustedURL() const { return hooksHome(home_) / "codex-trusted"; }
bool AgentHooks::codexInstalled() const { return dirExists(codexHome()); }
bool AgentHooks::geminiInstalled() const { return dirExists(path(".gemini")); }
bool AgentHooks::cursorInstalled() const { return dirExists(path(".cursor")); }
bool AgentHooks::dirExists(const std::filesystem::path& path) { return agentDirExists(path); }

// Asks the injected factory for an installer at each call. Callers use the result without a null
// check, so the factory has to supply one for each key passed here.
std::unique_ptr<AgentPluginInstaller> AgentHooks::plugin(const std::string& key) const {
  return services_.installer(key, home_);
}

// Describes a settings file without looking at the disk; whether the tool is present is for the
// caller to decide.
AgentHookFile AgentHooks::file(const std::string& source, const std::string& relative,
                               const AgentHookEvents& events, AgentHookFile::Format format) const {
  AgentHookFile file;
  file.url = path(relative);
  file.events = events;
  file.source = source;
  file.format = format;
  return file;
}

AgentHookFile AgentHooks::claude() const {
  return file("claude", ".claude/settings.json", agentHookEvents());
}
AgentHookFile AgentHooks::codex() const {
  return file("codex", ".codex/hooks.json", codexHookEvents());
}
AgentHookFile AgentHooks::gemini() const {
  return file("gemini", ".gemini/settings.json", geminiHookEvents(),
              AgentHookFile::Format::groupsMilliseconds);
}
AgentHookFile AgentHooks::cursor() const {
  AgentHookFile hooks = file("cursor", ".cursor/hooks.json", cursorHookEvents(),
                             AgentHookFile::Format::cursor);
  hooks.defaults = {{"version", 1}};
  return hooks;
}
AgentHookFile AgentHooks::codebuddy() const {
  return file("codebuddy", ".codebuddy/settings.json", agentHookEvents());
}
AgentHookFile AgentHooks::workbuddy() const {
  return file("workbuddy", ".workbuddy/settings.json", agentHookEvents());
}

// Looks for the folders, not for config.toml itself, so an entry may name a file that does not
// exist yet. When both folders are present both are returned, and install and uninstall handle the
// two.
std::vector<AgentKimiHooks> AgentHooks::kimiFiles() const {
  std::vector<AgentKimiHooks> found;
  for (const char* folder : {".kimi-code", ".kimi"})
    if (dirExists(path(folder))) found.push_back({path(folder) / "config.toml"});
  return found;
}

// Claude Code is listed without a folder check; the others need their folder, so a general install
// leaves out tools the user does not have.
std::vector<AgentHookFile> AgentHooks::files() const {
  std::vector<AgentHookFile> present{claude()};
  if (codexInstalled()) present.push_back(codex());
  if (geminiInstalled()) present.push_back(gemini());
  if (cursorInstalled()) present.push_back(cursor());
  if (dirExists(path(".codebuddy"))) present.push_back(codebuddy());
  if (dirExists(path(".workbuddy"))) present.push_back(workbuddy());
  return present;
}

std::vector<std::string> AgentHooks::connectedSources() const {
  std::vector<std::string> sources;
  for (const auto& hookFile : files())
    if (hookFile.connected()) sources.push_back(hookFile.source);
  if (plugin("opencode")->connected()) sources.push_back("opencode");
  const auto kimi = kimiFiles();
  // One connected Kimi folder is enough to report the source, and it is reported once even if both
  // are connected.
  if (std::any_of(kimi.begin(), kimi.end(), [](const auto& f) { return f.connected(); }))
    sources.push_back("kimi");
  if (plugin("pi")->connected()) sources.push_back("pi");
  if (plugin("openclaw")->connected()) sources.push_back("openclaw");
  // A catalog key that is already in the list is skipped, so callers see no key twice; the linear
  // search keeps the report's order, which a set would lose.
  for (auto& source : catalogConnectedSources())
    if (std::find(sources.begin(), sources.end(), source) == sources.end())
      sources.push_back(std::move(source));
  return sources;
}

std::vector<AgentHookFailure> AgentHooks::unreadableFiles() const {
  std::vector<AgentHookFailure> found;
  auto all = files();
  for (auto& hookFile : catalogFiles()) all.push_back(std::move(hookFile));
  for (const auto& hookFile : all)
    if (auto failure = hookFile.unreadable()) found.push_back(std::move(*failure));
  return found;
}

// Any connected integration counts, catalog tools included, so that a user
// with only catalog tools still gets a running hub. A settings file that
// cannot be read may hold our hooks: the hub keeps serving them.
bool AgentHooks::installed() const {
  // The script test comes first, so without an executable script no configuration is read.
  // Unreadable files are looked up just when nothing is connected.
  return ::access(scriptURL().c_str(), X_OK) == 0 && (!connectedSources().empty() || !unreadableFiles().empty());
}

// Uses the same presence and opt-out conditions as `install()`. If the two drifted apart, a tool
// that install skips would go on asking for an upgrade after each one.
bool AgentHooks::needsUpgrade() const {
  if (!installed()) return false;
  // Compares the whole text, so a single changed character in the script counts as out of date.
  if (agentReadTextOrEmpty(scriptURL()) != agentHookScript) return true;
  // A file that cannot be read is never rewritten: it asks for no upgrade.
  for (const auto& hookFile : files())
    if (wants(hookFile.source) && !hookFile.complete() && !hookFile.unreadable()) return true;
  if (auto opencode = plugin("opencode");
      opencode->available() && wants("opencode") && !opencode->current())
    return true;
  // Each present folder has to be current: with .kimi-code up to date and .kimi stale, the answer
  // is still true.
  if (wants("kimi"))
    for (const auto& kimi : kimiFiles())
      if (!kimi.current()) return true;
  // Pi needs its .pi/agent folder to be definitely present as well as an available installer; any
  // other answer from `pathPresence` counts as not there.
  if (auto pi = plugin("pi");
      pathPresence(path(".pi/agent")) == PathPresence::present && pi->available() && wants("pi") && !pi->current())
    return true;
  if (auto openclaw = plugin("openclaw");
      openclaw->available() && wants("openclaw") && !openclaw->current())
    return true;
  return catalogNeedsUpgrade();
}

AgentHookResult AgentHooks::readSettings(Json& settings) const { return claude().read(settings); }

AgentHookResult AgentHooks::writeScript() const {
  const auto folder = scriptURL().parent_path();
  // The outer folder is made before its bin subfolder, and both go through the private-folder
  // check before the script is written.
  if (!ensurePrivateFolder(hooksHome(home_)) || !ensurePrivateFolder(folder))
    return agentFileSystemFailure(folder, "cannot create the folder");
  if (!writeFileAtomically(scriptURL(), agentHookScript, 0755))
    return agentFileSystemFailure(scriptURL(), "cannot write the hook script");
  // chmod is not subject to the umask, so the execute bits are set whatever the process's umask
  // is. `installed()` depends on them.
  if (::chmod(scriptURL().c_str(), 0755) != 0)
    return agentFileSystemFailure(scriptURL(), "cannot make the hook script executable");
  return std::nullopt;
}

bool AgentHooks::isUserHome() const {
  std::error_code ec;
  // Compares the folders themselves rather than their spelling, so a home reached through a
  // symbolic link still matches. If either path cannot be examined, the error overload answers
  // false.
  return std::filesystem::equivalent(home_, userHome(), ec);
}

void AgentHooks::runEditorExtension(bool install) const {
  // Either service may be left empty, which means there is no such job. The editor belongs to the
  // real user, so an object built on another home leaves it alone.
  const auto& job = install ? services_.installEditorExtension : services_.uninstallEditorExtension;
  if (!job || !isUserHome()) return;
  // The lambda holds its own copies of the job and the home, since it may run after this object is
  // gone. Its outcome is not reported to the caller.
  background::enqueue("zarn.nimbar.editor-extension", [job, home = home_] { job(home); });
}

// Failures of the script, the core JSON files, Kimi and Pi end the run; those of OpenCode,
// OpenClaw and the catalog are dropped. A stop keeps what was already connected: if Gemini's file
// fails, Claude Code and Codex stay installed and Cursor is not reached.
AgentHookResult AgentHooks::install() const {
  if (auto failure = writeScript()) return failure;
  for (const auto& hookFile : files())
    if (wants(hookFile.source))
      if (auto failure = hookFile.install()) return failure;
  if (auto opencode = plugin("opencode"); opencode->available() && wants("opencode"))
    agentDropFailure(opencode->install());
  if (wants("kimi"))
    for (const auto& kimi : kimiFiles())
      if (auto failure = kimi.install()) return failure;
  if (auto pi = plugin("pi");
      pathPresence(path(".pi/agent")) == PathPresence::present && pi->available() && wants("pi"))
    if (auto failure = pi->install()) return failure;
  if (auto openclaw = plugin("openclaw"); openclaw->available() && wants("openclaw"))
    agentDropFailure(openclaw->install());
  installCatalog();
  runEditorExtension(true);
  return std::nullopt;
}

// Ignores the opt-out list, because naming a source is an explicit request; `setSource` updates
// the list beforehand. Several files may share one source key, and all matching ones are
// installed. The plug-in step afterwards does nothing for a key it does not know.
AgentHookResult AgentHooks::install(const std::string& source) const {
  if (auto failure = writeScript()) return failure;
  auto all = files();
  for (auto& hookFile : catalogFiles()) all.push_back(std::move(hookFile));
  for (const auto& hookFile : all)
    if (hookFile.source == source)
      if (auto failure = hookFile.install()) return failure;
  return installPluginSource(source);
}

AgentHookResult AgentHooks::installPluginSource(const std::string& source) const {
  if (source == "kimi") {
    for (const auto& kimi : kimiFiles())
      if (auto failure = kimi.install()) return failure;
    return std::nullopt;
  }
  if (source == "vibe") return vibe().install();
  if (source == "codewhale") return codewhale().install();
  // Without its folder OpenClaw is skipped, and that counts as success rather than as a failure.
  if (source == "openclaw")
    return dirExists(path(".openclaw")) ? plugin("openclaw")->install() : std::nullopt;
  if (source == "opencode" || source == "pi" || source == "kiro" || source == "hermes" ||
      source == "dsh")
    return plugin(source)->install();
  for (const auto& entry : catalogPluginSources())
    if (entry.source == source)
      if (auto failure = plugin(source)->install()) return failure;
  return std::nullopt;
}

// Does not consult the opt-outs, so entries of switched-off tools are removed too. An early return
// leaves the script in place, which matters because entries not yet removed may still call it.
AgentHookResult AgentHooks::uninstall() const {
  if (auto failure = claude().uninstall()) return failure;
  if (codexInstalled())
    if (auto failure = codex().uninstall()) return failure;
  if (geminiInstalled()) agentDropFailure(gemini().uninstall());
  if (cursorInstalled()) agentDropFailure(cursor().uninstall());
  // Tests the settings file, not the folder. Just a definite "missing" skips it; if presence
  // cannot be determined, removal is tried and its failure is returned.
  for (const auto& buddy : {codebuddy(), workbuddy()})
    if (pathPresence(buddy.url) != PathPresence::missing)
      if (auto failure = buddy.uninstall()) return failure;
  for (const auto& kimi : kimiFiles())
    if (auto failure = kimi.uninstall()) return failure;
  if (auto failure = plugin("pi")->uninstall()) return failure;
  agentDropFailure(plugin("opencode")->uninstall());
  agentDropFailure(plugin("openclaw")->uninstall());
  uninstallCatalog();
  runEditorExtension(false);
  if (services_.uninstallStatusLine) agentDropFailure(services_.uninstallStatusLine(home_));
  // By now the tools' entries have been dealt with, so a leftover file is logged and does not turn
  // the removal into a failure.
  for (const auto& ours : {scriptURL(), codexTrustedURL()})
    if (!agentRemoveFile(ours)) logLine(logHooks(), "cannot remove " + ours.string());
  // An empty set deletes the opt-out file, so a later install treats all tools as wanted again.
  setOptedOut({});
  return std::nullopt;
}

// Leaves the shared script in place, since other tools may still be connected through it.
AgentHookResult AgentHooks::uninstall(const std::string& source) const {
  auto all = files();
  for (auto& hookFile : catalogFiles()) all.push_back(std::move(hookFile));
  for (const auto& hookFile : all)
    if (hookFile.source == source && pathPresence(hookFile.url) != PathPresence::missing)
      if (auto failure = hookFile.uninstall()) return failure;
  if (auto failure = uninstallPluginSource(source)) return failure;
  removeOwnHookFilesLeftEmpty();
  return std::nullopt;
}

AgentHookResult AgentHooks::uninstallPluginSource(const std::string& source) const {
  if (source == "kimi") {
    for (const auto& kimi : kimiFiles())
      if (auto failure = kimi.uninstall()) return failure;
    return std::nullopt;
  }
  if (source == "vibe") return vibe().uninstall();
  if (source == "codewhale") return codewhale().uninstall();
  if (source == "pi" || source == "kiro" || source == "opencode" || source == "hermes" || source == "dsh" ||
      source == "openclaw")
    return plugin(source)->uninstall();
  // Goes through the whole catalog, present tools or not. The header check comes before the
  // deletion, so a user's own file at the same path is kept.
  for (const auto& entry : allCatalogPlugins())
    if (entry.source == source && isOurScriptPlugin(entry.file) && !agentRemoveFile(entry.file))
      return agentFileSystemFailure(entry.file, "cannot remove the plug-in");
  return std::nullopt;
}

AgentHookResult AgentHooks::setSource(const std::string& source, bool on) const {
  // Storing the choice first means it holds even if the change below fails. Switching "gemini" off
  // writes ["gemini"] and then uninstalls it; a later `install()` passes over it.
  auto sources = optedOut();
  if (on) sources.erase(source);
  else sources.insert(source);
  setOptedOut(sources);
  return on ? install(source) : uninstall(source);
}

std::set<std::string> AgentHooks::optedOut() const {
  std::set<std::string> sources;
  const Json list = agentParseJson(agentReadTextOrEmpty(optedOutURL()));
  if (!list.is_array()) return sources;
  for (const auto& item : list) {
    // One item that is not a string voids the whole list, including keys already collected: ["pi",
    // 3] gives an empty set, so all tools count as wanted.
    if (!item.is_string()) return {};
    sources.insert(item.get<std::string>());
  }
  return sources;
}

void AgentHooks::setOptedOut(const std::set<std::string>& sources) const {
  // No file and an empty list mean the same to `optedOut()`, so the file is removed instead of
  // holding an empty array.
  if (sources.empty()) {
    if (!agentRemoveFile(optedOutURL())) logLine(logHooks(), "cannot remove " + optedOutURL().string());
    return;
  }
  Json list = Json::array();
  // The set iterates in sorted order, so the same choices give the same file: pi and kimi are
  // written as ["kimi","pi"] whichever was switched off first.
  for (const auto& source : sources) list.push_back(source);
  if (!ensurePrivateFolder(hooksHome(home_)) || !writeFileAtomically(optedOutURL(), list.dump(), 0600))
    logLine(logHooks(), "cannot write " + optedOutURL().string());
}

bool AgentHooks::wants(const std::string& source) const { return !optedOut().count(source); }

}  // namespace nimbar
