/*
 * Rebuilds a session from its transcript file on disk and reads what the Claude desktop app
 * recorded about it. agentArchivedSession checks the id, finds the file through the path cache or
 * a search, and fills the session from the file's time and title. Lookups share
 * agentBridgeCaches() with the session bridge's routes and transcripts, and the ages of entries
 * are measured with agentBridgeNow(), so replacing the clock affects every time limit here.
 */
#include "companion/sessions/archived_sessions.h"

#include "agents/sources/claude_desktop.h"
#include "agents/sources/session_text.h"
#include "companion/sessions/bridge_caches.h"

#include <QChar>
#include <QString>
#include <QUrl>

#include <sys/stat.h>

namespace nimbar {

namespace fs = std::filesystem;

namespace {

std::function<double()>& clockSlot() {
  static std::function<double()> clock;
  return clock;
}

bool exists(const std::string& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

fs::path codexRoot(const fs::path& home) {
  auto& seams = agentSessionSeams();
  return seams.agentCodexHistoryRoot ? seams.agentCodexHistoryRoot(home) : home / ".codex";
}

// Claude Code's project folders first (the first folder listed wins), then
// Codex's "sessions" and "archived_sessions".
AgentBridgeCaches::Path search(const std::string& id, const fs::path& home, const fs::path& codex) {
  std::error_code ec;
  // With the error code, a missing or unreadable folder ends the loop instead of throwing, and the
  // search goes on with Codex.
  for (fs::directory_iterator it(home / ".claude/projects", ec), end; !ec && it != end; it.increment(ec)) {
    const auto file = it->path() / (id + ".jsonl");
    if (exists(file.string())) return {file.string(), "claude", agentBridgeNow()};
  }
  if (auto& rollout = agentSessionSeams().codexRolloutFile) {
    for (const char* folder : {"sessions", "archived_sessions"})
      if (auto file = rollout(id, codex / folder)) return {file->string(), "codex", agentBridgeNow()};
  }
  // A miss gets a time as well, so agentArchivedSession can reuse it for a while.
  return {std::nullopt, "", agentBridgeNow()};
}

AgentDate modified(const std::string& path) {
  struct stat st {};
  // If stat fails, for example because the file has just gone, the session is dated now.
  if (::stat(path.c_str(), &st) != 0) return agentNow();
  return double(st.st_mtim.tv_sec) + double(st.st_mtim.tv_nsec) / 1e9;
}

}  // namespace

AgentBridgeCaches& agentBridgeCaches() {
  static AgentBridgeCaches caches;
  return caches;
}

void setAgentBridgeClock(std::function<double()> now) { clockSlot() = std::move(now); }
double agentBridgeNow() { return clockSlot() ? clockSlot()() : agentNow(); }

std::optional<AgentSession> agentArchivedSession(const std::string& id, const fs::path& home) {
  // The id becomes part of a file name, so a slash or .. that could lead out of the searched
  // folders is refused, as is an id over 200 bytes.
  if (id.empty() || id.size() > 200 || id.find('/') != std::string::npos || id.find("..") != std::string::npos)
    return std::nullopt;
  const fs::path codex = codexRoot(home);
  const std::string key = codex.string() + "|" + id;
  auto cached = agentBridgeCaches().with([&](AgentBridgeCaches& c) -> std::optional<AgentBridgeCaches::Path> {
    auto it = c.archivedPaths.find(key);
    return it == c.archivedPaths.end() ? std::nullopt : std::optional(it->second);
  });
  // A found path is good as long as the file exists, whatever its age. A miss is believed for 60
  // seconds: one from second 100 still holds at 160, and after that the disk is searched again.
  const bool usable = cached && (cached->path ? exists(*cached->path) : agentBridgeNow() - cached->at <= 60);
  if (!usable) {
    cached = search(id, home, codex);
    agentBridgeCaches().with([&](AgentBridgeCaches& c) { c.archivedPaths[key] = *cached; });
  }
  if (!cached->path) return std::nullopt;
  const AgentDate when = modified(*cached->path);
  AgentSession session = agentNewSession(id, cached->source, "", AgentStatus::ended, when, when);
  session.transcript = cached->path;
  if (cached->source == "codex") {
    if (auto& name = agentSessionSeams().codexThreadName) session.title = name(id, codex / "session_index.jsonl");
  } else {
    session.title = agentTranscriptTitle(*cached->path);
  }
  return session;
}

std::optional<bridgeseam::ClaudeDesktopRecord> agentBridgeDesktopRecord(const std::string& id,
                                                                       const std::filesystem::path& home) {
  const double now = agentBridgeNow();
  // The outer optional tells whether there is a usable entry, the record inside it whether one was
  // found; a missing record is thus remembered for 10 seconds too.
  auto cached = agentBridgeCaches().with([&](AgentBridgeCaches& c) -> std::optional<AgentBridgeCaches::Record> {
    auto it = c.desktopRecords.find(id);
    if (it == c.desktopRecords.end() || now - it->second.at >= 10) return std::nullopt;
    return it->second;
  });
  if (cached) return cached->record;
  std::optional<bridgeseam::ClaudeDesktopRecord> record;
  if (auto& read = agentSessionSeams().claudeDesktopRecord)
    record = read(id, claudeDesktopSessionRecords(home));
  agentBridgeCaches().with([&](AgentBridgeCaches& c) { c.desktopRecords[id] = {record, now}; });
  return record;
}

std::optional<std::string> agentDesktopRestoreURL(const std::optional<std::string>& viewing,
                                                  const std::optional<std::string>& sent) {
  // Nothing is returned when the viewed session equals the one already sent, so the same link is
  // not given again.
  if (!viewing || (sent && *sent == *viewing) || !viewing->starts_with("local_")) return std::nullopt;
  // local_ab-1 passes, while local_a/b fails at the slash, so the value stays a single path
  // segment.
  for (const QChar c : QString::fromStdString(*viewing))
    if (!c.isLetterOrNumber() && c != u'_' && c != u'-') return std::nullopt;
  QUrl url(QString::fromStdString(std::string("claude://") + NIMBAR_CLAUDE_WEB_HOST + "/epitaxy/" + *viewing),
           QUrl::StrictMode);
  if (!url.isValid()) return std::nullopt;
  return url.toString(QUrl::FullyEncoded).toStdString();
}

void agentBridgeResetCaches() {
  agentBridgeCaches().with([](AgentBridgeCaches& c) {
    c.archivedPaths.clear();
    c.desktopRecords.clear();
    c.routes.clear();
    c.transcripts.clear();
  });
}

void agentBridgeForget(const std::string& id) {
  // Paths and transcripts stay, since they are checked on use, by the file's existence and by the
  // stamp.
  agentBridgeCaches().with([&](AgentBridgeCaches& c) {
    c.desktopRecords.erase(id);
    c.routes.erase(id);
  });
}

}  // namespace nimbar
