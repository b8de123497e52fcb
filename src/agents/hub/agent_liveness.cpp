#include "agents/hub/agent_liveness.h"

#include "core/language.h"
#include "core/fd/regular_file.h"

#include <QDate>
#include <QDateTime>

#include <sqlite3.h>

#include <cerrno>
#include <cmath>
#include <cstdio>

#include <sys/stat.h>

namespace nimbar {

namespace {

constexpr AgentDate kCleanupAge = 7200;
constexpr AgentDate kDeletionGrace = 60;
constexpr int kBusyTimeoutMs = 200;

struct UpstreamTable {
  const char* source;
  const char* database;
  const char* query;
};

// Cursor keeps its state under the XDG config folder on Linux.
constexpr UpstreamTable kUpstream[] = {
    {"codex", ".codex/state_5.sqlite", "SELECT archived FROM threads WHERE id = ?"},
    {"cursor", ".config/Cursor/User/globalStorage/state.vscdb",
     "SELECT isArchived FROM composerHeaders WHERE composerId = ?"},
    {"opencode", ".local/share/opencode/opencode.db", "SELECT time_archived FROM session WHERE id = ?"},
};

// Whether the database is in WAL mode (its header's format bytes are 2);
// none when the path is no regular file: SQLite's own open would wait for
// good on a FIFO.
std::optional<bool> walMode(const std::string& path) {
  const auto file = openRegularFile(path);
  if (!file) return std::nullopt;
  const std::string header = readRegularSpan(*file, 0, 20);
  return header.size() == 20 && header[18] == 2;
}

// Whether each file SQLite may open beside a rollback-journal database (a
// hot journal it looks into, a WAL and its index left from WAL mode) is
// missing or a regular file: SQLite opens them with a blocking open, so a
// FIFO there would hold the reader for good.
bool besideFilesPlain(const std::string& path) {
  for (const char* suffix : {"-journal", "-wal", "-shm"}) {
    struct stat info {};
    if (::stat((path + suffix).c_str(), &info) == 0 ? !S_ISREG(info.st_mode) : errno != ENOENT) return false;
  }
  return true;
}

// The database as a read-only URI. Even a read-only connection to a WAL
// database creates its -wal and -shm files (and marks its reads in the
// -shm), so WAL databases are read as immutable: the committed main file,
// without locks; what still sits in the WAL shows at the tool's next
// checkpoint.
std::string readOnlyURI(const std::string& path, bool wal) {
  std::string uri = "file:";
  for (const unsigned char c : path) {
    if (c == '%' || c == '?' || c == '#' || c < 0x20) {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", c);
      uri += escaped;
    } else {
      uri += static_cast<char>(c);
    }
  }
  return uri + (wal ? "?mode=ro&immutable=1" : "?mode=ro");
}

// The archived ids among `ids` in one database; none when it can't be read.
void archivedIn(const std::string& path, const char* query, const std::vector<std::string>& ids,
                std::set<std::string>& out) {
  const auto wal = walMode(path);
  if (!wal || (!*wal && !besideFilesPlain(path))) return;
  sqlite3* db = nullptr;
  // Read-only and no create: a missing database stays missing, and a
  // rollback-journal reader writes nothing.
  if (sqlite3_open_v2(readOnlyURI(path, *wal).c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return;
  }
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db, query, -1, &statement, nullptr) == SQLITE_OK) {
    for (const auto& id : ids) {
      sqlite3_reset(statement);
      sqlite3_bind_text(statement, 1, id.c_str(), static_cast<int>(id.size()), SQLITE_TRANSIENT);
      if (sqlite3_step(statement) == SQLITE_ROW && sqlite3_column_type(statement, 0) != SQLITE_NULL &&
          sqlite3_column_int64(statement, 0) != 0)
        out.insert(id);
    }
  }
  sqlite3_finalize(statement);
  sqlite3_close(db);
}

}  // namespace

bool agentHasCloseSignal(const AgentSession& session) { return !session.host && !session.tty.empty(); }

bool agentSessionCleanupEligible(const AgentSession& session, AgentDate now) {
  if (session.status == AgentStatus::ended) return true;
  if (agentBusy(session.status) || agentNeedsYou(session.status)) return false;
  return now - session.updated > kCleanupAge;
}

bool agentDeletedElsewhere(const AgentSession& session, AgentDate now, bool inClaudeDesktop,
                           const std::function<bool(const std::string&)>& exists,
                           const std::optional<std::set<std::string>>& desktopLive,
                           const std::set<std::string>& archived) {
  if (session.host) return false;
  if (!(now - session.updated > kDeletionGrace)) return false;
  if (agentBusy(session.status) || agentNeedsYou(session.status)) return false;
  if (archived.count(session.id)) return true;
  if (session.source == "claude" && !session.inApp() && inClaudeDesktop)
    return desktopLive && !desktopLive->empty() && !desktopLive->count(session.id);
  return session.transcript && !session.prompt.empty() && !exists(*session.transcript);
}

std::set<std::string> agentUpstreamArchived(const std::vector<AgentSession>& sessions, const std::string& home) {
  std::set<std::string> archived;
  for (const auto& table : kUpstream) {
    std::vector<std::string> ids;
    for (const auto& s : sessions)
      if (s.source == table.source && !s.host) ids.push_back(s.id);
    if (ids.empty()) continue;
    archivedIn(home + "/" + table.database, table.query, ids, archived);
  }
  return archived;
}

std::string agentElapsed(AgentDate date, AgentDate now) {
  const long long seconds = static_cast<long long>(std::trunc(now - date));
  const auto n = [](long long v) { return std::to_string(v); };
  if (seconds <= 59) return L("刚刚", "now");
  if (seconds < 3600) return L(n(seconds / 60) + " 分钟", n(seconds / 60) + "m");
  if (seconds < 86'400) return L(n(seconds / 3600) + " 小时", n(seconds / 3600) + "h");
  const QDate from = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(date * 1000)).date();
  const QDate to = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(now * 1000)).date();
  long long days = from.isValid() && to.isValid() ? from.daysTo(to) : seconds / 86'400;
  days = std::max(days, 1LL);
  return L(n(days) + " 天", n(days) + "d");
}

}  // namespace nimbar
