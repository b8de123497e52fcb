#include "agents/sources/claude_desktop.h"

#include "agents/sources/leveldb_reader.h"
#include "agents/sources/transcript_files.h"
#include "core/fd/regular_file.h"
#include "core/files.h"
#include "core/json/json_read.h"
#include "core/text.h"
#include "core/xdg.h"

#include <QDateTime>
#include <QString>
#include <QTimeZone>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <regex>

namespace nimbar {

namespace {

constexpr std::size_t kLogTail = 262'144;

// Every "local_*.json" below `root`; `failed` set on any walk error. None
// when the walk can't start.
std::optional<std::vector<std::filesystem::path>> sessionRecords(const std::filesystem::path& root, bool& failed) {
  std::error_code error;
  std::filesystem::recursive_directory_iterator walk(root, error);
  if (error) return std::nullopt;
  std::vector<std::filesystem::path> records;
  for (auto end = std::filesystem::recursive_directory_iterator(); walk != end; walk.increment(error)) {
    if (error) {
      failed = true;
      break;
    }
    const auto& path = walk->path();
    if (path.extension() == ".json" && path.filename().string().starts_with("local_")) records.push_back(path);
  }
  return records;
}

std::optional<std::string> decodeStorageValue(const std::string& value) {
  if (value.empty()) return std::nullopt;
  const std::string_view body = std::string_view(value).substr(1);
  if (value[0] == 1) return QString::fromLatin1(body.data(), static_cast<qsizetype>(body.size())).toStdString();
  if (value[0] != 0 || body.size() % 2 != 0) return std::nullopt;
  std::u16string units(body.size() / 2, u'\0');
  for (size_t i = 0; i < units.size(); ++i)
    units[i] = static_cast<char16_t>(static_cast<uint8_t>(body[2 * i]) | static_cast<uint8_t>(body[2 * i + 1]) << 8);
  return QString::fromUtf16(units.data(), static_cast<qsizetype>(units.size())).toStdString();
}

std::vector<std::string> wordsAfter(const std::string& line, size_t from) {
  std::vector<std::string> words;
  size_t at = from;
  while (at < line.size()) {
    const size_t space = line.find(' ', at);
    const size_t end = space == std::string::npos ? line.size() : space;
    if (end > at) words.push_back(line.substr(at, end - at));
    at = end + 1;
  }
  return words;
}

ClaudeDesktopPermission* latestWithId(std::vector<ClaudeDesktopPermission>& list, const std::string& id) {
  for (auto it = list.rbegin(); it != list.rend(); ++it)
    if (it->id == id) return &*it;
  return nullptr;
}

}  // namespace

std::filesystem::path claudeDesktopFolder(const std::filesystem::path& home) {
  return xdgConfigHome(home) / "Claude";
}

std::filesystem::path claudeDesktopLocalStorage(const std::filesystem::path& home) {
  return claudeDesktopFolder(home) / "Local Storage" / "leveldb";
}

std::filesystem::path claudeDesktopSessionRecords(const std::filesystem::path& home) {
  return claudeDesktopFolder(home) / "claude-code-sessions";
}

std::filesystem::path claudeDesktopLog(const std::filesystem::path& home) {
  return claudeDesktopFolder(home) / "logs" / "main.log";
}

const std::string& claudeUnreadKey() {
  static const std::string key = std::string("_https://claude.ai") + '\0' + '\1' + "epitaxy-unread-v1";
  return key;
}

std::optional<std::set<std::string>> claudeDesktopUnreadIds(const std::filesystem::path& folder) {
  const auto value = levelDBLatest(folder, claudeUnreadKey());
  const auto text = value ? decodeStorageValue(*value) : std::nullopt;
  const auto document = text ? parseJson(*text) : std::nullopt;
  const nlohmann::json* state = document ? jsonMember(*document, "state") : nullptr;
  const nlohmann::json* ids = state ? jsonMember(*state, "unreadIds") : nullptr;
  if (!ids || !ids->is_array()) return std::nullopt;
  std::set<std::string> unread;
  for (const auto& id : *ids) {
    if (!id.is_string()) return std::nullopt;
    unread.insert(id.get<std::string>());
  }
  return unread;
}

std::map<std::string, std::string> claudeDesktopSessionIds(std::map<std::string, std::string> known,
                                                           const std::filesystem::path& root) {
  static const std::regex member(R"re("cliSessionId"\s*:\s*"[^"]+")re");
  bool failed = false;
  const auto records = sessionRecords(root, failed);
  if (!records) return known;
  for (const auto& path : *records) {
    const std::string local = path.stem().string();
    if (known.count(local)) continue;
    const std::string head = agentFileHead(path);
    std::smatch match;
    if (!std::regex_search(head, match, member)) continue;
    const std::string found = match.str();
    const size_t close = found.rfind('"');
    const size_t open = found.rfind('"', close - 1);
    known[local] = found.substr(open + 1, close - open - 1);
  }
  return known;
}

std::optional<std::set<std::string>> claudeDesktopLiveSessions(const std::filesystem::path& root) {
  bool failed = false;
  const auto records = sessionRecords(root, failed);
  if (!records) return std::nullopt;
  std::set<std::string> live;
  for (const auto& path : *records) {
    const auto text = readStoredFile(path);
    const auto record = text.state == StoredFile::State::read ? parseJson(text.text) : std::nullopt;
    if (!record || !record->is_object()) {
      failed = true;
      continue;
    }
    if (const nlohmann::json* archived = jsonMember(*record, "isArchived"); archived && jsonFlag(*archived) == true)
      continue;
    if (auto id = jsonMemberText(*record, "cliSessionId"); id && !id->empty()) live.insert(*id);
  }
  if (failed) return std::nullopt;
  return live;
}

std::set<std::string> agentUnreadSeenInClaude(const std::set<std::string>& unread,
                                              const std::map<std::string, double>& since,
                                              const std::map<std::string, std::string>& locals,
                                              const std::optional<std::set<std::string>>& claudeUnread,
                                              const std::optional<std::string>& focused, double now) {
  std::set<std::string> seen;
  for (const std::string& id : unread) {
    const auto local = locals.find(id);
    if (local == locals.end()) continue;
    if (claudeUnread) {
      const auto marked = since.find(id);
      const bool old = marked == since.end() || now - marked->second >= claudeUnreadGrace;
      if (old && !claudeUnread->count(local->second)) seen.insert(id);
    } else if (focused == local->second) {
      seen.insert(id);
    }
  }
  return seen;
}

ClaudeDesktopFocusedReader& claudeDesktopFocusedHook() {
  static ClaudeDesktopFocusedReader reader;
  return reader;
}

std::string claudeDesktopLogTail(const std::filesystem::path& log) {
  const auto file = openRegularFile(log);
  return file ? utf8Repaired(readRegularTail(*file, kLogTail)) : std::string();
}

std::vector<ClaudeDesktopPermission> claudeDesktopPermissions(const std::string& text, const std::string& timeZone) {
  const QTimeZone zone = timeZone.empty() ? QTimeZone::systemTimeZone() : QTimeZone(QByteArray::fromStdString(timeZone));
  std::vector<ClaudeDesktopPermission> list;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    if (line.size() < 20 || line.find("ermission") == std::string::npos) continue;
    QDateTime time = QDateTime::fromString(QString::fromStdString(line.substr(0, 19)), "yyyy-MM-dd HH:mm:ss");
    if (!time.isValid()) continue;
    time.setTimeZone(zone);
    const double at = time.toMSecsSinceEpoch() / 1000.0;
    static const std::string kEmitted = "Emitted tool permission request ";
    static const std::string kResponse = "Received permission response for ";
    static const std::string kRequest = "Permission request ";
    if (size_t found = line.find(kEmitted); found != std::string::npos) {
      const auto words = wordsAfter(line, found + kEmitted.size());
      if (!words.empty() && words.back().starts_with("local_")) {
        list.push_back({words.front(), words.back(), at, std::nullopt, std::nullopt});
        continue;
      }
    }
    if (size_t found = line.find(kResponse); found != std::string::npos) {
      const auto words = wordsAfter(line, found + kResponse.size());
      if (words.size() >= 2)
        if (auto* request = latestWithId(list, words[0].substr(0, words[0].size() - 1))) {
          request->answered = at;
          request->allowed = words[1] != "deny";
          continue;
        }
    }
    if (size_t found = line.find(kRequest); found != std::string::npos && line.ends_with(" aborted")) {
      const auto words = wordsAfter(line, found + kRequest.size());
      if (auto* request = words.empty() ? nullptr : latestWithId(list, words[0]); request && !request->answered) {
        request->answered = at;
        request->allowed = false;
      }
    }
  }
  return list;
}

std::optional<bool> claudeDesktopPermissionAnswer(const std::vector<ClaudeDesktopPermission>& permissions,
                                                  const std::set<std::string>& locals, double waitingSince) {
  for (auto it = permissions.rbegin(); it != permissions.rend(); ++it) {
    if (!locals.count(it->local)) continue;
    if (!it->answered || *it->answered < waitingSince - 1) return std::nullopt;
    return it->allowed;
  }
  return std::nullopt;
}

}  // namespace nimbar
