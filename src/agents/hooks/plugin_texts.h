#pragma once

#include <string>
#include <string_view>

namespace nimbar {

// The generated plug-in texts, byte for byte as the installers write them.
// Their sources are the files in plugins/ beside this header.
extern const std::string_view agentOpenCodePluginSource;   // OpenCode 1, send only
extern const std::string_view agentOpenCode2PluginSource;  // OpenCode 2
extern const std::string_view agentPiExtensionSource;      // pi
extern const std::string_view agentAmpPluginSource;        // Amp
extern const std::string_view agentHermesManifest;         // Hermes plugin.yaml
extern const std::string_view agentHermesPluginSource;     // Hermes __init__.py
extern const std::string_view agentOpenClawPluginSource;   // OpenClaw index.js
extern const std::string_view agentOpenClawManifest;       // OpenClaw openclaw.plugin.json
extern const std::string_view agentDshPluginSource;        // DeepSeek Harness module
extern const std::string_view agentDshPackageJSON;         // its package.json

// Every occurrence of `from` in `text` replaced by `to`.
std::string agentReplaceAll(std::string text, std::string_view from, std::string_view to);

// The text a script plug-in of the catalog writes: "mimo" (the OpenCode 1
// text), "omp" and "gajae" (the pi text) with their own source key and tool
// name, "amp". Empty for any other key.
std::string agentScriptPluginSource(const std::string& key);

}  // namespace nimbar
