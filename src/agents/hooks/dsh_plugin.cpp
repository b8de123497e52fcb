/*
 * Connects dsh to the notch by writing a small plugin package into our hooks folder and a marked
 * block into each profile's cordis.patch.yml that names the package's script. What is installed is
 * not remembered in memory: it is found again by searching the patch files for the block.
 * install() writes the package before the profiles and strips an earlier block before adding the
 * new one, so it can be repeated; uninstall() goes the other way, profiles first.
 * patchNewDshProfiles() reruns install() when profiles without the block turn up beside patched
 * ones.
 */
#include "agents/hooks/dsh_plugin.h"

#include "agents/hooks/agent_hooks.h"
#include "agents/hooks/config_file.h"
#include "agents/hooks/hook_file.h"
#include "agents/hooks/plugin_texts.h"
#include "agents/hooks/script_plugins.h"
#include "core/files.h"
#include "core/paths.h"
#include "core/text.h"

#include <QCryptographicHash>

#include <nlohmann/json.hpp>

#include <algorithm>

namespace nimbar {

using Json = nlohmann::json;

namespace {

// The views point into text, which must outlive them. A final newline yields a last empty line
// ("a\n" gives "a" and ""), so joined() restores the text exactly.
std::vector<std::string_view> lines(std::string_view text) {
  std::vector<std::string_view> out;
  size_t start = 0;
  for (auto at = text.find('\n'); at != std::string_view::npos; at = text.find('\n', start)) {
    out.push_back(text.substr(start, at - start));
    start = at + 1;
  }
  out.push_back(text.substr(start));
  return out;
}

std::string joined(const std::vector<std::string_view>& parts) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) out += (i ? "\n" : "") + std::string(parts[i]);
  return out;
}

// Writes when the text on disk differs.
AgentHookResult writeIfChanged(const std::filesystem::path& url, std::string_view text) {
  // A file that is missing or cannot be read falls through to the write, whose result then tells
  // the caller.
  if (const auto now = readStoredFile(url); now.state == StoredFile::State::read && now.text == text)
    return std::nullopt;
  return agentWriteGenerated(url, text);
}

// Entries that are not strings are passed over, and a missing or malformed list gives an empty
// one.
std::vector<std::string> legacyList(const Json& manifest) {
  std::vector<std::string> list;
  const Json bundles = agentDictionary(manifest, {"dsh", "profile"}).value("bundles", Json());
  if (bundles.is_array())
    for (const auto& item : bundles)
      if (item.is_string()) list.push_back(item);
  return list;
}

}  // namespace

const std::string& agentDshPluginDigest() {
  static const std::string digest = [] {
    const QByteArray hash = QCryptographicHash::hash(
        QByteArray(agentDshPluginSource.data(), static_cast<qsizetype>(agentDshPluginSource.size())),
        QCryptographicHash::Sha256);
    // Eight bytes of the hash give 16 hex digits, enough to tell versions of the script apart in a
    // file name.
    return hash.left(8).toHex().toStdString();
  }();
  return digest;
}

std::filesystem::path AgentDshPlugin::package() const { return hooksHome(home_) / "dsh-plugin"; }
// The digest is part of the name, so a changed source means a new path. That changes block() too,
// and installedCurrent() then no longer finds its text in profiles patched earlier.
std::filesystem::path AgentDshPlugin::script() const { return package() / ("index-" + agentDshPluginDigest() + ".js"); }
std::filesystem::path AgentDshPlugin::patchURL(const std::string& p) const {
  return profilesFolder() / p / "cordis.patch.yml";
}
std::filesystem::path AgentDshPlugin::manifestURL(const std::string& p) const {
  return profilesFolder() / p / "package.json";
}

std::vector<std::string> AgentDshPlugin::profiles() const {
  std::vector<std::string> found;
  std::error_code ec;
  // The error-code forms keep a missing or unreadable folder from throwing; it gives an empty
  // list. Sorting follows because directory order is unspecified.
  for (std::filesystem::directory_iterator it(profilesFolder(), ec), done; !ec && it != done; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!name.starts_with(".") && agentDirExists(it->path())) found.push_back(name);
  }
  std::sort(found.begin(), found.end());
  return found;
}

// Inside a single-quoted YAML string a quote is written twice, so the path /a'b becomes /a''b.
// installedCurrent() looks for this exact text, so any change here makes existing blocks count as
// outdated.
std::string AgentDshPlugin::block() const {
  return std::string(begin) + "\n- insert:\n    - id: zarn-nimbar-notch\n      name: '" +
         agentReplaceAll(script().string(), "'", "''") + "'\n" + std::string(end) + "\n";
}

bool AgentDshPlugin::available() const { return agentDirExists(profilesFolder()); }

// None stands for a missing file as well as an unreadable one; install() has to tell the two apart
// itself before it writes.
std::optional<std::string> AgentDshPlugin::patch(const std::string& p) const {
  auto file = readStoredFile(patchURL(p));
  if (file.state != StoredFile::State::read || !utf8Valid(file.text)) return std::nullopt;
  return std::move(file.text);
}

// Looks for the opening marker alone, so a block naming an older script still counts as added,
// though not as installedCurrent().
bool AgentDshPlugin::added(const std::string& p) const {
  return patch(p).value_or("").find(begin) != std::string::npos;
}

bool AgentDshPlugin::installedCurrent(const std::string& p) const {
  return patch(p).value_or("").find(block()) != std::string::npos && !legacyAdded(p);
}

// The old package may be named in two places, the dependencies or the profile's bundles; either
// one is enough.
bool AgentDshPlugin::legacyAdded(const std::string& p) const {
  const Json manifest = agentParseJson(agentReadTextOrEmpty(manifestURL(p)));
  if (!manifest.is_object()) return false;
  if (auto deps = manifest.find("dependencies"); deps != manifest.end() && deps->is_object() &&
                                                  deps->contains(std::string(legacyPackage)))
    return true;
  const auto list = legacyList(manifest);
  return std::find(list.begin(), list.end(), legacyPackage) != list.end();
}

bool AgentDshPlugin::connected() const {
  const auto all = profiles();
  // all_of is true for an empty list, so the first test keeps a setup without profiles from
  // counting as connected.
  return !all.empty() && std::all_of(all.begin(), all.end(), [&](const auto& p) { return added(p); });
}

bool AgentDshPlugin::anyAdded() const {
  const auto all = profiles();
  return std::any_of(all.begin(), all.end(), [&](const auto& p) { return added(p); });
}

std::vector<std::string> AgentDshPlugin::unpatchedProfiles() const {
  std::vector<std::string> out;
  for (const auto& p : profiles())
    if (!added(p)) out.push_back(p);
  return out;
}

bool AgentDshPlugin::current() const {
  // The script on disk must match byte for byte; with no profiles this comparison alone decides.
  if (agentReadTextOrEmpty(script()) != agentDshPluginSource) return false;
  for (const auto& p : profiles())
    if (!installedCurrent(p)) return false;
  return true;
}

// The text without its comment lines and outer blanks, used to judge what the file holds and not
// to be written back. An empty result means that the file has no YAML content.
std::string AgentDshPlugin::entries(std::string_view text) {
  std::vector<std::string_view> kept;
  for (auto line : lines(text))
    if (!trimmedView(line, " \t").starts_with("#")) kept.push_back(line);
  return trimmedText(joined(kept), " \t\r\n");
}

std::string AgentDshPlugin::removing(std::string_view text) {
  const auto from = text.find(begin);
  if (from == std::string_view::npos) return std::string(text);
  auto to = text.find(end, from + begin.size());
  // Without a closing marker the extent of our block is unknown, so the text is returned as it is.
  if (to == std::string_view::npos) return std::string(text);
  to += end.size();
  if (to < text.size() && text[to] == '\n') ++to;
  std::string result = std::string(text.substr(0, from)) + std::string(text.substr(to));
  // If just comments or nothing remain, an empty list is put in place of our block: "# a" followed
  // by the block becomes "# a" followed by "[]".
  if (entries(result).empty()) result += "[]\n";
  return result;
}

std::optional<std::string> AgentDshPlugin::inserting(std::string_view block, std::string_view text) {
  const std::string content = entries(text);
  // An empty list cannot stand beside list items, so its "[]" line goes while comments stay: "#
  // a\n[]\n" becomes "# a\n" and then the block.
  if (content.empty() || content == "[]") {
    std::vector<std::string_view> kept;
    for (auto line : lines(text))
      if (trimmedView(line, " \t") != "[]") kept.push_back(line);
    const std::string rest = trimmedText(joined(kept), "\r\n");
    return rest.empty() ? std::string(block) : rest + "\n" + std::string(block);
  }
  // Our block is a list item, so it can follow only a top-level list. Other content, such as a
  // mapping "a: 1", gives none, and install() leaves that profile's file alone.
  if (content.starts_with("- ") || content.starts_with("-\n"))
    return std::string(text) + (text.ends_with("\n") ? "" : "\n") + std::string(block);
  return std::nullopt;
}

void AgentDshPlugin::removeLegacy(const std::string& p) const {
  // Leaves early so that a manifest without the old package is not rewritten and reformatted.
  if (!legacyAdded(p)) return;
  Json manifest = agentParseJson(agentReadTextOrEmpty(manifestURL(p)));
  if (!manifest.is_object()) return;
  if (auto deps = manifest.find("dependencies"); deps != manifest.end() && deps->is_object())
    deps->erase(std::string(legacyPackage));
  // Each level is checked before it is indexed, because operator[] on a mutable object creates a
  // missing key. The lookup of "bundles" below can do just that, and the null it leaves is erased
  // again.
  if (manifest.contains("dsh") && manifest["dsh"].is_object() && manifest["dsh"].contains("profile") &&
      manifest["dsh"]["profile"].is_object()) {
    Json& bundles = manifest["dsh"]["profile"]["bundles"];
    // A list holding anything but strings is not in the form we know and is left untouched.
    if (bundles.is_array() && std::all_of(bundles.begin(), bundles.end(), [](const Json& b) { return b.is_string(); })) {
      Json kept = Json::array();
      for (const auto& b : bundles)
        if (b != legacyPackage) kept.push_back(b);
      bundles = kept;
    } else if (bundles.is_null()) {
      manifest["dsh"]["profile"].erase("bundles");
    }
  }
  if (!writeFileAtomically(manifestURL(p), agentJsonText(manifest), FileOwner::otherProgram)) {
    // The package's folder stays when the write fails, since the manifest on disk still names it.
    agentDropFailure(agentFileSystemFailure(manifestURL(p), "cannot remove the old package"));
    return;
  }
  std::error_code ec;
  std::filesystem::remove_all(profilesFolder() / p / "node_modules" / std::string(legacyPackage), ec);
}

AgentHookResult AgentDshPlugin::install() const {
  if (!ensurePrivateFolder(hooksHome(home_)) || !createPrivateFolders(package()))
    return agentFileSystemFailure(package(), "cannot create the folder");
  // The package comes before the profiles, so a patch file never gets a block naming a script that
  // was not written.
  if (auto failure = writeIfChanged(package() / "package.json", agentDshPackageJSON)) return failure;
  if (auto failure = writeIfChanged(script(), agentDshPluginSource)) return failure;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(package(), ec), stop; !ec && it != stop; it.increment(ec)) {
    const auto name = it->path().filename();
    // Clears out everything but the two current files, including scripts named after earlier
    // digests.
    if (name != "package.json" && name != script().filename()) std::filesystem::remove_all(it->path(), ec);
  }
  std::vector<std::string> unreadable;
  for (const auto& p : profiles()) {
    removeLegacy(p);
    // A patch file that is there but cannot be read is never replaced.
    const bool unread = pathPresence(patchURL(p)) != PathPresence::missing && !patch(p);
    // Taking out the old block first leaves one block after a repeated install. A missing patch
    // file counts as empty text and receives the block alone.
    const auto next = unread ? std::nullopt : inserting(block(), removing(patch(p).value_or("")));
    if (!next) {
      // A profile whose patch file cannot be read or extended does not stop the others; the names
      // are gathered for the result. A failed write, by contrast, ends the install at once.
      unreadable.push_back(p);
      continue;
    }
    if (auto failure = writeIfChanged(patchURL(p), *next)) return failure;
  }
  if (unreadable.empty()) return std::nullopt;
  std::string names;
  for (const auto& p : unreadable) names += (names.empty() ? "" : ", ") + p;
  return agentUnreadable(profilesFolder(), names);
}

AgentHookResult AgentDshPlugin::uninstall() const {
  // Every profile is cleaned even when one fails; the first failure is the
  // result.
  AgentHookResult first;
  const auto keep = [&first](AgentHookResult result) {
    if (result && !first) first = std::move(result);
  };
  for (const auto& p : profiles()) {
    removeLegacy(p);
    // An unreadable patch file reads as empty here, which removing() returns unchanged, so nothing
    // is written over it.
    const std::string text = patch(p).value_or("");
    const std::string stripped = removing(text);
    if (stripped != text && !writeFileAtomically(patchURL(p), stripped, FileOwner::otherProgram))
      keep(agentFileSystemFailure(patchURL(p), "cannot remove our block"));
  }
  std::error_code ec;
  // The package goes last, after the blocks that name its script. remove_all reports no error for
  // a folder that does not exist.
  std::filesystem::remove_all(package(), ec);
  if (ec) keep(agentFileSystemFailure(package(), "cannot remove the package: " + ec.message()));
  return first;
}

bool AgentHooks::patchNewDshProfiles() const {
  const AgentDshPlugin dsh(home_);
  // A profile that already has our block is required, so this extends an existing connection to
  // new profiles and does not start one.
  if (!dsh.available() || !wants("dsh") || !dsh.anyAdded()) return false;
  const auto before = dsh.unpatchedProfiles();
  if (before.empty()) return false;
  // Profiles it could not patch stay unpatched and are tried again later.
  agentDropFailure(dsh.install());
  // True as soon as one more profile is patched: three unpatched before and one after counts as
  // progress, three and three does not.
  return dsh.unpatchedProfiles().size() < before.size();
}

}  // namespace nimbar
