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
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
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

// How many descriptors this process holds open, counted in /proc/self/fd;
// at least `newest` + 1, every descriptor below the one accept just gave
// being open. Out of descriptors to count them with: as many as can be.
std::size_t openDescriptors(int newest) {
  const auto known = static_cast<std::size_t>(newest) + 1;
  DIR* dir = ::opendir("/proc/self/fd");
  if (!dir) return errno == EMFILE || errno == ENFILE ? SIZE_MAX : known;
  std::size_t open = 0;  // not the one that lists them
  while (const dirent* entry = ::readdir(dir))
    if (entry->d_name[0] != '.' && std::atoi(entry->d_name) != ::dirfd(dir)) ++open;
  ::closedir(dir);
  return std::max(open, known);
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

bool wholeAnsweredHere(const AgentEnvelopeRead& envelope) {
  const auto* parsed = std::get_if<nlohmann::json>(&envelope);
  if (!parsed) return false;  // only events are kept as bytes
  const auto mode = parsed->find("mode");
  return mode != parsed->end() && mode->is_string() && answeredHere(mode->get_ref<const std::string&>());
}

// The modes the hub answers or routes itself need the parsed envelope on
// its queue; any other envelope is only passed on as an event, so it goes
// to the main thread as its bytes and is parsed there.
bool passedOnUnparsed(std::string_view mode) { return !answeredHere(mode) && mode != "statusline"; }

}  // namespace

struct AgentHub::Reader {
  UniqueFd connection;
  AgentEnvelopeBuffer buffer;
  std::uint64_t age = 0;    // accept order
  std::size_t counted = 0;  // of its bytes, in heldBytes_
  std::unique_ptr<QSocketNotifier> notifier;
  std::unique_ptr<QTimer> silence;
  // An event held back while the main thread is behind, when it came whole.
  std::optional<AgentEnvelopeRead> whole;
  // Its bytes, read or whole.
  std::size_t bytes() const { return whole ? buffer.received() : buffer.size(); }
};

std::shared_ptr<AgentHub> AgentHub::create(std::filesystem::path home, std::shared_ptr<SerialQueue> queue) {
  if (!queue) queue = agentSharedQueue("zarn.nimbar.agents");
  return std::shared_ptr<AgentHub>(new AgentHub(std::move(home), std::move(queue)));
}

AgentHub::AgentHub(std::filesystem::path home, std::shared_ptr<SerialQueue> queue)
    : home_(std::move(home)), queue_(std::move(queue)) {}

// The one wait on the queue, when the hub goes: the notifiers and timers
// there refer to it. A hub that goes while listening stops as stop() would.
AgentHub::~AgentHub() {
  queue_->sync([this] {
    retire(gather_);
    stopListening(true);
    // Connections still being read are closed without an answer.
    for (auto& [connection, reader] : readers_) {
      retire(reader->notifier);
      retire(reader->silence);
    }
    readers_.clear();
    readersByAge_.clear();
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
// socket's backlog would miss its hook's time limit.
void AgentHub::acceptAll() {
  ceiling_ = descriptorCeiling(1);
  while (fd_) {
    UniqueFd connection(::accept4(fd_.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
    if (connection) {
      const bool roomLeft = keepsDescriptorFree(connection);
      beginReading(std::move(connection));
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

// A connection on a descriptor at or above the ceiling takes the place of
// the oldest connection still being read, moved down onto the descriptor it
// let go. False when there is none to close: accepting must wait. An event
// held back for the main thread is never closed for it.
bool AgentHub::keepsDescriptorFree(UniqueFd& connection) {
  if (connection.get() < ceiling_) return true;
  if (readersByAge_.empty()) return false;
  if (!descriptorsReported_)
    logLine(logHub(), "agent socket: near the descriptor limit; the oldest unfinished connections are closed");
  descriptorsReported_ = true;
  dropReader(readersByAge_.begin()->second);
  UniqueFd lower(::fcntl(connection.get(), F_DUPFD_CLOEXEC, 0));
  if (lower && lower.get() < connection.get()) connection = std::move(lower);
  return true;
}

void AgentHub::beginReading(UniqueFd owned) {
  // Most senders have written the whole envelope by the time it is
  // accepted: read it at once, and watch the connection only when not.
  AgentEnvelopeBuffer buffer(passedOnUnparsed);
  const int connection = owned.get();
  auto read = readPieces(connection, buffer);
  if (read.done && !heldBack(connection, read.value)) {
    finishReading(std::move(owned), std::move(read.value), buffer.received());
    return;
  }
  auto kept = std::make_unique<Reader>();
  kept->buffer = std::move(buffer);
  kept->connection = std::move(owned);
  kept->age = ++accepted_;
  auto& reader = *(readers_[connection] = std::move(kept));
  if (read.done) reader.whole = std::move(read.value);
  if (read.done || read.heldBack)
    park(reader);
  else
    watch(reader);
  recount(reader);
  boundHeldBytes();
}

// Reads the connection as its bytes come, within the silence limit. Its
// notifier and timer are made only here: an event held back whole (most
// are, in a flood) never needs them.
void AgentHub::watch(Reader& reader) {
  const int connection = reader.connection.get();
  readersByAge_[reader.age] = connection;
  if (!reader.notifier) {
    reader.notifier = std::make_unique<QSocketNotifier>(connection, QSocketNotifier::Read);
    QObject::connect(reader.notifier.get(), &QSocketNotifier::activated, reader.notifier.get(),
                     [this, connection] {
                       readAvailable(connection);
                       endPass();
                     });
    reader.silence = std::make_unique<QTimer>();
    reader.silence->setSingleShot(true);
    reader.silence->setInterval(kSilenceMs);
    QObject::connect(reader.silence.get(), &QTimer::timeout, reader.silence.get(), [this, connection] {
      auto it = readers_.find(connection);
      if (it != readers_.end()) endReading(connection, it->second->buffer.finish());
      endPass();
    });
  }
  reader.notifier->setEnabled(true);
  reader.silence->start();
}

// An event read (or whole) while the main thread is behind waits with its
// connection open and unread, which holds its sender back: it goes on once
// the main thread has caught up. A connection on a descriptor past the
// ceiling is read on all the same, to leave its descriptor soon.
bool AgentHub::holdsBack(int connection) const { return pausedForMain_ && connection < ceiling_; }

bool AgentHub::heldBack(int connection, const std::optional<AgentEnvelopeRead>& whole) const {
  return whole && !wholeAnsweredHere(*whole) && holdsBack(connection);
}

void AgentHub::park(Reader& reader) {
  if (reader.notifier) reader.notifier->setEnabled(false);
  if (reader.silence) reader.silence->stop();
  readersByAge_.erase(reader.age);
  parked_[reader.age] = reader.connection.get();
}

void AgentHub::recount(Reader& reader) {
  heldBytes_ += reader.bytes();
  heldBytes_ -= reader.counted;
  reader.counted = reader.bytes();
}

AgentHub::ReadResult AgentHub::readPieces(int connection, AgentEnvelopeBuffer& buffer) {
  char piece[kPiece];
  ReadResult result;
  const bool holdBack = holdsBack(connection);
  for (;;) {
    // Far enough to tell an event from a request the hub answers.
    if (holdBack) {
      const auto mode = buffer.leadingMode();
      if (mode && !answeredHere(*mode)) {
        result.heldBack = true;
        return result;
      }
    }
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
  auto result = readPieces(connection, reader.buffer);
  if (result.done && !heldBack(connection, result.value)) {
    endReading(connection, std::move(result.value));
    return;
  }
  if (result.done) reader.whole = std::move(result.value);
  if (result.done || result.heldBack)
    park(reader);
  else if (result.heard)
    reader.silence->start();  // the silence limit counts from the last bytes
  else
    return;
  recount(reader);
  boundHeldBytes();
}

// Over the bound, the connection holding the most bytes is refused (the
// newest of equals): a large sender gives way, never another's small
// envelope, such as a guard that comes in two pieces.
void AgentHub::boundHeldBytes() {
  while (heldBytes_ > kHeldBytesCap && !readers_.empty()) {
    const auto largest = std::max_element(readers_.begin(), readers_.end(), [](const auto& a, const auto& b) {
      return std::pair(a.second->counted, a.second->age) < std::pair(b.second->counted, b.second->age);
    });
    dropReader(largest->first);
  }
}

// Stops reading a connection; closes it unless its descriptor was taken.
void AgentHub::dropReader(int connection) {
  auto it = readers_.find(connection);
  if (it == readers_.end()) return;
  auto& reader = *it->second;
  retire(reader.notifier);
  retire(reader.silence);
  heldBytes_ -= reader.counted;
  releasedBytes_ += reader.counted;
  readersByAge_.erase(reader.age);
  parked_.erase(reader.age);
  readers_.erase(it);
}

void AgentHub::endReading(int connection, std::optional<AgentEnvelopeRead> envelope) {
  auto it = readers_.find(connection);
  if (it == readers_.end()) return;
  UniqueFd owned = std::move(it->second->connection);
  const std::size_t bytes = it->second->buffer.received();
  dropReader(connection);
  finishReading(std::move(owned), std::move(envelope), bytes);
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

void AgentHub::finishReading(UniqueFd connection, std::optional<AgentEnvelopeRead> envelope, std::size_t bytes) {
  // Nothing usable: the connection closes with no answer, nothing delivered.
  if (!envelope) return;
  if (auto* unparsed = std::get_if<std::string>(&*envelope)) {
    connection.reset();  // it needs no answer
    deliverBytes(std::move(*unparsed));
  } else {
    dispatch(std::move(connection), std::move(std::get<Envelope>(*envelope)), bytes);
  }
}

void AgentHub::dispatch(UniqueFd connection, Envelope envelope, std::size_t bytes) {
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
    hold(std::move(connection), *prepared, std::move(pids), bytes);
  } else if (kind == "guard") {
    const auto verdict = agentGuardReply(*prepared, dangerGuard());
    if (verdict) agentWriteAll(connection.get(), *verdict + "\n");
    connection.reset();  // the hook has its answer before the event goes out
    deliver(std::move(*prepared), bytes);
  } else if (kind == "gate") {
    auto source = prepared->find("source");
    if (source != prepared->end() && source->is_string() &&
        agentGateHookSources().count(source->get<std::string>()))
      deliver(*prepared, bytes);
    auto gated = agentGateEnvelope(*prepared, dangerGuard());
    if (!gated) {
      agentWriteAll(connection.get(), "{}\n");
      return;
    }
    std::vector<pid_t> pids;
    if (!remote)
      if (auto pid = pidValue(*prepared, "pid")) pids.push_back(*pid);
    hold(std::move(connection), *gated, std::move(pids), bytes);
  } else if (kind == "statusline") {
    connection.reset();
    handOver([weak = weak_from_this(), envelope = std::move(*prepared)] {
      auto self = weak.lock();
      if (self && self->onStatusLine) self->onStatusLine(envelope);
    }, bytes);
  } else {
    connection.reset();
    deliver(std::move(*prepared), bytes);
  }
}

void AgentHub::hold(UniqueFd connection, const Envelope& envelope, std::vector<pid_t> pids, std::size_t bytes) {
  if (!roomToHold(connection.get(), pids.size())) {
    // Answered with nothing, as when approvals in the panel are off: the
    // agent asks in its own terminal, and the request goes out as an event.
    logOnce(logHub(), "held-descriptors",
            "agent socket: near the descriptor limit; new permission requests are asked in the agent's terminal");
    connection.reset();
    deliver(envelope, bytes);
    return;
  }
  auto channel = AgentReplyChannel::onConnection(connection.release(), queue_, std::move(pids));
  urgentHandOver_ = true;
  handOver([weak = weak_from_this(), envelope, channel] {
    auto self = weak.lock();
    if (self && self->onRequest)
      self->onRequest(envelope, channel);
    else
      channel->reply(std::nullopt);
  }, bytes);
}

// A held request keeps its connection, a watch on its peer and one on each
// of its processes, for as long as the user takes: it is taken only while
// the process's descriptors, those counted, stay within two reserves of the
// limit, one left to the connections still being read and one to the rest
// of the program (the sessions' saver among them).
bool AgentHub::roomToHold(int connection, std::size_t processes) const {
  const auto ceiling = static_cast<std::size_t>(descriptorCeiling(2));
  const std::size_t open = openDescriptors(connection);
  return open < ceiling && ceiling - open >= 1 + processes;
}

void AgentHub::deliver(Envelope envelope, std::size_t bytes) {
  handOver([weak = weak_from_this(), envelope = std::move(envelope)]() mutable {
    auto self = weak.lock();
    if (self && self->onEvent) self->onEvent(std::move(envelope));
  }, bytes);
}

// Parsed and prepared on the main thread: bytes that are no object, a
// duplicate firing or a refused session id deliver nothing, as on the queue.
void AgentHub::deliverBytes(std::string bytes) {
  const std::size_t size = bytes.size();
  handOver([weak = weak_from_this(), bytes = std::move(bytes)] {
    auto self = weak.lock();
    if (!self || !self->onEvent) return;
    auto envelope = agentEnvelopeObject(bytes);
    if (!envelope) return;
    auto prepared = agentPreparedEnvelope(std::move(*envelope));
    if (prepared) self->onEvent(std::move(*prepared));
  }, size);
}

void AgentHub::handOver(std::function<void()> work, std::size_t bytes) {
  handOvers_.push_back(std::move(work));
  handOverBytes_ += bytes;
  if (handOverBytes_ >= kHandOverBytes) flushHandOvers();
}

void AgentHub::flushHandOvers() {
  if (handOvers_.empty()) return;
  const std::size_t count = handOvers_.size();
  const std::size_t bytes = handOverBytes_;
  mainWaiting_ += count;
  mainWaitingBytes_ += bytes;
  onMain([weak = weak_from_this(), batch = std::move(handOvers_), count, bytes] {
    for (const auto& work : batch) work();
    if (auto self = weak.lock()) self->mainTook(count, bytes);
  });
  handOvers_.clear();
  handOverBytes_ = 0;
  urgentHandOver_ = false;
  if (gather_) gather_->stop();
  if (pausedForMain_ || !mainBehind(1)) return;
  pausedForMain_ = true;
  // The main thread may have caught up before it could see the pause.
  if (!mainBehind(2)) {
    pausedForMain_ = false;
    return;
  }
  ++mainPauses_;
  logOnce(logHub(), "main-behind", "agent socket: the main thread is behind; senders of events wait until it catches up");
}

// Whether more than 1/part of the main thread's backlog waits there.
bool AgentHub::mainBehind(std::size_t part) const {
  return mainWaiting_ >= kMainBacklog / part || mainWaitingBytes_ >= kMainBacklogBytes / part;
}

// Events go on once the main thread has taken half of what waited.
void AgentHub::mainTook(std::size_t envelopes, std::size_t bytes) {
  mainWaiting_ -= envelopes;
  mainWaitingBytes_ -= bytes;
  if (!pausedForMain_ || mainBehind(2)) return;
  if (resumeAsked_.exchange(true)) return;
  queue_->async([weak = weak_from_this()] {
    if (auto self = weak.lock()) self->resumeReading();
  });
}

// The events held back go on oldest first, until the main thread falls
// behind again.
void AgentHub::resumeReading() {
  resumeAsked_ = false;
  if (!pausedForMain_) return;
  pausedForMain_ = false;
  while (!pausedForMain_ && !parked_.empty()) {
    const int connection = parked_.begin()->second;
    parked_.erase(parked_.begin());
    auto& reader = *readers_.at(connection);
    if (reader.whole) {
      endReading(connection, std::move(reader.whole));
    } else {
      watch(reader);
      readAvailable(connection);
    }
    if (handOvers_.size() >= kHandOverBatch) flushHandOvers();
  }
  endPass();
}

}  // namespace nimbar
