#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace nimbar {

// The SSH hosts the user listed, in the form ssh accepts: the text split at
// commas, spaces, line feeds and tabs, each piece trimmed; a piece is kept
// when it is not empty, does not start with "-" and holds only letters,
// marks, digits (in the Unicode sense) and ".", "_", "-", "@", ":". Repeats
// are dropped, the first kept, the order kept.
std::vector<std::string> agentSSHHosts(const std::string& text);

// The name the remote hook script reports as its host: the part of the host
// string after its last "@" (the whole string when it holds none).
std::string agentRemoteHostName(const std::string& host);

// Whether a remote home folder can stand in a reverse forward: absolute,
// without ":" and without control characters.
bool agentRemoteHomeUsable(const std::string& home);

// <home>/.zarn-nimbar/ssh-homes.json: host -> the remote user's home folder.
std::filesystem::path agentRemoteHomesURL(const std::filesystem::path& home);
// The remote homes; empty when the file is missing, unreadable or not an
// object of strings.
std::map<std::string, std::string> loadAgentRemoteHomes(const std::filesystem::path& home);
// Writes the remote homes compact and atomically; false when it could not.
// A file there that cannot be read, or holds no object of strings, is first
// set aside as "ssh-homes.json.unreadable" (".unreadable.2", ... when taken),
// never overwritten; when it cannot be moved, nothing is written.
[[nodiscard]] bool saveAgentRemoteHomes(const std::filesystem::path& home,
                                        const std::map<std::string, std::string>& homes);

}  // namespace nimbar
