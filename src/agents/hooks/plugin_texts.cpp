/*
 * Exposes the embedded plug-in texts and derives the catalog's script plug-ins from them. Each
 * byte array is wrapped in a string_view without copying. `agentScriptPluginSource` starts from
 * the OpenCode or pi text and has `variant` rewrite the source key and the tool phrase, or returns
 * the Amp text as it is. The rewriting relies on exact wording inside the embedded texts.
 */
#include "agents/hooks/plugin_texts.h"

#include "agentAmpPluginBytes_bytes.h"
#include "agentDshPackageBytes_bytes.h"
#include "agentDshPluginBytes_bytes.h"
#include "agentHermesManifestBytes_bytes.h"
#include "agentHermesPluginBytes_bytes.h"
#include "agentOpenClawManifestBytes_bytes.h"
#include "agentOpenClawPluginBytes_bytes.h"
#include "agentOpenCode2PluginBytes_bytes.h"
#include "agentOpenCodePluginBytes_bytes.h"
#include "agentPiExtensionBytes_bytes.h"

namespace nimbar {

namespace {

// The reinterpret_cast rules out constant evaluation, so the views below are filled during
// start-up; a static initializer in another source file could still see them empty.
std::string_view bytes(const unsigned char* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// A string that is not found changes nothing and raises no error, so edits to the base texts must
// keep both the source line and the phrase. For "mimo", `source: "opencode"` becomes `source:
// "mimo"`. Matching the quotes too keeps a short key such as pi from being replaced inside other
// words.
std::string variant(std::string_view text, std::string_view key, std::string_view phrase,
                    std::string_view newPhrase, std::string_view newKey) {
  const std::string from = "source: \"" + std::string(key) + "\"";
  const std::string to = "source: \"" + std::string(newKey) + "\"";
  return agentReplaceAll(agentReplaceAll(std::string(text), from, to), phrase, newPhrase);
}

}  // namespace

const std::string_view agentOpenCodePluginSource =
    bytes(agentOpenCodePluginBytes, agentOpenCodePluginBytesSize);
const std::string_view agentOpenCode2PluginSource =
    bytes(agentOpenCode2PluginBytes, agentOpenCode2PluginBytesSize);
const std::string_view agentPiExtensionSource = bytes(agentPiExtensionBytes, agentPiExtensionBytesSize);
const std::string_view agentAmpPluginSource = bytes(agentAmpPluginBytes, agentAmpPluginBytesSize);
const std::string_view agentHermesManifest = bytes(agentHermesManifestBytes, agentHermesManifestBytesSize);
const std::string_view agentHermesPluginSource =
    bytes(agentHermesPluginBytes, agentHermesPluginBytesSize);
const std::string_view agentOpenClawPluginSource =
    bytes(agentOpenClawPluginBytes, agentOpenClawPluginBytesSize);
const std::string_view agentOpenClawManifest = bytes(agentOpenClawManifestBytes, agentOpenClawManifestBytesSize);
const std::string_view agentDshPluginSource = bytes(agentDshPluginBytes, agentDshPluginBytesSize);
const std::string_view agentDshPackageJSON = bytes(agentDshPackageBytes, agentDshPackageBytesSize);

std::string agentReplaceAll(std::string text, std::string_view from, std::string_view to) {
  // An empty `from` matches at every position, so the loop would never end.
  if (from.empty()) return text;
  // The search resumes behind the inserted text, so a `to` that contains `from` is not replaced
  // again: "aba" with "a" to "aa" gives "aabaa" and stops.
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

std::string agentScriptPluginSource(const std::string& key) {
  if (key == "mimo")
    return variant(agentOpenCodePluginSource, "opencode", "plugin for OpenCode", "plugin for MiMo Code", key);
  if (key == "omp")
    return variant(agentPiExtensionSource, "pi", "extension for pi", "extension for Oh My Pi", key);
  if (key == "gajae")
    return variant(agentPiExtensionSource, "pi", "extension for pi", "extension for Gajae Code", key);
  if (key == "amp") return std::string(agentAmpPluginSource);
  return {};
}

}  // namespace nimbar
