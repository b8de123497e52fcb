/*
 * Keeps the table of agent sessions on disk as one JSON file between runs. A save encodes the
 * whole table in memory and then replaces the file in one step, so a failure on the way leaves the
 * old one. A load decodes record by record, settles duplicate ids and prunes what is left. Content
 * that can't be used is put beside the file under a ".bad" name, because the next save would
 * overwrite it.
 */
#include "agents/hub/agent_store.h"

#include "agents/record/agent_session_json.h"
#include "core/files.h"
#include "core/json/json_read.h"
#include "core/log.h"
#include "core/paths.h"


#include <sys/stat.h>

namespace nimbar {

using nlohmann::json;

namespace {

// Copies rather than moves: the sessions file stays in place until the next save, and a failed
// copy is logged but doesn't stop the load.
void keepAside(const std::filesystem::path& url, const std::string& bytes, size_t unreadable) {
  auto aside = url;
  aside += ".bad";
  const std::string held = "sessions file held " + std::to_string(unreadable) + " unreadable record(s); ";
  if (writeFileAtomically(aside, bytes, 0600))
    logLine(logHub(), held + "kept a copy as " + aside.filename().string());
  else
    logLine(logHub(), held + "no copy could be written to " + aside.filename().string());
}

// A stored record stays only when it is strictly newer: with 100 stored, a record of 90 is
// dropped, while another of 100 replaces it.
void keepNewest(AgentSessionTable& table, AgentSession session) {
  const auto it = table.find(session.id);
  if (it != table.end() && it->second.updated > session.updated) return;
  table.insert_or_assign(session.id, std::move(session));
}

}  // namespace

std::filesystem::path agentSessionsURL(const std::filesystem::path& home) {
  return hooksHome(home) / "sessions.json";
}

void saveAgentSessions(const AgentSessionTable& sessions, const std::filesystem::path& url) {
  std::error_code ec;
  if (sessions.empty()) {
    std::filesystem::remove(url, ec);
    return;
  }
  json array = json::array();
  for (const auto& [id, session] : sessions) {
    auto encoded = agentSessionToJSON(session);
    if (!encoded) return;
    array.push_back(std::move(*encoded));
  }
  // A text that is not UTF-8 is written with replacement characters rather
  // than blocking every later save of the table.
  const std::string bytes = array.dump(-1, ' ', false, json::error_handler_t::replace);
  if (!createPrivateFolders(url.parent_path()) || !writeFileAtomically(url, bytes, 0600)) {
    logOnce(logHub(), "save:" + url.string(), "cannot save the sessions to " + url.string());
    return;
  }
  ::chmod(url.c_str(), 0600);
}

std::optional<AgentSessionTable> loadAgentSessions(const std::filesystem::path& url, AgentDate now, int idleCleanup,
                                                   const std::function<bool(const std::string&)>& ttyAlive) {
  const auto file = readStoredFile(url);
  if (file.state == StoredFile::State::transient) {
    logOnce(logHub(), "load:" + url.string(),
            "sessions file cannot be opened for now (out of descriptors or memory), read again before a save: " +
                url.string());
    return std::nullopt;
  }
  if (file.state == StoredFile::State::unreadable) {
    // Not a regular file, too large or no permission: moved out of the
    // way once, so that the next save neither blocks on it nor replaces it.
    const auto aside = setFileAside(url, ".bad");
    logLine(logHub(), aside ? "sessions file unreadable, kept aside as " + aside->filename().string()
                            : "sessions file unreadable and cannot be moved aside: " + url.string());
    return AgentSessionTable{};
  }
  const std::string* bytes = &file.text;
  if (bytes->find_first_not_of(" \t\r\n") == std::string::npos) return AgentSessionTable{};
  // Text that doesn't parse becomes a null value, so broken JSON and valid JSON that is not an
  // array both end in the branch below, counted as one unreadable record.
  const auto array = parseJson(*bytes).value_or(json());
  if (!array.is_array()) {
    keepAside(url, *bytes, 1);
    return AgentSessionTable{};
  }
  AgentSessionTable table;
  size_t unreadable = 0;
  for (const auto& record : array) {
    if (auto session = agentSessionFromJSON(record)) {
      keepNewest(table, std::move(*session));
    } else {
      ++unreadable;
    }
  }
  // The copy holds the file's full original bytes, good records included; the count only goes into
  // the log line.
  if (unreadable > 0) keepAside(url, *bytes, unreadable);
  return pruneAgentSessions(table, now, idleCleanup, ttyAlive);
}

}  // namespace nimbar
