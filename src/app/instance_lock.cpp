/*
 * Lets one instance run per home folder, and passes a later launch's arguments to it. A file lock
 * decides which process is first; that process listens on a Unix socket, and a later launch
 * connects, sends its arguments as JSON, closes its sending side and waits for a short answer. The
 * listener runs on Qt's event loop without blocking: accept makes a peer, read gathers its bytes,
 * finish checks and answers them, and drop ends it. The lock must be held before listen is called,
 * since listen removes the socket file it finds.
 */
#include "app/instance_lock.h"

#include "app/nimbar_app.h"
#include "core/accept_wait.h"
#include "core/files.h"
#include "core/json/json_read.h"
#include "core/log.h"
#include "core/paths.h"
#include "core/unix_socket.h"

#include <QSocketNotifier>
#include <QTimer>

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>

namespace nimbar {

std::filesystem::path nimbarAppLockPath(const std::filesystem::path& home) {
  return hooksHome(home) / "app.lock";
}

std::filesystem::path nimbarReopenSocketPath(const std::filesystem::path& home) {
  return hooksHome(home) / "app.sock";
}

NimbarInstanceLock::~NimbarInstanceLock() = default;

NimbarInstanceLock::Outcome NimbarInstanceLock::acquire(const std::filesystem::path& file) {
  if (descriptor_) return Outcome::taken;
  if (!createPrivateFolders(file.parent_path())) return Outcome::unavailable;
  // Close-on-exec keeps programs started later from inheriting the descriptor, which would hold
  // the lock on after this process ended.
  UniqueFd fd(::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (!fd) return Outcome::unavailable;
  // The kernel releases the lock when the descriptor closes, also after a crash, so a leftover
  // file blocks nobody.
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return Outcome::heldElsewhere;
  descriptor_ = std::move(fd);
  return Outcome::taken;
}

namespace {

// A launch's arguments are a few flags: a message larger than this is not one.
constexpr size_t kLaunchMessageLimit = 64 * 1024;
constexpr int kPeerWaitMs = 1000;  // the launch waits at least this for the answer
constexpr auto kRetryEvery = std::chrono::milliseconds(50);
constexpr const char* kTaken = "ok\n";

bool sameUser(int fd) {
  ucred cred{};
  socklen_t size = sizeof(cred);
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &size) == 0 && size == sizeof(cred) &&
         cred.uid == ::getuid();
}

// Reads until the peer's end of input, `limit` bytes or `ms` without data.
std::optional<std::string> receiveAll(int fd, size_t limit, int ms) {
  std::string text;
  char buffer[4096];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    // The time limit applies to each wait, not to the whole message; it starts anew after every
    // read.
    if (::poll(&p, 1, ms) <= 0) return std::nullopt;
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) return text;
    text.append(buffer, static_cast<size_t>(n));
    if (text.size() > limit) return std::nullopt;
  }
}

bool sendAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// The arguments of a launch message: a JSON array of strings, each one a
// launch can carry; none for anything else.
std::optional<std::vector<std::string>> launchArguments(const std::string& text) {
  const auto parsed = parseJson(text);
  if (!parsed || !parsed->is_array()) return std::nullopt;
  std::vector<std::string> args;
  for (const auto& item : *parsed) {
    if (!item.is_string() || !nimbarReopenArgument(item.get_ref<const std::string&>())) return std::nullopt;
    args.push_back(item.get<std::string>());
  }
  return args;
}

}  // namespace

// Members are destroyed in reverse order, so the notifier goes before the descriptor it watches is
// closed.
struct NimbarReopenListener::Peer {
  UniqueFd fd;
  std::string text;
  std::unique_ptr<QSocketNotifier> notifier;
  std::unique_ptr<QTimer> deadline;
};

NimbarReopenListener::NimbarReopenListener(std::chrono::milliseconds peerTime) : peerTime_(peerTime) {}

NimbarReopenListener::~NimbarReopenListener() {
  peers_.clear();
  notifier_.reset();
  // Set only after listen succeeded, so a failed or unused listener does not remove a file another
  // one made.
  if (socket_) {
    socket_.reset();
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
  }
}

bool NimbarReopenListener::listen(const std::filesystem::path& path, Handler reopened) {
  const auto address = unixSocketAddress(path.string());
  if (!address || !createPrivateFolders(path.parent_path())) return false;
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd) return false;
  // Only the lock holder gets here: what lies at the path is an earlier
  // instance's socket.
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
  // The folder is the user's alone; the socket is made so too.
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)) != 0) return false;
  if (::chmod(path.c_str(), 0600) != 0 || ::listen(fd.get(), 8) != 0) {
    std::filesystem::remove(path, ignored);
    return false;
  }
  socket_ = std::move(fd);
  path_ = path;
  reopened_ = std::move(reopened);
  notifier_ = std::make_unique<QSocketNotifier>(socket_.get(), QSocketNotifier::Read);
  QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { accept(); });
  return true;
}

void NimbarReopenListener::accept() {
  for (;;) {
    UniqueFd fd(::accept4(socket_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
    if (!fd && acceptLacksDescriptor(errno)) {
      ++refused_;
      logOnce(logApp(), "reopen-descriptors", "out of file descriptors: launch hand-overs wait");
      // The waiting connection stays in the backlog. The callback turns the notifier on and calls
      // accept itself, while this call ends at the return below.
      waitBeforeAccepting(*notifier_, [this] {
        ++waited_;
        notifier_->setEnabled(true);
        accept();
      });
    }
    if (!fd) return;
    if (!sameUser(fd.get())) {
      logLine(logApp(), "refused a launch hand-over from another user");
      continue;
    }
    // New peers go to the back, so the front is the oldest.
    if (peers_.size() >= kPeersAtOnce) {
      logOnce(logApp(), "reopen-peers", "too many launch hand-overs at once: hung up the oldest");
      drop(peers_.front().get());
    }
    auto peer = std::make_unique<Peer>();
    Peer* raw = peer.get();
    raw->fd = std::move(fd);
    raw->notifier = std::make_unique<QSocketNotifier>(raw->fd.get(), QSocketNotifier::Read);
    QObject::connect(raw->notifier.get(), &QSocketNotifier::activated, [this, raw] { read(raw); });
    raw->deadline = std::make_unique<QTimer>();
    raw->deadline->setSingleShot(true);
    QObject::connect(raw->deadline.get(), &QTimer::timeout, [this, raw] {
      logOnce(logApp(), "reopen-slow", "a launch hand-over did not arrive in time: hung up");
      drop(raw);
    });
    // Started once and not restarted by later data, so a peer that sends a byte at a time still
    // has to finish within peerTime_.
    raw->deadline->start(peerTime_);
    peers_.push_back(std::move(peer));
    // The peer has to be in the list by now, as drop searches for it there; read may free it, so
    // raw is not used afterwards.
    read(raw);  // what arrived with the connection
  }
}

// Takes what the peer has sent so far, without waiting for more.
void NimbarReopenListener::read(Peer* peer) {
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::recv(peer->fd.get(), buffer, sizeof buffer, MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (n < 0) return drop(peer);
    // Zero bytes means the sender closed its sending side, which marks the end of the message.
    if (n == 0) return finish(peer);
    peer->text.append(buffer, static_cast<size_t>(n));
    if (peer->text.size() > kLaunchMessageLimit) {
      logLine(logApp(), "refused a launch hand-over larger than a launch's arguments");
      return drop(peer);
    }
  }
}

// The peer sent its whole message: takes a launch's arguments and answers,
// refuses anything else.
void NimbarReopenListener::finish(Peer* peer) {
  auto args = launchArguments(peer->text);
  if (!args) {
    logLine(logApp(), "refused a launch hand-over that is not a list of launch arguments");
    return drop(peer);
  }
  // The answer goes out before the handler runs, so the launch need not wait for what the handler
  // does. The arguments are a local copy and outlive the peer.
  sendAll(peer->fd.get(), kTaken);
  drop(peer);
  if (reopened_) reopened_(std::move(*args));
}

// Hangs up. The peer's notifier or timer may be the caller: they go once
// control is back in the main loop.
void NimbarReopenListener::drop(Peer* peer) {
  auto it = std::find_if(peers_.begin(), peers_.end(), [peer](const auto& p) { return p.get() == peer; });
  if (it == peers_.end()) return;
  auto gone = std::move(*it);
  peers_.erase(it);
  // The descriptor closes when gone ends with this function, so the notifier is switched off
  // first.
  gone->notifier->setEnabled(false);
  gone->deadline->stop();
  gone->notifier.release()->deleteLater();
  gone->deadline.release()->deleteLater();
}

bool nimbarHandOverLaunch(const std::filesystem::path& path, const std::vector<std::string>& args,
                          std::chrono::milliseconds wait) {
  const auto address = unixSocketAddress(path.string());
  if (!address) return false;
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) return false;
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)) == 0) {
      // Closing just the sending side tells the listener that the message is complete and leaves
      // the way open for the answer.
      if (!sendAll(fd.get(), nlohmann::json(nimbarReopenArguments(args)).dump()) || ::shutdown(fd.get(), SHUT_WR) != 0) return false;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      // Connected 3 s into a 10 s wait, this allows about 7000 ms; with 200 ms left, it allows
      // 1000.
      const auto answer = receiveAll(fd.get(), 16, static_cast<int>(std::max<int64_t>(left.count(), kPeerWaitMs)));
      return answer == std::string(kTaken);
    }
    // A missing file or a refused connection can mean the other instance has not begun listening,
    // so those two are tried again.
    if (errno != ENOENT && errno != ECONNREFUSED) return false;
    // Gives up rather than sleep past the deadline; at 50 ms a step, a 10 s wait allows some 200
    // tries.
    if (std::chrono::steady_clock::now() + kRetryEvery > deadline) return false;
    std::this_thread::sleep_for(kRetryEvery);
  }
}

}  // namespace nimbar
