#include "agents/hub/agent_hub.h"

#include "agents/hub/envelope.h"
#include "agents/hub/envelope_buffer.h"
#include "agents/hub/reply_channel.h"
#include "agents/requests/agent_sources.h"
#include "agents/requests/guard_reply.h"
#include "core/accept_wait.h"
#include "core/files.h"
#include "core/json/json_read.h"
#include "core/log.h"
#include "core/main_queue.h"
#include "core/paths.h"
#include "core/serial_queue.h"
#include "core/fd/unique_fd.h"
#include "core/unix_socket.h"

#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <tuple>
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace nimbar {

namespace {

// Hooks of many agents may connect at the same moment (a burst of 1,000 is
// no rarity with parallel sub-agents), and a hook that finds the queue full
// gets EAGAIN and may lose its event: the queue is as long as the system
// allows (net.core.somaxconn caps it).
constexpr int kBacklog = SOMAXCONN;
constexpr int kSilenceMs = 1000;
constexpr std::size_t kPiece = 16384;
// Freed buffers past this are handed back to the system at the end of a pass.
constexpr std::size_t kGiveBackBytes = 16 * 1024 * 1024;
// Once the last connection being read is gone, past this already: enough to
// leave ordinary events, a few KiB each, out of it.
constexpr std::size_t kGiveBackWhenIdleBytes = 1024 * 1024;

// The number of descriptors below the process's limit that `reserves`
// reserves leave: a reserve is what the hub leaves to the rest of the
// program (a thread's event loop, a timer, a file to read or write), an
// eighth of the limit but at least 32 and at most 256.
int descriptorCeiling(rlim_t reserves) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return INT_MAX;
  const rlim_t kept = reserves * std::clamp<rlim_t>(limit.rlim_cur / 8, 32, 256);
  if (limit.rlim_cur <= kept) return 0;
  return static_cast<int>(std::min<rlim_t>(limit.rlim_cur - kept, INT_MAX));
}

// How many descriptors this process holds open, counted in /proc/self/fd.
// Out of descriptors to count them with: as many as can be.
std::size_t countOpenDescriptors() {
  DIR* dir = ::opendir("/proc/self/fd");
  if (!dir) return errno == EMFILE || errno == ENFILE ? SIZE_MAX : 0;
  std::size_t open = 0;  // not the one that lists them
  while (const dirent* entry = ::readdir(dir))
    if (entry->d_name[0] != '.' && std::atoi(entry->d_name) != ::dirfd(dir)) ++open;
  ::closedir(dir);
  return open;
}


// A notifier or timer may be the sender of the signal being handled: switch
// it off now and delete it once control is back in the event loop.
void retire(std::unique_ptr<QSocketNotifier>& notifier) {
  if (!notifier) return;
  notifier->setEnabled(false);
  notifier.release()->deleteLater();
}

void retire(std::unique_ptr<QTimer>& timer) {
  if (!timer) return;
  timer->stop();
  timer.release()->deleteLater();
}

std::optional<std::uint64_t> inodeAt(const std::filesystem::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(st.st_ino);
}

// A process id: a whole JSON number (123.7 is none, as for every other
// integer of an envelope) that fits a pid_t.
std::optional<pid_t> pidValue(const nlohmann::json& envelope, const char* key) {
  auto it = envelope.find(key);
  if (it == envelope.end()) return std::nullopt;
  const auto value = jsonInteger(*it);
  if (!value || *value < INT32_MIN || *value > INT32_MAX) return std::nullopt;
  return static_cast<pid_t>(*value);
}

bool fromRemoteHost(const nlohmann::json& envelope) {
  auto it = envelope.find("host");
  return it != envelope.end() && it->is_string() && !it->get_ref<const std::string&>().empty();
}

// The process named by the pid file, when it holds a positive 32-bit number.
std::optional<pid_t> pidFileOwner(const std::filesystem::path& path) {
  // A pid file is a few bytes; anything else (a FIFO would block) is no owner.
  auto file = readStoredFile(path, 64);
  if (file.state != StoredFile::State::read) return std::nullopt;
  const auto text = &file.text;
  const char* space = " \t\n\r\v\f";
  auto first = text->find_first_not_of(space);
  if (first == std::string::npos) return std::nullopt;
  std::string_view digits(*text);
  digits = digits.substr(first, text->find_last_not_of(space) - first + 1);
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  std::int32_t pid = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  // 0 and negative numbers name process groups, not a process.
  if (pid <= 0) return std::nullopt;
  return pid;
}

bool processLives(pid_t pid) { return ::kill(pid, 0) == 0 || errno == EPERM; }

// The modes whose senders wait for the hub's answer, never for the main
// thread.
bool answeredHere(std::string_view mode) { return mode == "wait" || mode == "guard" || mode == "gate"; }

// The modes the hub answers or routes itself need the parsed envelope on
// its queue; any other envelope is only passed on as an event, so it goes
// to the main thread as its bytes and is parsed there.
bool passedOnUnparsed(std::string_view mode) { return !answeredHere(mode) && mode != "statusline"; }

}  // namespace

struct AgentHub::Reader {
  UniqueFd connection;
  AgentEnvelopeBuffer buffer;
  std::uint64_t age = 0;    // accept order
  std::size_t counted = 0;  // of its bytes, in unfinishedBytes_
  // A gate given its deny before its envelope was whole: what its sender
  // still writes is read and let go.
  bool denied = false;
  std::size_t drained = 0;
  // Once its first bytes have named a mode: whether the hub answers it.
  std::optional<bool> answered;
  std::unique_ptr<QSocketNotifier> notifier;
  std::unique_ptr<QTimer> silence;

  // Whether its first bytes name a guard, gate or held request.
  bool answeredHere() {
    if (!answered)
      if (const auto mode = buffer.leadingMode()) answered = nimbar::answeredHere(*mode);
    return answered.value_or(false);
  }
};


std::shared_ptr<AgentHub> AgentHub::create(std::filesystem::path home, std::shared_ptr<SerialQueue> queue) {
  return create(std::move(home), std::move(queue),
                {kMainBacklog, kMainBacklogBytes, kHeldBackBytesCap, kHeldBackKeptBytesCap});
}

std::shared_ptr<AgentHub> AgentHub::create(std::filesystem::path home, std::shared_ptr<SerialQueue> queue,
                                           Limits limits) {
  if (!queue) queue = agentSharedQueue("zarn.nimbar.agents");
  return std::shared_ptr<AgentHub>(new AgentHub(std::move(home), std::move(queue), limits));
}

std::int64_t AgentHub::nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

AgentHub::AgentHub(std::filesystem::path home, std::shared_ptr<SerialQueue> queue, Limits limits)
    : home_(std::move(home)),
      queue_(std::move(queue)),
      limits_(limits),
      requestDescriptors_(std::make_shared<std::atomic<std::size_t>>(0)) {}

// The hub waits for its queue as it goes, since the notifiers and timers
// there refer to it (its owner may wait on the queue too, for work still
// queued there). A hub that goes while listening stops as stop() would.
AgentHub::~AgentHub() {
  queue_->sync([this] {
    retire(gather_);
    retire(sweep_);
    stopListening(true);
    // Connections still being read are closed without an answer, and what
    // was held back for the main thread goes with the hub.
    for (auto& [connection, reader] : readers_) {
      retire(reader->notifier);
      retire(reader->silence);
    }
    readers_.clear();
    heldBack_.clear();
  });
}

std::filesystem::path AgentHub::socketPath() const { return agentSocketPath(home_); }
std::filesystem::path AgentHub::pidPath() const { return agentPidPath(home_); }

AgentHub::DescriptorWaits AgentHub::descriptorWaits() const { return {refused_.load(), waited_.load()}; }

bool AgentHub::dangerGuard() const {
  std::lock_guard guard(flagLock_);
  return guardOn_;
}

void AgentHub::setDangerGuard(bool on) {
  std::lock_guard guard(flagLock_);
  guardOn_ = on;
}

// What the main thread asks of the queue holds the hub until it has run.
void AgentHub::start(std::function<void(bool listening)> done) {
  queue_->async([self = shared_from_this(), done = std::move(done)] {
    self->startListening();
    if (done) onMain([done, on = self->listening()] { done(on); });
  });
}

void AgentHub::stop(std::function<void()> done) {
  queue_->async([self = shared_from_this(), done = std::move(done)] {
    self->stopListening(true);
    if (done) onMain(done);
  });
}

bool AgentHub::ownsSocket() const {
  const std::uint64_t bound = boundInode_;
  auto inode = inodeAt(socketPath());
  return bound != 0 && inode && *inode == bound;
}

void AgentHub::ensureListening(std::function<void(bool restarted)> done) {
  queue_->async([self = shared_from_this(), done = std::move(done)] {
    const bool restarted = self->takeSocketBack();
    if (done) onMain([done, restarted] { done(restarted); });
  });
}

bool AgentHub::takeSocketBack() {
  if (!fd_ || ownsSocket()) return false;
  auto owner = pidFileOwner(pidPath());
  if (owner && *owner != ::getpid() && processLives(*owner)) return false;
  stopListening(false);
  startListening();
  return true;
}

void AgentHub::startListening() {
  if (fd_) return;
  const std::string path = socketPath().string();
  if (!ensurePrivateFolder(hooksHome(home_), 0700))
    logOnce(logHub(), "folder:" + path, "cannot make " + hooksHome(home_).string() + " a private folder");
  ::unlink(path.c_str());
  auto address = unixSocketAddress(path);
  if (!address) {
    logOnce(logHub(), "path:" + path, "agent socket not served: the path " + path + " is longer than " +
                                          std::to_string(unixSocketPathLimit) + " bytes");
    return;
  }
  UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!listener) {
    logOnce(logHub(), std::string("socket:") + std::strerror(errno),
            std::string("agent socket not served: ") + std::strerror(errno));
    return;
  }
  if (::bind(listener.get(), reinterpret_cast<sockaddr*>(&*address), sizeof(*address)) != 0 ||
      ::listen(listener.get(), kBacklog) != 0) {
    const std::string reason = std::strerror(errno);
    logOnce(logHub(), "bind:" + path + ":" + reason, "agent socket not bound at " + path + ": " + reason);
    return;
  }
  ::chmod(path.c_str(), 0600);
  boundInode_ = inodeAt(socketPath()).value_or(0);
  if (!writeFileAtomically(pidPath(), std::to_string(::getpid())))
    logOnce(logHub(), "pid:" + pidPath().string(), "cannot write " + pidPath().string());
  fd_ = std::move(listener);
  listening_ = true;
  source_ = std::make_unique<QSocketNotifier>(fd_.get(), QSocketNotifier::Read);
  QObject::connect(source_.get(), &QSocketNotifier::activated, source_.get(), [this] {
    acceptAll();
    endPass();
  });
}

void AgentHub::stopListening(bool removeFiles) {
  retire(source_);
  flushHandOvers();
  if (fd_) {
    fd_.reset();
    if (removeFiles && ownsSocket()) {
      ::unlink(socketPath().c_str());
      ::unlink(pidPath().c_str());
    }
    listening_ = false;  // published once the files are gone
  }
  boundInode_ = 0;
}

// Accepts even while the main thread is behind: a guard waiting in the
// socket's backlog would miss its hook's time limit. After kAcceptsPerPass
// connections the pass ends and the listener, still readable, is served
// again on the loop's next turn, after what else is due there (a held
// request's sender that hung up, a connection's next bytes).
void AgentHub::acceptAll() {
  ceiling_ = descriptorCeiling(1);
  for (int taken = 0; fd_ && taken < kAcceptsPerPass;) {
    UniqueFd connection(::accept4(fd_.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
    if (connection) {
      ++taken;
      const bool roomLeft = keepsDescriptorFree(connection);
      beginReading(std::move(connection), ++accepted_);
      if (!roomLeft) {
        ++refused_;
        pauseAccepting();
        return;
      }
      // A long flood still reaches the main thread as it goes.
      if (handOvers_.size() >= kHandOverBatch) flushHandOvers();
      continue;
    }
    if (errno == EINTR || errno == ECONNABORTED) continue;
    if (acceptLacksDescriptor(errno)) {
      ++refused_;
      pauseAccepting();
    }
    return;  // none pending
  }
}

// Out of descriptors: the connection stays in the backlog and the socket
// stays readable, so listening at once again would spin. Wait a moment.
void AgentHub::pauseAccepting() {
  if (!source_) return;
  if (!descriptorsReported_) logLine(logHub(), "agent socket: out of file descriptors; new connections wait");
  descriptorsReported_ = true;
  waitBeforeAccepting(*source_, [this] {
    if (!source_) return;
    ++waited_;
    source_->setEnabled(true);
    acceptAll();
    endPass();
  });
}

// A connection on a descriptor at or above the ceiling takes the place of a
// held-back event's sender (oldest first; its event stays), else of a denied
// gate's sender whose rest is being let go, else of the oldest connection
// still being read, one whose first bytes name a guard, gate or request last
// (a gate among them gets its deny); it is moved down onto the descriptor
// let go. Another thread may open a file on that descriptor first: then the
// next one is let go. False when there is none to let go: the caller still
// reads the connection, past the ceiling, and waits before accepting again.
bool AgentHub::keepsDescriptorFree(UniqueFd& connection) {
  while (connection.get() >= ceiling_) {
    if (!letOneConnectionGo()) return false;
    UniqueFd lower(::fcntl(connection.get(), F_DUPFD_CLOEXEC, 0));
    if (lower && lower.get() < connection.get()) connection = std::move(lower);
  }
  return true;
}

bool AgentHub::letOneConnectionGo() {
  if (releaseHeldBackSender()) return true;
  const int connection = readerGivingWay(true);
  if (connection < 0) return false;
  if (!descriptorsReported_)
    logLine(logHub(), "agent socket: near the descriptor limit; the oldest unfinished connections are closed");
  descriptorsReported_ = true;
  auto& reader = *readers_.at(connection);
  if (!reader.denied) deniesUnfinishedGate(connection, reader.buffer, Limit::descriptorCeiling);
  dropReader(connection);
  return true;
}

void AgentHub::beginReading(UniqueFd owned, std::uint64_t age) {
  // Most senders have written the whole envelope by the time it is
  // accepted: read it at once, and watch the connection only when not.
  AgentEnvelopeBuffer buffer(passedOnUnparsed);
  const int connection = owned.get();
  auto read = readPieces(connection, buffer);
  const bool denied = read.done && !read.value && buffer.full() &&
                      deniesUnfinishedGate(connection, buffer, Limit::sizeCap);
  if (read.done && !denied) {
    finishReading(std::move(owned), std::move(read.value), buffer.received(), age);
    return;
  }
  auto kept = std::make_unique<Reader>();
  kept->buffer = std::move(buffer);
  kept->connection = std::move(owned);
  kept->age = age;
  auto& reader = *(readers_[connection] = std::move(kept));
  watch(reader);
  if (denied) {
    drain(reader);
    return;
  }
  recount(reader);
  boundUnfinishedBytes();
}

// Reads the connection as its bytes come, within the silence limit.
void AgentHub::watch(Reader& reader) {
  const int connection = reader.connection.get();
  reader.notifier = std::make_unique<QSocketNotifier>(connection, QSocketNotifier::Read);
  QObject::connect(reader.notifier.get(), &QSocketNotifier::activated, reader.notifier.get(), [this, connection] {
    readAvailable(connection);
    endPass();
  });
  reader.silence = std::make_unique<QTimer>();
  reader.silence->setSingleShot(true);
  reader.silence->setInterval(kSilenceMs);
  QObject::connect(reader.silence.get(), &QTimer::timeout, reader.silence.get(), [this, connection] {
    fellSilent(connection);
    endPass();
  });
  reader.silence->start();
}

// The silence limit has passed since the last bytes (or a denied gate's
// deny).
void AgentHub::fellSilent(int connection) {
  auto it = readers_.find(connection);
  if (it == readers_.end()) return;
  auto& reader = *it->second;
  if (reader.denied) {
    dropReader(connection);
    return;
  }
  auto envelope = reader.buffer.finish();
  if (!envelope && deniesUnfinishedGate(connection, reader.buffer, Limit::silence))
    drain(reader);
  else
    endReading(connection, std::move(envelope));
}

void AgentHub::recount(Reader& reader) {
  unfinishedBytes_ += reader.buffer.size();
  unfinishedBytes_ -= reader.counted;
  reader.counted = reader.buffer.size();
}

AgentHub::ReadResult AgentHub::readPieces(int connection, AgentEnvelopeBuffer& buffer) {
  char piece[kPiece];
  ReadResult result;
  for (;;) {
    std::size_t want = std::min(kPiece, AgentEnvelopeBuffer::kCap - buffer.size());
    ssize_t n = ::recv(connection, piece, want, 0);
    if (n > 0) {
      result.heard = true;
      if (auto envelope = buffer.append({piece, static_cast<std::size_t>(n)})) return {true, true, envelope};
      if (buffer.full() || buffer.refused()) return {true, true, buffer.finish()};
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return result;
    return {true, result.heard, buffer.finish()};  // end of stream or an error
  }
}

void AgentHub::readAvailable(int connection) {
  auto it = readers_.find(connection);
  if (it == readers_.end()) return;
  auto& reader = *it->second;
  if (reader.denied) {
    drainAvailable(reader);
    return;
  }
  auto result = readPieces(connection, reader.buffer);
  if (result.done) {
    if (!result.value && reader.buffer.full() && deniesUnfinishedGate(connection, reader.buffer, Limit::sizeCap))
      drain(reader);
    else
      endReading(connection, std::move(result.value));
    return;
  }
  if (!result.heard) return;
  reader.silence->start();  // the silence limit counts from the last bytes
  recount(reader);
  boundUnfinishedBytes();
}

// Over the bound, a connection gives way (see readerGivingWay); a gate
// among them gets its deny and its sender's rest is let go.
void AgentHub::boundUnfinishedBytes() {
  while (unfinishedBytes_ > kUnfinishedBytesCap) {
    const int connection = readerGivingWay(false);
    if (connection < 0) return;
    auto& reader = *readers_.at(connection);
    if (reader.answeredHere())
      logOnce(logHub(), "unfinished-answered",
              "agent socket: unfinished guards and requests alone fill the bound; the oldest gives way");
    if (deniesUnfinishedGate(connection, reader.buffer, Limit::unfinishedBytes))
      drain(reader);
    else
      dropReader(connection);
  }
}

// The connection being read that gives way; -1 when none can.
// For bytes: the one holding the most (the newest of equals) whose first
// bytes name no guard, gate or request, so that a large sender gives way,
// never another's small envelope; else the oldest of those that name one,
// since a sender that never finishes outlasts every one that does. A denied
// gate's sender holds none.
// For a descriptor: a denied gate's sender first, whose rest is only read to
// be let go; else the oldest whose first bytes name no guard, gate or
// request, else the oldest of all.
int AgentHub::readerGivingWay(bool forDescriptor) const {
  using Rank = std::tuple<int, std::int64_t, std::int64_t>;  // the least gives way
  const Reader* chosen = nullptr;
  Rank least;
  for (const auto& [connection, kept] : readers_) {
    Reader& reader = *kept;
    if (reader.denied && !forDescriptor) continue;
    const bool answered = reader.answeredHere();
    const auto age = static_cast<std::int64_t>(reader.age);
    const auto held = static_cast<std::int64_t>(reader.counted);
    const Rank rank = forDescriptor ? Rank(reader.denied ? 0 : answered ? 2 : 1, age, 0)
                      : answered    ? Rank(1, age, 0)
                                    : Rank(0, -held, -age);
    if (!chosen || rank < least) {
      chosen = &reader;
      least = rank;
    }
  }
  return chosen ? chosen->connection.get() : -1;
}

// A denied gate's sender may still be writing its envelope: what it writes
// is read and let go, within the silence limit and up to kCap bytes, until
// it is done, so that it reads its answer instead of meeting a closed
// connection. Its bytes so far are let go at once.
void AgentHub::drain(Reader& reader) {
  reader.denied = true;
  releasedBytes_ += reader.buffer.size();
  reader.buffer = AgentEnvelopeBuffer();
  recount(reader);
  reader.silence->start();
}

void AgentHub::drainAvailable(Reader& reader) {
  char piece[kPiece];
  const int connection = reader.connection.get();
  for (;;) {
    const ssize_t n = ::recv(connection, piece, sizeof piece, 0);
    if (n > 0 && (reader.drained += static_cast<std::size_t>(n)) < AgentEnvelopeBuffer::kCap) {
      reader.silence->start();
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    dropReader(connection);  // done, gone, or past the bound
    return;
  }
}

// Stops reading a connection; closes it unless its descriptor was taken.
void AgentHub::dropReader(int connection) {
  auto it = readers_.find(connection);
  if (it == readers_.end()) return;
  auto& reader = *it->second;
  retire(reader.notifier);
  retire(reader.silence);
  unfinishedBytes_ -= reader.counted;
  releasedBytes_ += reader.counted;
  readers_.erase(it);
}

void AgentHub::endReading(int connection, std::optional<AgentEnvelopeRead> envelope) {
  auto it = readers_.find(connection);
  if (it == readers_.end()) return;
  UniqueFd owned = std::move(it->second->connection);
  const std::size_t bytes = it->second->buffer.received();
  const std::uint64_t age = it->second->age;
  dropReader(connection);
  finishReading(std::move(owned), std::move(envelope), bytes, age);
}

// Large buffers let go stay with the allocator, which keeps what its thread
// arenas freed: give them back once enough went, and sooner once the last
// connection being read is gone.
void AgentHub::giveMemoryBack() {
  const std::size_t enough = readers_.empty() ? kGiveBackWhenIdleBytes : kGiveBackBytes;
  if (releasedBytes_ < enough) return;
  releasedBytes_ = 0;
#if defined(__GLIBC__)
  ::malloc_trim(0);
#endif
}

void AgentHub::endPass() {
  if (urgentHandOver_)
    flushHandOvers();
  else
    flushSoon();
  closeLeftSenders(false);
  giveMemoryBack();
}

void AgentHub::flushSoon() {
  if (handOvers_.empty()) return;
  if (!gather_) {
    gather_ = std::make_unique<QTimer>();
    gather_->setSingleShot(true);
    gather_->setInterval(kEventGatherMs);
    QObject::connect(gather_.get(), &QTimer::timeout, gather_.get(), [this] { flushHandOvers(); });
  }
  if (!gather_->isActive()) gather_->start();
}

void AgentHub::finishReading(UniqueFd connection, std::optional<AgentEnvelopeRead> envelope, std::size_t bytes,
                             std::uint64_t age) {
  // Nothing usable: the connection closes with no answer, nothing delivered.
  if (!envelope) return;
  if (auto* unparsed = std::get_if<std::string>(&*envelope)) {
    // It needs no answer: its sender is let go once it is handed over.
    deliverBytes(std::move(*unparsed), {age, true, std::move(connection), false});
  } else {
    dispatch(std::move(connection), std::move(std::get<Envelope>(*envelope)), bytes, age);
  }
}

void AgentHub::dispatch(UniqueFd connection, Envelope envelope, std::size_t bytes, std::uint64_t age) {
  auto prepared = agentPreparedEnvelope(std::move(envelope));
  if (!prepared) return;  // a duplicate firing: closed unanswered
  auto mode = prepared->find("mode");
  const std::string kind = mode != prepared->end() && mode->is_string() ? mode->get<std::string>() : "";
  const bool remote = fromRemoteHost(*prepared);

  if (kind == "wait") {
    std::vector<pid_t> pids;
    if (!remote) {
      for (const char* key : {"pid", "ppid"})
        if (auto pid = pidValue(*prepared, key)) pids.push_back(*pid);
    }
    hold(std::move(connection), std::move(*prepared), std::move(pids), bytes, age);
  } else if (kind == "guard") {
    const auto verdict = agentGuardReply(*prepared, dangerGuard());
    if (verdict) agentWriteAll(connection.get(), *verdict + "\n");
    connection.reset();  // the hook has its answer before the event goes out
    deliver(std::move(*prepared), bytes, {age, false, {}, false});
  } else if (kind == "gate") {
    auto source = prepared->find("source");
    if (source != prepared->end() && source->is_string() &&
        agentGateHookSources().count(source->get<std::string>()))
      deliver(*prepared, bytes, {age, false, {}, false});
    std::vector<pid_t> pids;
    if (!remote)
      if (auto pid = pidValue(*prepared, "pid")) pids.push_back(*pid);
    auto gated = agentGateEnvelope(std::move(*prepared), dangerGuard());
    if (!gated) {
      agentWriteAll(connection.get(), "{}\n");
      return;
    }
    hold(std::move(connection), std::move(*gated), std::move(pids), bytes, age);
  } else if (kind == "statusline") {
    handOver([weak = weak_from_this(), envelope = std::move(*prepared)] {
      auto self = weak.lock();
      if (self && self->onStatusLine) self->onStatusLine(envelope);
    }, bytes, {age, true, std::move(connection), false});
  } else {
    deliver(std::move(*prepared), bytes, {age, true, std::move(connection), false});
  }
}

void AgentHub::hold(UniqueFd connection, Envelope envelope, std::vector<pid_t> pids, std::size_t bytes,
                    std::uint64_t age) {
  const auto mode = envelope.find("mode");
  const bool gated = mode != envelope.end() && *mode == "gate";
  const bool descriptorsLeft = roomToHold(connection.get(), pids.size());
  if (!descriptorsLeft || !roomToHoldBack(bytes)) {
    // A permission request is answered with nothing, as when approvals in
    // the panel are off: the agent asks in its own terminal. A gated call
    // can only be allowed or denied, and is never let through unasked.
    const std::string why = descriptorsLeft
                                ? "requests, guards' and gates' events waiting for the main thread fill their bound"
                                : "near the descriptor limit";
    if (gated) {
      denyGate(connection.get(), agentEnvelopeSource(envelope), descriptorsLeft ? Limit::heldBack : Limit::reserve);
    } else {
      logOnce(logHub(), "held-refused:" + why,
              "agent socket: " + why + "; new permission requests are answered with nothing "
              "and asked in the agent's terminal");
    }
    connection.reset();
    if (!gated) deliver(std::move(envelope), bytes, {age, false, {}, false});
    return;
  }
  auto channel =
      AgentReplyChannel::onConnection(connection.release(), queue_, std::move(pids), requestDescriptors_);
  // One whose sender hung up while it waited its turn is told so as soon as
  // it has been taken. The envelope goes on as parsed, never copied.
  handOver([weak = weak_from_this(), envelope = std::move(envelope), channel]() mutable {
    auto self = weak.lock();
    if (self && self->onRequest) {
      self->onRequest(std::move(envelope), channel);
      channel->announceHangUp();
    } else
      channel->reply(std::nullopt);
  }, bytes, {age, false, {}, true});
}

// A held request keeps its connection, a watch on its peer and one on each
// of its processes, for as long as the user takes: it is taken only while
// the process's descriptors, those counted, stay within two reserves of the
// limit, one left to the connections still being read and one to the rest
// of the program (the sessions' saver among them). Every descriptor below
// `connection`, the newest, is open; near the ceiling the rest of the
// process is counted again more often.
bool AgentHub::roomToHold(int connection, std::size_t processes) {
  const auto ceiling = static_cast<std::size_t>(descriptorCeiling(2));
  const auto open = [&](bool fresh) { return std::max(openDescriptors(fresh), static_cast<std::size_t>(connection) + 1); };
  std::size_t estimate = open(false);
  if (estimate + kNearCeiling >= ceiling) estimate = open(true);
  return estimate < ceiling && ceiling - estimate >= 1 + processes;
}

// The descriptors open now: those the hub holds, counted as it goes (the
// listener, the connection in hand, those being read, held-back senders,
// held requests' channels), and the rest of the process as counted in
// /proc/self/fd at most once a second, or every 50 ms when `fresh`.
std::size_t AgentHub::openDescriptors(bool fresh) {
  const std::size_t own = 2 + readers_.size() + heldBackSenders_.size() + requestDescriptors_->load();
  const std::int64_t now = nowMs();
  if (othersCountedMs_ < 0 || now - othersCountedMs_ >= (fresh ? 50 : 1000)) {
    const std::size_t open = countOpenDescriptors();
    if (open == SIZE_MAX) return SIZE_MAX;
    othersOpen_ = open > own ? open - own : 0;
    othersCountedMs_ = now;
  }
  return othersOpen_ + own;
}

}  // namespace nimbar
