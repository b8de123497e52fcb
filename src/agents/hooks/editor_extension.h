#pragma once

#include "agents/hooks/hook_failure.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace nimbar {

// The extension's four files, byte for byte as they go into the package.
// Their sources are in plugins/ beside this header.
extern const std::string_view agentEditorExtensionManifest;      // extension.vsixmanifest
extern const std::string_view agentEditorExtensionContentTypes;  // [Content_Types].xml
extern const std::string_view agentEditorExtensionPackage;       // extension/package.json
extern const std::string_view agentEditorExtensionSource;        // extension/extension.js

// A supported editor: the fixed places of its command-line tool, tried in
// order, then `command` looked up on the search path; and its extensions
// folder relative to the home folder.
struct AgentEditor {
  std::vector<std::filesystem::path> tools;
  std::string command;
  std::filesystem::path extensions;
};

// An editor found on this machine: its tool and its extensions folder.
struct AgentEditorTool {
  std::filesystem::path cli;
  std::filesystem::path extensions;
};

// The editor extension that lets the application bring an editor's
// integrated terminal to the front. Packs itself as a .vsix with the
// system's `zip` and installs into every editor found through the editor's
// own tool. Blocks while the tools run: never on the main thread.
class AgentEditorExtension {
 public:
  static constexpr std::string_view id = "zarn-nimbar.terminal-focus";
  static constexpr std::string_view version = "1.0.0";
  // Visual Studio Code, then Cursor.
  static const std::vector<AgentEditor>& editors();

  // `searchPath` empty: $PATH at the time of the look-up.
  explicit AgentEditorExtension(std::filesystem::path home, std::vector<AgentEditor> editorList = editors(),
                                std::string searchPath = {},
                                std::filesystem::path archiver = "/usr/bin/zip");

  // The editors whose tool is an executable file, in the order of the list.
  std::vector<AgentEditorTool> installedEditors() const;
  // This version's package.json is in the extensions folder.
  static bool installed(const std::filesystem::path& extensions);
  // Builds zarn-nimbar-terminal-focus.vsix in `folder` (staged in
  // folder/vsix, removed afterwards); its path, or why it failed.
  std::variant<std::filesystem::path, AgentHookFailure> package(const std::filesystem::path& folder) const;
  // Installs into every found editor that lacks this version. Silent.
  void install() const;
  // Uninstalls from every found editor holding any version and removes the
  // focus exchange folder. Silent.
  void uninstall() const;

 private:
  std::filesystem::path findTool(const AgentEditor& editor) const;

  std::filesystem::path home_;
  std::vector<AgentEditor> editors_;
  std::string searchPath_;
  std::filesystem::path archiver_;
};

}  // namespace nimbar
