/*
 * Packs a small editor extension from four embedded files and drives each editor's own
 * command-line tool to add or remove it. install() keeps the editors whose extensions folder lacks
 * this version, builds one .vsix for them through package(), hands it to each in turn and then
 * deletes it. What is installed is judged by the folders on disk, not by how a tool ended.
 * uninstall() goes by the folder name without its version, so it reaches other versions too.
 */
#include "agents/hooks/editor_extension.h"

#include "core/files.h"
#include "core/paths.h"
#include "core/process_run.h"

#include "agentEditorContentTypesBytes_bytes.h"
#include "agentEditorManifestBytes_bytes.h"
#include "agentEditorPackageBytes_bytes.h"
#include "agentEditorSourceBytes_bytes.h"

#include <cstdlib>
#include <fstream>

#include <unistd.h>

namespace nimbar {

namespace fs = std::filesystem;

namespace {

// The view points straight into the embedded array and copies nothing. The size is passed along,
// so the data needs no terminating null.
std::string_view bytes(const unsigned char* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// The file type is tested as well because access() with X_OK also succeeds for a folder that may
// be entered. A missing path gives false, not an exception.
bool executableFile(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec) && ::access(path.c_str(), X_OK) == 0;
}

// A plain (not atomic) write.
bool writePlain(const fs::path& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  // Closing flushes what is still buffered, so a full disk may show only here; fail() is therefore
  // read after it. A failed open ends in false as well.
  out.close();
  return !out.fail();
}

// Runs a tool with its output discarded and waits for it; how it ends is
// not looked at.
ProcessRunResult runTool(const fs::path& tool, std::vector<std::string> arguments,
                         const fs::path& workingDirectory = {}) {
  ProcessRunRequest request;
  request.executable = tool.string();
  request.arguments = std::move(arguments);
  request.environment = processEnvironment();
  request.workingDirectory = workingDirectory.string();
  // An editor tool may take its time; this only keeps a hung one from
  // holding the background thread for good.
  request.timeout = 600;
  return processRun(request);
}

// Id and version joined by a dash, here "zarn-nimbar.terminal-focus-1.0.0". installed() looks for
// exactly this name.
fs::path packageFolderName() {
  return std::string(AgentEditorExtension::id) + "-" + std::string(AgentEditorExtension::version);
}

// The dash at the end of the prefix keeps out extensions whose id merely begins with ours. A
// folder that is missing or cannot be listed gives false.
bool holdsAnyVersion(const fs::path& extensions) {
  const std::string prefix = std::string(AgentEditorExtension::id) + "-";
  std::error_code ec;
  for (fs::directory_iterator it(extensions, ec), end; !ec && it != end; it.increment(ec))
    if (it->path().filename().string().starts_with(prefix)) return true;
  return false;
}

}  // namespace

const std::string_view agentEditorExtensionManifest =
    bytes(agentEditorManifestBytes, agentEditorManifestBytesSize);
const std::string_view agentEditorExtensionContentTypes =
    bytes(agentEditorContentTypesBytes, agentEditorContentTypesBytesSize);
const std::string_view agentEditorExtensionPackage = bytes(agentEditorPackageBytes, agentEditorPackageBytesSize);
const std::string_view agentEditorExtensionSource = bytes(agentEditorSourceBytes, agentEditorSourceBytesSize);

// Built on the first call, which may come from the constructor's default argument.
const std::vector<AgentEditor>& AgentEditorExtension::editors() {
  static const std::vector<AgentEditor> list{
      {{"/usr/share/code/bin/code", "/snap/bin/code"}, "code", ".vscode/extensions"},
      {{"/usr/share/cursor/bin/cursor"}, "cursor", ".cursor/extensions"},
  };
  return list;
}

AgentEditorExtension::AgentEditorExtension(fs::path home, std::vector<AgentEditor> editorList,
                                           std::string searchPath, fs::path archiver)
    : home_(std::move(home)),
      editors_(std::move(editorList)),
      searchPath_(std::move(searchPath)),
      archiver_(std::move(archiver)) {}

// The fixed places win over the search path. An empty path means that the tool was not found, and
// installedEditors() then leaves the editor out.
fs::path AgentEditorExtension::findTool(const AgentEditor& editor) const {
  for (const auto& tool : editor.tools)
    if (executableFile(tool)) return tool;
  std::string path = searchPath_;
  if (path.empty())
    if (const char* env = std::getenv("PATH")) path = env;
  // The "<=" with the min() above the step lets the last entry through. For "/usr/bin:/bin" (13
  // characters) the first turn takes 0 to 8, the second 9 to 13, and start = 14 ends the loop.
  for (std::size_t start = 0; !editor.command.empty() && start <= path.size();) {
    const auto end = std::min(path.find(':', start), path.size());
    const fs::path folder = path.substr(start, end - start);
    // Relative and empty entries are passed over, so the result does not depend on the current
    // folder.
    if (folder.is_absolute() && executableFile(folder / editor.command)) return folder / editor.command;
    start = end + 1;
  }
  return {};
}

std::vector<AgentEditorTool> AgentEditorExtension::installedEditors() const {
  std::vector<AgentEditorTool> found;
  for (const auto& editor : editors_)
    if (auto cli = findTool(editor); !cli.empty()) found.push_back({cli, home_ / editor.extensions});
  return found;
}

// Only a definite "present" counts; in any other state install() runs the editor's tool again.
bool AgentEditorExtension::installed(const fs::path& extensions) {
  return pathPresence(extensions / packageFolderName() / "package.json") == PathPresence::present;
}

std::variant<fs::path, AgentHookFailure> AgentEditorExtension::package(const fs::path& folder) const {
  const auto staging = folder / "vsix";
  std::error_code ec;
  // Clears what an interrupted run left behind, since zip would pack stray files under extension/
  // too.
  fs::remove_all(staging, ec);
  if (!createPrivateFolders(staging / "extension"))
    return agentFileSystemFailure(staging, "cannot create the staging folder");
  const std::pair<const char*, std::string_view> files[] = {
      {"extension.vsixmanifest", agentEditorExtensionManifest},
      {"[Content_Types].xml", agentEditorExtensionContentTypes},
      {"extension/package.json", agentEditorExtensionPackage},
      {"extension/extension.js", agentEditorExtensionSource},
  };
  for (const auto& [name, text] : files)
    if (!writePlain(staging / name, text)) return agentFileSystemFailure(staging / name, "cannot write");
  const auto out = folder / "zarn-nimbar-terminal-focus.vsix";
  // zip adds to an archive that already exists, so an old one has to go first.
  fs::remove(out, ec);
  // Running inside the staging folder makes the entry names relative to it, as
  // "extension/package.json". `folder` should be absolute for the same reason: a relative `out`
  // would be looked up from there.
  const auto zip = runTool(archiver_,
                           {"-q", "-r", "-X", out.string(), "extension.vsixmanifest", "[Content_Types].xml",
                            "extension"},
                           staging);
  // Done before the result is examined, so the staging folder goes on failure as well.
  fs::remove_all(staging, ec);
  if (!zip.started) return agentFileSystemFailure(archiver_, "cannot start: " + zip.startError);
  if (zip.code != 0) return agentUnreadable(out, "the archiver failed");
  return out;
}

// No archive is built when every editor found has this version, and a failed build ends the call
// without a report.
void AgentEditorExtension::install() const {
  std::vector<AgentEditorTool> targets;
  for (auto& editor : installedEditors())
    if (!installed(editor.extensions)) targets.push_back(std::move(editor));
  if (targets.empty()) return;
  const auto built = package(hooksHome(home_));
  const auto* vsix = std::get_if<fs::path>(&built);
  if (!vsix) return;
  // One archive serves all targets. A tool that fails does not stop the loop, and its editor is
  // picked up again by the next install() because installed() still finds nothing.
  for (const auto& target : targets) runTool(target.cli, {"--install-extension", vsix->string(), "--force"});
  std::error_code ec;
  fs::remove(*vsix, ec);
}

// The tool is given the bare id, without a version. The folder below is removed even when no
// editor was found.
void AgentEditorExtension::uninstall() const {
  for (const auto& editor : installedEditors())
    if (holdsAnyVersion(editor.extensions)) runTool(editor.cli, {"--uninstall-extension", std::string(id)});
  std::error_code ec;
  fs::remove_all(hooksHome(home_) / "editor", ec);
}

}  // namespace nimbar
