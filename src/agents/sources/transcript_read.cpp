/*
 * Reads the tail of a transcript and parses it into items, so that the cost stays bounded however
 * large the file grows. When a large file's kept items hold no prompt, one is taken from the
 * trimmed part of the tail or searched for backwards in overlapping windows. That search finds
 * candidate lines by plain byte matching and gives just those to the parser. Its result is cached
 * per path with the offset it reached, so a later call reads only what was added since. The cache
 * is shared by all threads under one lock.
 */
#include "agents/sources/transcript_read.h"

#include "agents/sources/transcript_files.h"
#include "agents/sources/transcript_parse.h"
#include "core/json/json_read.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <map>
#include <mutex>
#include <string_view>

#include <unistd.h>

namespace nimbar {

using Role = AgentTranscriptItem::Role;

namespace {

// 4 MiB: both the tail that is parsed for items and the step of the backward scan.
constexpr uint64_t kWindow = 4'194'304;
constexpr uint64_t kGeminiLimit = 20'971'520;
constexpr uint64_t kCompletion = 262'144;
// 8 MiB, read in steps of `kCompletion` (256 KiB), so at most 32 steps go into finishing one line.
constexpr uint64_t kCompletionLimit = 8'388'608;
constexpr uint64_t kFirstScanDepth = 67'108'864;
constexpr size_t kCacheLimit = 40;

// A match marks a line that may hold a prompt; the parser decides. The patterns fit compact JSON,
// without a space after the colon.
constexpr std::array<std::string_view, 3> kUserPatterns = {
    R"("type":"UserMessage")", R"("type":"user_message")", R"("type":"user")"};
constexpr std::string_view kToolResult = R"("tool_result")";

std::atomic<uint64_t> bytesRead{0};

// Result of one search: the newest user item found before offset `before`. An empty item is a
// result too and saves searching those bytes again.
struct EarlierUser {
  uint64_t before = 0;
  std::optional<AgentTranscriptItem> item;
};

std::mutex& earlierUserLock() {
  static std::mutex lock;
  return lock;
}

std::map<std::string, EarlierUser>& earlierUserCache() {
  static std::map<std::string, EarlierUser> cache;
  return cache;
}

// Up to `length` bytes at `offset`; fewer at the end of the file, none on
// an error.
std::string readAt(int fd, uint64_t offset, uint64_t length) {
  std::string out(length, '\0');
  size_t have = 0;
  while (have < length) {
    const ssize_t got = ::pread(fd, out.data() + have, length - have, static_cast<off_t>(offset + have));
    // pread may be interrupted or return less than asked, hence the loop. An error drops what was
    // already read, while the end of the file keeps it.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return {};
    if (got == 0) break;
    have += static_cast<size_t>(got);
  }
  out.resize(have);
  bytesRead.fetch_add(have, std::memory_order_relaxed);
  return out;
}

// Appends bytes after `end` up to the first line feed (or the end of the
// file), at most kCompletionLimit of them: a longer line is no prompt worth
// reading, and a file of one endless line (a decoded file of zeros) would
// otherwise be read again to its end for every window before it.
void completeLastLine(int fd, uint64_t end, std::string& buffer) {
  for (uint64_t at = end; at - end < kCompletionLimit; at += kCompletion) {
    const std::string chunk = readAt(fd, at, kCompletion);
    const size_t feed = chunk.find('\n');
    // Without a line feed `feed` is npos, which appends the whole chunk. A chunk shorter than
    // asked for means the file has ended.
    buffer.append(chunk, 0, feed);
    if (feed != std::string::npos || chunk.size() < kCompletion) return;
  }
}

// The latest occurrence of a user pattern wholly before `limit`.
size_t lastUserPattern(std::string_view buffer, size_t limit) {
  size_t latest = std::string_view::npos;
  const std::string_view searched = buffer.substr(0, limit);
  for (std::string_view pattern : kUserPatterns) {
    const size_t at = searched.rfind(pattern);
    if (at != std::string_view::npos && (latest == std::string_view::npos || at > latest)) latest = at;
  }
  return latest;
}

std::optional<AgentTranscriptItem> lastUser(const std::vector<AgentTranscriptItem>& items) {
  for (auto it = items.rbegin(); it != items.rend(); ++it)
    if (it->role == Role::user) return *it;
  return std::nullopt;
}

// The candidate search of one scan window. `whole` is false when the
// buffer's first line may have begun in an earlier window.
std::optional<AgentTranscriptItem> userInWindow(std::string_view buffer, size_t limit, bool whole) {
  // Goes from the newest candidate to the oldest. `limit` keeps markers in the completed tail out
  // of the search. After a miss it moves to the start of that line, skipping the line's other
  // markers; at 0 nothing is left to match and the loop ends.
  for (;;) {
    const size_t at = lastUserPattern(buffer, limit);
    if (at == std::string_view::npos) return std::nullopt;
    const size_t previousFeed = buffer.rfind('\n', at);
    const size_t start = previousFeed == std::string_view::npos ? 0 : previousFeed + 1;
    const size_t feed = buffer.find('\n', at);
    const std::string_view line = buffer.substr(start, feed == std::string_view::npos ? feed : feed - start);
    // This line may lack its beginning and would not parse. The caller's next window reaches
    // further back and takes it up again.
    if (start == 0 && !whole) return std::nullopt;
    // Tool results also arrive in records of type "user"; the byte search rules them out without
    // the cost of parsing.
    if (line.find(kToolResult) == std::string_view::npos)
      if (auto item = lastUser(agentTranscriptItems(line, nullptr, false))) return item;
    limit = start;
  }
}

std::optional<std::vector<AgentTranscriptItem>> geminiItems(int fd, uint64_t size) {
  const auto document = parseJson(readAt(fd, 0, size));
  if (!document || !document->is_object()) return std::nullopt;
  const nlohmann::json* messages = jsonMember(*document, "messages");
  // An object without a message list counts as an empty chat, not as a failure, so the file isn't
  // read again as JSON Lines.
  const nlohmann::json empty = nlohmann::json::array();
  return agentTranscriptItems({}, messages && messages->is_array() ? messages : &empty, false);
}

void keepLast(std::vector<AgentTranscriptItem>& items, int limit) {
  const size_t keep = static_cast<size_t>(std::max(limit, 0));
  if (items.size() > keep) items.erase(items.begin(), items.end() - static_cast<std::ptrdiff_t>(keep));
}

}  // namespace

uint64_t agentTranscriptBytesRead() { return bytesRead.load(std::memory_order_relaxed); }

std::optional<AgentTranscriptItem> agentLastUserItem(int fd, uint64_t from, uint64_t to) {
  if (from >= to) return std::nullopt;
  for (uint64_t end = to;;) {
    // The size check comes first because `end - kWindow` would wrap around below 4 MiB. From 0 to
    // 10 MiB, the first window covers 6 to 10 MiB.
    const uint64_t windowStart = end > kWindow && from < end - kWindow ? end - kWindow : from;
    const std::string window = readAt(fd, windowStart, end - windowStart);
    std::string buffer = window;
    completeLastLine(fd, windowStart + window.size(), buffer);
    if (auto item = userInWindow(buffer, window.size(), from >= windowStart)) return item;
    if (from >= windowStart) return std::nullopt;
    const size_t feed = window.find('\n');
    // The next window ends at the first line feed of this one, which brings back the line cut by
    // the window's start. With that feed at 6 MiB + 100, the next window runs from 2 MiB + 100 to
    // 6 MiB + 100. `end` shrinks on each round, so the loop ends.
    const uint64_t nextEnd = windowStart + (feed == std::string::npos ? 0 : feed);
    if (from >= nextEnd) return std::nullopt;
    end = nextEnd;
  }
}

std::optional<AgentTranscriptItem> agentEarlierUserItem(int fd, const std::string& path, uint64_t before) {
  std::optional<EarlierUser> cached;
  {
    // The lock covers the lookup and later the store, not the scan, so a slow file doesn't hold up
    // others. Two threads may scan the same path at once; the later store stays.
    std::lock_guard guard(earlierUserLock());
    if (auto it = earlierUserCache().find(path); it != earlierUserCache().end()) cached = it->second;
  }
  std::optional<AgentTranscriptItem> item;
  if (!cached || cached->before > before) {
    item = agentLastUserItem(fd, before > kFirstScanDepth ? before - kFirstScanDepth : 0, before);
  } else {
    // Bytes before `cached->before` were covered by the last search. A hit in the newer part
    // outranks the cached item, which serves as the fallback.
    item = agentLastUserItem(fd, cached->before, before);
    if (!item) item = cached->item;
  }
  std::lock_guard guard(earlierUserLock());
  auto& cache = earlierUserCache();
  // With more than 40 paths stored, all are dropped at once; the price is a new deep scan for a
  // path asked for again.
  if (cache.size() > kCacheLimit) cache.clear();
  cache[path] = {before, item};
  return item;
}

std::vector<AgentTranscriptItem> agentTranscriptItems(const std::string& path, int limit,
                                                      bool includeDesktopThinking) {
  const UniqueFd fd = agentOpenTranscript(path);
  if (!fd) return {};
  const off_t end = ::lseek(fd.get(), 0, SEEK_END);
  const uint64_t size = end > 0 ? static_cast<uint64_t>(end) : 0;
  // A larger document, or one that doesn't parse as an object, falls through to the line reader
  // below.
  if (path.ends_with(".json") && size <= kGeminiLimit)
    if (auto items = geminiItems(fd.get(), size)) {
      keepLast(*items, limit);
      return std::move(*items);
    }
  // The window can begin inside a line; the parser skips that fragment as malformed.
  const uint64_t windowStart = size > kWindow ? size - kWindow : 0;
  std::vector<AgentTranscriptItem> items =
      agentTranscriptItems(readAt(fd.get(), windowStart, size - windowStart), nullptr, includeDesktopThinking);
  // A user message the limit dropped from the window is newer than any found
  // by scanning back, so it goes first when the kept items hold none.
  std::optional<AgentTranscriptItem> dropped;
  if (const size_t keep = static_cast<size_t>(std::max(limit, 0)); items.size() > keep)
    dropped = lastUser({items.begin(), items.end() - static_cast<std::ptrdiff_t>(keep)});
  keepLast(items, limit);
  if (size > kWindow && !lastUser(items)) {
    auto earlier = dropped ? dropped : agentEarlierUserItem(fd.get(), path, windowStart);
    if (earlier) items.insert(items.begin(), std::move(*earlier));
  }
  // Trimming removes the lowest ids, and an item found by the scan carries an id from its own
  // small parse, so ids are set to positions again.
  for (size_t i = 0; i < items.size(); ++i) items[i].id = static_cast<int>(i);
  return items;
}

}  // namespace nimbar
