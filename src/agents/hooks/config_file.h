#pragma once

#include "agents/hooks/hook_failure.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>
#include <string_view>

namespace nimbar {

// File helpers shared by the installers that edit other tools' configuration.

// A folder exists at the path (a file of that name does not count).
bool agentDirExists(const std::filesystem::path& path);

// Reads a configuration file strictly: a missing file gives empty text; one
// that exists but cannot be read, or a symbolic link to nothing, is
// `unreadable`.
AgentHookResult agentReadConfig(const std::filesystem::path& path, std::string& text);

// The whole file as UTF-8 text, or empty text when it is missing, unreadable
// or not UTF-8.
std::string agentReadTextOrEmpty(const std::filesystem::path& path);

// "<file>.zarn-nimbar.bak" beside the file.
std::filesystem::path agentBackupPath(const std::filesystem::path& path);

// Writes a configuration file the user also edits: optionally creates its
// folder, copies the existing file once to its backup (a backup that exists
// is never replaced; a failed copy stops the write), then replaces the file
// atomically. The file keeps its mode and a symbolic link is written through;
// a link to nothing, or anything else that is no regular file, is left as
// it is and the write fails.
AgentHookResult agentWriteConfig(const std::filesystem::path& path, std::string_view text,
                                 bool createFolder);

// Removes a file; false when it could not be removed (a missing file counts
// as removed).
[[nodiscard]] bool agentRemoveFile(const std::filesystem::path& path);


// An agent's settings text parsed with the program's nesting limit: a
// discarded value for text that is not JSON or nests deeper than
// nimbarJsonMaxNesting (a user's own deep value beside our entries can then
// neither overflow the stack nor be rewritten).
nlohmann::json agentParseJson(std::string_view text);

}  // namespace nimbar
