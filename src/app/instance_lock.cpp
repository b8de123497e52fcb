#include "app/instance_lock.h"

#include "core/files.h"
#include "core/json_read.h"
#include "core/log.h"
#include "core/paths.h"
#include "core/unix_socket.h"

#include <QSocketNotifier>

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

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

bool NimbarInstanceLock::acquire(const std::filesystem::path& file) {
  if (descriptor_) return true;
  if (!createPrivateFolders(file.parent_path())) return false;
  UniqueFd fd(::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (!fd || ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return false;
  descriptor_ = std::move(fd);
  return true;
}

namespace {

// A launch's arguments are a few flags: a message larger than this is not one.
constexpr size_t kLaunchMessageLimit = 64 * 1024;
constexpr int kPeerWaitMs = 1000;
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

// The strings of a JSON array; none for anything else.
std::optional<std::vector<std::string>> launchArguments(const std::string& text) {
  const auto parsed = parseJson(text).value_or(nlohmann::json());
  if (!parsed.is_array()) return std::nullopt;
  std::vector<std::string> args;
  for (const auto& item : parsed)
    if (item.is_string()) args.push_back(item.get<std::string>());
  return args;
}

}  // namespace

NimbarReopenListener::NimbarReopenListener() = default;

NimbarReopenListener::~NimbarReopenListener() {
  notifier_.reset();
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
    UniqueFd peer(::accept4(socket_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!peer) return;
    if (!sameUser(peer.get())) {
      logLine(logApp(), "refused a launch hand-over from another user");
      continue;
    }
    auto args = receiveAll(peer.get(), kLaunchMessageLimit, kPeerWaitMs);
    auto parsed = args ? launchArguments(*args) : std::nullopt;
    if (!parsed) continue;
    sendAll(peer.get(), kTaken);
    peer.reset();
    if (reopened_) reopened_(std::move(*parsed));
  }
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
      if (!sendAll(fd.get(), nlohmann::json(args).dump()) || ::shutdown(fd.get(), SHUT_WR) != 0) return false;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      const auto answer = receiveAll(fd.get(), 16, static_cast<int>(std::max<int64_t>(left.count(), kPeerWaitMs)));
      return answer == std::string(kTaken);
    }
    if (errno != ENOENT && errno != ECONNREFUSED) return false;
    if (std::chrono::steady_clock::now() + kRetryEvery > deadline) return false;
    std::this_thread::sleep_for(kRetryEvery);
  }
}

}  // namespace nimbar
