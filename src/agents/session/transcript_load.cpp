/*
 * Reads transcripts and counts their tokens on background workers, then delivers the results on
 * the main thread. AgentTranscriptLoader runs items and tokens as separate jobs, and each checks
 * its generation on arrival so that an overtaken read is dropped. Token counts build on state kept
 * per path, so repeated reads of a growing file stay cheap. The poll timer is shared and runs
 * according to a count of listeners.
 */
#include "agents/session/transcript_load.h"

#include "agents/sources/transcript_read.h"
#include "core/background.h"
#include "core/main_queue.h"
#include "core/fd/unique_fd.h"
#include "core/fd/regular_file.h"

#include <QPointer>
#include <QTimer>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace nimbar {

namespace {

constexpr size_t cacheLimit = 40;
constexpr int pollMs = 800;

// What has been counted of one file.
struct CountedFile {
  std::mutex lock;  // held while the file is counted
  uint64_t device = 0;
  uint64_t inode = 0;
  uint64_t offset = 0;  // counted up to here (a line start)
  AgentTokenUsage unnamed;
  std::unordered_map<std::string, AgentTokenUsage> byId;
};

std::shared_ptr<CountedFile> countedFile(const std::string& path) {
  static std::mutex lock;
  static std::unordered_map<std::string, std::shared_ptr<CountedFile>> files;
  // This lock covers only the map. The returned pointer lets a file be counted under its own lock,
  // so a long count does not hold up other paths.
  std::lock_guard guard(lock);
  auto& file = files[path];
  if (!file) file = std::make_shared<CountedFile>();
  return file;
}

void countLine(CountedFile& file, std::string_view line) {
  AgentLineUsage usage;
  if (line.empty() || !agentReadLineUsage(line, usage)) return;
  // A repeated id replaces its earlier counters, while lines without an id add up.
  if (usage.hasId)
    file.byId[usage.id] = usage.counters;
  else
    file.unnamed += usage.counters;
}

// Counts the complete lines from the file's offset up to `size`; returns the
// trailing line without its newline (counted by the caller, not kept).
std::string countAppended(CountedFile& file, int fd, uint64_t size) {
  std::string carry;
  std::string buffer(1 << 20, '\0');
  uint64_t at = file.offset;
  while (at < size) {
    // Never reads past the size taken at opening; bytes appended meanwhile wait for the next call.
    const size_t want = static_cast<size_t>(std::min<uint64_t>(buffer.size(), size - at));
    const ssize_t n = ::pread(fd, buffer.data(), want, static_cast<off_t>(at));
    if (n < 0 && errno == EINTR) continue;
    // On an error or early end the offset still covers just the counted lines, so the next call
    // resumes there.
    if (n <= 0) break;
    at += static_cast<uint64_t>(n);
    carry.append(buffer.data(), static_cast<size_t>(n));
    size_t start = 0;
    for (size_t end; (end = carry.find('\n', start)) != std::string::npos; start = end + 1)
      countLine(file, std::string_view(carry).substr(start, end - start));
    // Moves past the counted lines only. Reading "ab\ncd" from offset 0 leaves the offset at 3;
    // "cd" is returned and will be read again next time.
    file.offset += start;
    carry.erase(0, start);
  }
  return carry;
}

AgentTokenUsage totalWith(const CountedFile& file, std::string_view tail) {
  // The unfinished last line is added to the sum but not stored, because the next call reads it
  // again and would count it twice.
  AgentLineUsage last;
  const bool hasLast = !tail.empty() && agentReadLineUsage(tail, last);
  AgentTokenUsage sum = file.unnamed;
  if (hasLast && !last.hasId) sum += last.counters;
  // The tail's counters take the place of those stored under its id: stored 10 and tail 15 give
  // 15, not 25.
  for (const auto& [id, counters] : file.byId)
    if (!(hasLast && last.hasId && id == last.id)) sum += counters;
  if (hasLast && last.hasId) sum += last.counters;
  return sum;
}

}  // namespace

std::map<std::string, std::vector<AgentTranscriptItem>>& agentTranscriptCache() {
  static std::map<std::string, std::vector<AgentTranscriptItem>> cache;
  return cache;
}

void agentStoreTranscript(const std::string& sessionID, std::vector<AgentTranscriptItem> items) {
  auto& cache = agentTranscriptCache();
  // Testing before the store lets the map reach 41 entries through this function.
  if (cache.size() > cacheLimit) cache.clear();
  cache[sessionID] = std::move(items);
}

void agentForgetTranscript(const std::string& sessionID) { agentTranscriptCache().erase(sessionID); }

AgentTokenUsage agentTranscriptUsageSince(const std::string& path) {
  // Compressed data has no plain lines to resume at, so it is counted whole each time.
  if (path.ends_with(".zst")) return agentTranscriptUsage(path);
  const auto opened = openRegularFile(path);
  if (!opened) return {};
  auto file = countedFile(path);
  std::lock_guard guard(file->lock);
  const uint64_t size = opened->size;
  // Another device or inode means a replaced file, and a size below the offset a truncated one.
  // The old counts no longer apply to either.
  if (opened->device != file->device || opened->inode != file->inode || size < file->offset) {
    file->device = opened->device;
    file->inode = opened->inode;
    file->offset = 0;
    file->unnamed = {};
    file->byId.clear();
  }
  // totalWith takes the file by reference, so it sees what countAppended adds while the arguments
  // are evaluated.
  return totalWith(*file, countAppended(*file, opened->fd.get(), size));
}

AgentTranscriptPoll& AgentTranscriptPoll::shared() {
  // Never deleted, so no static destructor touches the timer after the application object is gone.
  static AgentTranscriptPoll* poll = new AgentTranscriptPoll;
  return *poll;
}

AgentTranscriptPoll::AgentTranscriptPoll() : timer_(new QTimer(this)) {
  timer_->setTimerType(Qt::PreciseTimer);
  timer_->setInterval(pollMs);
  connect(timer_, &QTimer::timeout, this, &AgentTranscriptPoll::tick);
}

void AgentTranscriptPoll::listen() {
  if (listeners_++ == 0) timer_->start();
}

void AgentTranscriptPoll::leave() {
  // A surplus leave is ignored, which keeps the count from going below zero.
  if (listeners_ > 0 && --listeners_ == 0) timer_->stop();
}

bool AgentTranscriptPoll::running() const { return timer_->isActive(); }

AgentTranscriptLoader::AgentTranscriptLoader(QObject* parent) : QObject(parent) {
  readItems = [](const std::string& path, bool desktopThinking) {
    return agentTranscriptItems(path, 120, desktopThinking);
  };
  readTokens = agentTranscriptUsageSince;
}

uint64_t AgentTranscriptLoader::start(const std::string& path, bool desktopThinking, bool countTokens) {
  const uint64_t generation = ++generation_;
  QPointer<AgentTranscriptLoader> self(this);
  // Evaluated on the main thread; `self` turns null once the loader is destroyed, so that is
  // tested before the generation.
  auto current = [self, generation] { return self && self->generation_ == generation; };
  // The reader is copied into the job, so changing readItems later does not affect a running read.
  background::run([=, read = readItems] {
    auto items = read(path, desktopThinking);
    onMain([=, items = std::move(items)]() mutable {
      if (current() && self->itemsRead) self->itemsRead(std::move(items));
    });
  });
  if (!countTokens) {
    // Called directly, before start returns, unlike a real count.
    if (tokensRead) tokensRead(std::nullopt);
    return generation;
  }
  background::run([=, count = readTokens] {
    const AgentTokenUsage usage = count(path);
    onMain([=] {
      if (current() && self->tokensRead) self->tokensRead(usage);
    });
  });
  return generation;
}

}  // namespace nimbar
