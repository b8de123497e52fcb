/*
 * Parses the user's host list and keeps the stored map from host to remote home folder. Loading
 * answers an empty map for a file it can't use, so a caller that loads, adds and saves could wipe
 * that file. Saving therefore looks at the existing file first and moves it aside if needed. Both
 * directions judge the content with the same decoder, so they agree on what counts as readable.
 */
#include "agents/remote/agent_remote_hosts.h"

#include "core/files.h"
#include "core/json/json_read.h"
#include "core/log.h"
#include "core/paths.h"

#include <QRegularExpression>
#include <QString>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <optional>
#include <set>

namespace nimbar {

namespace {

bool hostCharacter(char32_t c) {
  return QChar::isLetterOrNumber(c) || QChar::isMark(c) || c == '.' || c == '_' || c == '-' || c == '@' || c == ':';
}

// The host is passed to ssh as a plain argument, so a leading "-" would be taken as an option.
bool usableHost(const QString& piece) {
  if (piece.isEmpty() || piece.startsWith('-')) return false;
  // Whole code points are needed: a letter outside the basic plane is two surrogates in a QString,
  // and neither half counts as a letter.
  const auto codes = piece.toUcs4();
  return std::all_of(codes.begin(), codes.end(), [](uint c) { return hostCharacter(c); });
}

}  // namespace

std::vector<std::string> agentSSHHosts(const std::string& text) {
  static const QRegularExpression separators("[, \\n\\t]");
  std::vector<std::string> hosts;
  std::set<std::string> seen;
  // "a, b\r\na" splits into "a", "", "b\r" and "a"; the empty piece is dropped, trimming removes
  // the carriage return and the repeat is skipped, leaving "a" and "b".
  for (const QString& raw : QString::fromStdString(text).split(separators)) {
    const QString piece = raw.trimmed();
    if (!usableHost(piece)) continue;
    std::string host = piece.toStdString();
    if (seen.insert(host).second) hosts.push_back(std::move(host));
  }
  return hosts;
}

std::string agentRemoteHostName(const std::string& host) {
  // "me@box" gives "box"; searching from the end makes "a@b@box" give "box" too.
  const auto at = host.rfind('@');
  return at == std::string::npos ? host : host.substr(at + 1);
}

bool agentRemoteHomeUsable(const std::string& home) {
  if (home.empty() || home.front() != '/') return false;
  // The tunnel argument joins two paths with ":", so a colon in the home would shift the split.
  // Taking bytes as unsigned keeps UTF-8 bytes from 0x80 up from comparing below 0x20.
  return std::none_of(home.begin(), home.end(), [](unsigned char c) { return c == ':' || c < 0x20 || c == 0x7F; });
}

std::filesystem::path agentRemoteHomesURL(const std::filesystem::path& home) {
  return hooksHome(home) / "ssh-homes.json";
}

namespace {

// The homes in the file's text; none when it holds no object of strings.
std::optional<std::map<std::string, std::string>> decodedHomes(const std::string& text) {
  const auto json = parseJson(text).value_or(nlohmann::json());
  if (!json.is_object()) return std::nullopt;
  std::map<std::string, std::string> homes;
  for (const auto& [host, folder] : json.items()) {
    // One value of another kind rejects the whole file, so a save moves it aside instead of
    // silently losing that entry.
    if (!folder.is_string()) return std::nullopt;
    homes[host] = folder.get<std::string>();
  }
  return homes;
}

// False when an unreadable file is still in the way.
bool keepUnreadableAside(const std::filesystem::path& file) {
  const auto presence = pathPresence(file);
  if (presence == PathPresence::missing) return true;
  const auto stored = presence == PathPresence::present ? readStoredFile(file) : StoredFile{};
  if (stored.state == StoredFile::State::read && decodedHomes(stored.text)) return true;
  if (stored.state == StoredFile::State::transient) return false;  // kept; read again on the next save
  const auto aside = setFileAside(file, ".unreadable");
  if (!aside) {
    logLine(logHooks(), "remote homes file unreadable and cannot be moved aside: " + file.string());
    return false;
  }
  logLine(logHooks(), "remote homes file unreadable, kept aside as " + aside->string());
  return true;
}

}  // namespace

std::map<std::string, std::string> loadAgentRemoteHomes(const std::filesystem::path& home) {
  const auto stored = readStoredFile(agentRemoteHomesURL(home));
  if (stored.state != StoredFile::State::read) return {};
  return decodedHomes(stored.text).value_or(std::map<std::string, std::string>());
}

bool saveAgentRemoteHomes(const std::filesystem::path& home, const std::map<std::string, std::string>& homes) {
  // The order matters: the folder must exist first, and the old file must be dealt with before the
  // write at the end replaces it.
  if (!createPrivateFolders(hooksHome(home)) || !keepUnreadableAside(agentRemoteHomesURL(home))) return false;
  const nlohmann::json json(homes);
  std::string text;
  // dump throws on invalid UTF-8 in a host or folder name; the caller then sees an ordinary failed
  // save.
  try {
    text = json.dump();
  } catch (const nlohmann::json::exception&) {
    return false;
  }
  return writeFileAtomically(agentRemoteHomesURL(home), text, 0600);
}

}  // namespace nimbar
