/*
 * Answers questions about the Claude desktop app's sessions from files on disk, and writes titles
 * to terminals. The shown session comes from a log searched from its end; records come from a walk
 * over "local_*.json" files, where the head of a file decides whether it is parsed at all. The two
 * lookups by Claude Code session share that walk and differ in how they choose among matches.
 * Nothing is kept between calls, so each call reads the disk anew.
 */
#include "agents/terminal/claude_desktop_files.h"

#include "agents/terminal/terminal_hooks.h"
#include "core/fd/unique_fd.h"
#include "core/files.h"
#include "core/json/json_read.h"
#include "core/fd/regular_file.h"
#include "core/text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <QRegularExpression>
#include <QString>

#include <cstdlib>
#include <functional>
#include <regex>

namespace nimbar {

namespace {

std::optional<std::string> fileHead(const std::filesystem::path& path, size_t length) {
  const auto& hook = agentTerminalHooks().agentFileHead;
  if (!hook) return std::nullopt;
  return hook(path.string(), length);
}

// The value after the marker's last occurrence in `buffer`, or none.
std::optional<std::string> valueAfter(const std::string& buffer, const std::string& marker) {
  // Chunks are taken from the end of the file, so the last hit in the first chunk that has one is
  // the latest line.
  const auto at = buffer.rfind(marker);
  if (at == std::string::npos) return std::nullopt;
  const auto start = at + marker.size();
  const auto end = buffer.find_first_of("\r\n", start);
  return trimmedText(utf8Repaired(buffer.substr(start, end == std::string::npos ? std::string::npos : end - start)), spacesAndTabs);
}

}  // namespace

std::optional<std::string> agentLastLineValue(const std::filesystem::path& path, const std::string& marker,
                                              uint64_t chunk) {
  // A chunk of 0 would leave start equal to end, and the loop below would not advance.
  if (marker.empty() || chunk == 0) return std::nullopt;
  const auto file = openRegularFile(path);
  if (!file || file->size == 0) return std::nullopt;
  const uint64_t floor = file->size > agentLastLineSearchBytes ? file->size - agentLastLineSearchBytes : 0;
  uint64_t end = file->size;
  std::string carry;
  while (true) {
    // Comparing before subtracting keeps the unsigned start from falling below the floor. With
    // 600000 bytes and chunks of 262144 the spans start at 337856, 75712 and 0.
    const uint64_t start = end - floor < chunk ? floor : end - chunk;
    std::string buffer = readRegularSpan(*file, start, static_cast<size_t>(end - start));
    // A short read would leave a gap before the carry and could join two unrelated pieces into one
    // line.
    if (buffer.size() != end - start) return std::nullopt;
    buffer += carry;
    if (auto value = valueAfter(buffer, marker)) return value;
    if (start == floor) return std::nullopt;
    // The partial line that began before this chunk, so that a marker cut
    // at the boundary is found with the next chunk.
    carry = buffer.substr(0, std::min<size_t>(buffer.find('\n'), 4096));
    end = start;
  }
}

ClaudeDesktopFocus claudeDesktopFocusedSession(const std::filesystem::path& log) {
  static const std::string marker = "LocalSessions.setFocusedSession: sessionId=";
  auto value = agentLastLineValue(log, marker);
  // The second try turns "main.log" into "main1.log" in the same folder.
  if (!value) {
    auto previous = log.parent_path() / (log.stem().string() + "1" + log.extension().string());
    value = agentLastLineValue(previous, marker);
  }
  // Without a focus line in either log the answer stays unknown, distinct from a logged "null",
  // which says that no session is shown.
  if (!value) return {};
  if (*value == "null") return {ClaudeDesktopFocus::Kind::none, ""};
  return {ClaudeDesktopFocus::Kind::session, *value};
}

namespace {

// Each record below `root` (all levels) of the Claude Code session `cli`:
// a "local_*.json" file whose head names the session in quotes and whose
// object's "cliSessionId" is it, in the order the walk finds them.
void eachClaudeDesktopRecord(const std::string& cli, const std::filesystem::path& root,
                             const std::function<void(const std::filesystem::path&, const nlohmann::json&)>& visit) {
  if (cli.empty()) return;
  std::error_code ec;
  std::filesystem::recursive_directory_iterator it(root, ec), end;
  if (ec) return;
  for (; it != end; it.increment(ec)) {
    if (ec) break;
    const auto& path = it->path();
    if (!path.filename().string().starts_with("local_") || path.extension() != ".json") continue;
    auto head = fileHead(path, 4096);
    // The quotes keep "abc" from matching "abcd". This only sorts out files: the id may stand
    // under another key, so the parsed object is checked below, and an id that appears only after
    // the first 4096 bytes is not found.
    if (!head || head->find("\"" + cli + "\"") == std::string::npos) continue;
    const auto text = readStoredFile(path);
    if (text.state != StoredFile::State::read) continue;
    auto json = parseJson(text.text).value_or(nlohmann::json());
    // The contains test comes first because operator[] on a non-const object would insert the
    // missing key.
    if (!json.is_object() || !json.contains("cliSessionId") || json["cliSessionId"] != cli) continue;
    visit(path, json);
  }
}

double lastActivity(const nlohmann::json& record) {
  // A missing or non-numeric time counts as 0, so such a record can still be chosen when it has no
  // rival.
  const auto& last = record.value("lastActivityAt", nlohmann::json());
  return last.is_number() ? last.get<double>() : 0;
}

bool archived(const nlohmann::json& record) {
  const auto& flag = record.value("isArchived", nlohmann::json());
  return flag.is_boolean() && flag.get<bool>();
}

}  // namespace

std::optional<ClaudeDesktopRecord> claudeDesktopRecord(const std::string& cli, const std::filesystem::path& root) {
  std::optional<ClaudeDesktopRecord> best;
  double bestActivity = 0;
  eachClaudeDesktopRecord(cli, root, [&](const std::filesystem::path& path, const nlohmann::json& json) {
    ClaudeDesktopRecord candidate{path.stem().string(), archived(json)};
    const double activity = lastActivity(json);
    // The first record is taken as it is. After that an unarchived one with activity 100 replaces
    // an archived one with 900, but not the reverse; on equal state and activity the earlier find
    // stays.
    if (!best || (best->archived && !candidate.archived) ||
        (best->archived == candidate.archived && activity > bestActivity)) {
      best = candidate;
      bestActivity = activity;
    }
  });
  return best;
}

std::optional<std::string> claudeDesktopSessionTitle(const std::string& cli, const std::filesystem::path& root) {
  std::optional<std::string> title;
  double bestActivity = 0;
  eachClaudeDesktopRecord(cli, root, [&](const std::filesystem::path&, const nlohmann::json& json) {
    const auto& text = json.value("title", nlohmann::json());
    if (!text.is_string() || text.get_ref<const std::string&>().empty() || archived(json)) return;
    const double activity = lastActivity(json);
    // Testing the title first lets a first record with activity 0 through, which 0 <= 0 would
    // otherwise refuse.
    if (title && activity <= bestActivity) return;
    title = text.get<std::string>();
    bestActivity = activity;
  });
  return title;
}

std::optional<std::string> claudeDesktopCliSession(const std::optional<std::string>& local,
                                                   const std::filesystem::path& root) {
  if (!local || !local->starts_with("local_")) return std::nullopt;
  std::error_code ec;
  std::filesystem::recursive_directory_iterator it(root, ec), end;
  if (ec) return std::nullopt;
  for (; it != end; it.increment(ec)) {
    if (ec) break;
    if (it->path().filename() != *local + ".json") continue;
    auto head = fileHead(it->path(), 4096);
    // The first file of that name settles the answer; the walk does not go on to another one.
    if (!head) return std::nullopt;
    // The head may end in the middle of the object and then would not parse as JSON, so the id is
    // matched as text.
    static const std::regex key("\"cliSessionId\"\\s*:\\s*\"([^\"]+)\"");
    std::smatch match;
    if (!std::regex_search(*head, match, key)) return std::nullopt;
    return match[1].str();
  }
  return std::nullopt;
}

bool agentSetTerminalTitle(const std::string& tty, const std::string& title) {
  static const std::regex device("^/dev/(pts/[0-9]+|tty[0-9]+)$");
  if (!std::regex_match(tty, device)) return false;
  const UniqueFd fd(::open(tty.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC));
  if (!fd) return false;
  struct stat st {};
  // Checked on the open descriptor rather than the path, so the device examined is the one written
  // to.
  const bool ours = ::fstat(fd.get(), &st) == 0 && S_ISCHR(st.st_mode) && st.st_uid == ::getuid();
  std::string clean;
  // Bytes from 0x80 up pass, which keeps multi-byte UTF-8 characters whole.
  for (unsigned char c : title)
    if (c >= 0x20 && c != 0x7f) clean += static_cast<char>(c);
  // C1 control characters (U+0080..U+009F) are dropped too.
  clean = QString::fromStdString(clean).remove(QRegularExpression("[\\x{0080}-\\x{009F}]")).toStdString();
  // ESC ]2; starts the title sequence and BEL ends it, so a control character left in the title
  // could end it early and have the rest read as terminal input.
  const std::string bytes = "\x1b]2;" + clean + "\x07";
  return ours && writeAll(fd.get(), bytes);
}

}  // namespace nimbar
