/*
 * Puts our command into the "statusLine" setting and can later give the setting back. Each
 * operation reads the settings file afresh, and a marker inside the command text tells whether the
 * line is ours. A take-over saves the user's line in two files beside the hooks: the whole object,
 * which uninstall restores, and the bare command, for the hook script to run. The order of writes
 * protects that line: copies are saved before the settings change and removed only after the
 * settings are restored. An empty AgentHookResult means no failure.
 */
#include "agents/usage/status_line.h"

#include "agents/hooks/config_file.h"
#include "agents/hooks/hook_events.h"
#include "agents/hooks/hook_file.h"
#include "core/files.h"
#include "core/json/json_read.h"
#include "core/paths.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>

namespace nimbar {

namespace {

using nlohmann::json;

// The "command" text of a statusLine object ("" when it has none).
std::string commandOf(const json& statusLine) { return jsonMemberText(statusLine, "command").value_or(""); }

// Claude Code's settings, read by the hook installers' strict reader.
AgentHookFile settingsFile(const std::filesystem::path& url) {
  AgentHookFile file;
  file.url = url;
  file.source = "claude";
  return file;
}

// A match anywhere in the text is enough, so the text from command() must contain the marker, or
// our own line would be taken for someone else's.
bool ours(const std::string& command) { return command.find(agentHookMarker) != std::string::npos; }

// A private file beside the hooks (0600, whatever the umask).
AgentHookResult writePrivate(const std::filesystem::path& path, const std::string& text) {
  if (!writeFileAtomically(path, text, 0600)) return agentFileSystemFailure(path, std::strerror(errno));
  ::chmod(path.c_str(), 0600);
  return std::nullopt;
}

}  // namespace

AgentStatusLine::AgentStatusLine(std::filesystem::path home) : home_(std::move(home)) {}

std::filesystem::path AgentStatusLine::settingsURL() const { return home_ / ".claude" / "settings.json"; }
std::filesystem::path AgentStatusLine::originalURL() const { return hooksHome(home_) / "statusline-original.json"; }
std::filesystem::path AgentStatusLine::commandURL() const { return hooksHome(home_) / "statusline-command"; }

std::string AgentStatusLine::command() {
  // The single quotes leave $HOME to the inner shell, which expands it when the line runs. If the
  // script is missing or not executable nothing is run, and "exit 0" reports success in either
  // case.
  return R"(/bin/sh -c '[ -x "$HOME/.zarn-nimbar/bin/zarn-nimbar-hook" ] && "$HOME/.zarn-nimbar/bin/zarn-nimbar-hook" claude statusline; exit 0')";
}

AgentStatusLine::State AgentStatusLine::state() const {
  json settings;
  if (settingsFile(settingsURL()).read(settings)) return {};
  const json* line = jsonMember(settings, "statusLine");
  // A "statusLine" that is no object counts as free, in step with install, which overwrites it.
  if (!line || !line->is_object()) return {};
  const std::string text = commandOf(*line);
  if (ours(text)) return {State::Kind::ours, {}};
  return {State::Kind::other, text};
}

AgentHookResult AgentStatusLine::install(bool takeOver) const {
  json settings;
  if (auto failure = settingsFile(settingsURL()).read(settings)) return failure;
  json* line = settings.contains("statusLine") ? &settings["statusLine"] : nullptr;
  if (line && line->is_object()) {
    const std::string text = commandOf(*line);
    // Stopping when the line is already ours keeps a second install from saving our own command as
    // the user's original. Another command without `takeOver` also returns no failure, so only
    // state() tells the two apart.
    if (ours(text) || !takeOver) return std::nullopt;
    if (!createPrivateFolders(hooksHome(home_)))
      return agentFileSystemFailure(hooksHome(home_), "cannot create the folder");
    // Both copies must be on disk before the settings change; a failure here leaves the user's
    // line in force. Afterwards only "command" and "type" are replaced, so other keys of the
    // object stay.
    if (auto failure = writePrivate(originalURL(), line->dump())) return failure;
    if (auto failure = writePrivate(commandURL(), text)) return failure;
    (*line)["command"] = command();
    (*line)["type"] = "command";
  } else {
    settings["statusLine"] = {{"type", "command"}, {"command", command()}};
    // There is no user command to run in this case, so a leftover copy is removed. Failing to do
    // so does not stop the install.
    if (!agentRemoveFile(commandURL()))
      agentDropFailure(agentFileSystemFailure(commandURL(), "cannot remove the file"));
  }
  return agentWriteSettings(settings, settingsURL());
}

AgentHookResult AgentStatusLine::uninstall() const {
  json settings;
  if (auto failure = settingsFile(settingsURL()).read(settings)) return failure;
  const json* line = jsonMember(settings, "statusLine");
  // A line that is no longer ours is left alone, and so are the saved files.
  if (!line || !line->is_object() || !ours(commandOf(*line))) return std::nullopt;
  const auto saved = readStoredFile(originalURL());
  // The user's own line is kept there: while it cannot be read (or cannot
  // be opened for now), nothing goes.
  if (saved.state == StoredFile::State::unreadable || saved.state == StoredFile::State::transient)
    return agentUnreadable(originalURL(), "the saved status line cannot be read");
  // With no saved file, or text that is not a JSON object, there is nothing to restore and the
  // setting is removed.
  const auto original = saved.state == StoredFile::State::read ? parseJson(saved.text) : std::nullopt;
  if (original && original->is_object())
    settings["statusLine"] = *original;
  else
    settings.erase("statusLine");
  // If this write fails, the saved copies are still there for another try.
  if (auto failure = agentWriteSettings(settings, settingsURL())) return failure;
  // The user's own line is back: what is left are our copies of it.
  for (const auto& ours : {originalURL(), commandURL()})
    if (!agentRemoveFile(ours)) agentDropFailure(agentFileSystemFailure(ours, "cannot remove the file"));
  return std::nullopt;
}

AgentHookResult agentWriteSettings(const json& settings, const std::filesystem::path& url) {
  return agentWriteConfig(url, agentJsonText(settings), true);
}

}  // namespace nimbar
