#include "browserhost/request_socket.h"

#include "browserhost/browser_envelope.h"
#include "browserhost/host_io.h"
#include "core/json_read.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <thread>

namespace nimbar {

namespace {

using nlohmann::json;

// Makes the missing folders of `path` with mode 0700; existing ones are left
// as they are.
void makePrivateFolders(const std::filesystem::path& path) {
  std::filesystem::path built;
  for (const auto& part : path) {
    built /= part;
    ::mkdir(built.c_str(), 0700);
  }
}

void answerAndClose(int fd, const std::string& line) {
  (void)::send(fd, line.data(), line.size(), MSG_NOSIGNAL);
  ::close(fd);
}

// The extension's focus frame: the request's ids when they are whole
// numbers (anything else is dropped), and its address only when it is a safe
// https address (any local process can ask).
json focusFrame(int64_t id, const json& request) {
  json frame{{"type", "focus"}, {"id", id}};
  for (const char* key : {"tabId", "windowId"})
    if (auto number = browserWholeNumber(request, key)) frame[key] = *number;
  if (auto url = request.find("url"); url != request.end()) {
    frame["url"] = url->is_string() ? browserSafeURL(url->get<std::string>()).value_or("") : "";
  }
  return frame;
}

}  // namespace

struct BrowserRequestServer::FocusTimer {
  std::mutex lock;
  std::condition_variable cancelled;
  bool done = false;
};

bool writePrivateFile(const std::string& path, const std::string& content) {
  const std::filesystem::path target(path);
  std::string temp = (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);  // mode 0600
  if (fd < 0) return false;
  const bool written = writeAll(fd, content) && ::fchmod(fd, 0600) == 0;
  ::close(fd);
  if (!written || ::rename(temp.c_str(), path.c_str()) != 0) {
    ::unlink(temp.c_str());
    return false;
  }
  return true;
}

BrowserRequestServer::BrowserRequestServer(std::string socketPath, json status,
                                           FrameWriter& extension)
    : socketPath_(std::move(socketPath)), status_(std::move(status)), extension_(extension) {}

bool BrowserRequestServer::listen() {
  makePrivateFolders(std::filesystem::path(socketPath_).parent_path());
  ::unlink(socketPath_.c_str());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un address{};
  if (socketPath_.size() > 103) {
    ::close(fd);
    return false;
  }
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, socketPath_.c_str(), socketPath_.size() + 1);
  // The socket file takes its mode from the umask at bind: no moment open to
  // others. Nothing else creates files while the host starts.
  const mode_t previous = ::umask(0177);
  const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::umask(previous);
  if (!bound || ::listen(fd, 8) != 0) {
    ::close(fd);
    return false;
  }
  ::chmod(socketPath_.c_str(), 0600);
  listener_ = fd;
  return true;
}

void BrowserRequestServer::startAccepting() {
  std::thread([this] { acceptLoop(); }).detach();
}

void BrowserRequestServer::acceptLoop() {
  pthread_setname_np(pthread_self(), "bridge.accept");
  for (;;) {
    const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) {
      if (errno == EINTR) continue;
      return;
    }
    std::thread([this, client] { handleClient(client); }).detach();
  }
}

std::optional<std::string> readRequestLine(int fd) {
  setSocketTimeout(fd, SO_RCVTIMEO, BrowserRequestServer::receiveTimeout);
  std::string bytes;
  char chunk[4096];
  while (bytes.find('\n') == std::string::npos && bytes.size() < BrowserRequestServer::requestLimit) {
    const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    bytes.append(chunk, static_cast<size_t>(n));
  }
  size_t start = 0;
  while (start < bytes.size()) {
    const size_t end = std::min(bytes.find('\n', start), bytes.size());
    if (end > start) return bytes.substr(start, end - start);
    start = end + 1;
  }
  return std::nullopt;
}

void BrowserRequestServer::handleClient(int fd) {
  const auto line = readRequestLine(fd);
  const json request = line ? parseJson(*line).value_or(json()) : json();
  auto type = request.is_object() ? request.find("type") : request.end();
  if (!request.is_object() || type == request.end() || !type->is_string()) {
    ::close(fd);
  } else if (*type == "status") {
    answerAndClose(fd, compactJson(status_).value_or("") + "\n");
  } else if (*type == "focus") {
    startFocus(fd, request);
  } else {
    ::close(fd);
  }
}

void BrowserRequestServer::startFocus(int fd, const json& request) {
  auto timer = std::make_shared<FocusTimer>();
  int64_t id = 0;
  {
    std::lock_guard guard(pendingLock_);
    id = nextFocusId_++;
    pendingFocus_[id] = PendingFocus{fd, timer};
  }
  std::thread([this, id, timer] { runTimeout(id, timer); }).detach();
  extension_.writeMessage(focusFrame(id, request));
}

void BrowserRequestServer::runTimeout(int64_t id, std::shared_ptr<FocusTimer> timer) {
  std::unique_lock guard(timer->lock);
  if (timer->cancelled.wait_for(guard, focusTimeout, [&] { return timer->done; })) return;
  guard.unlock();
  replyFocus(id, json{{"ok", false}, {"error", "timeout"}});
}

void BrowserRequestServer::replyFocus(int64_t id, const json& reply) {
  PendingFocus entry{};
  {
    std::lock_guard guard(pendingLock_);
    auto it = pendingFocus_.find(id);
    if (it == pendingFocus_.end()) return;
    entry = it->second;
    pendingFocus_.erase(it);
  }
  {
    std::lock_guard guard(entry.timer->lock);
    entry.timer->done = true;
  }
  entry.timer->cancelled.notify_all();
  answerAndClose(entry.fd, compactJson(reply).value_or("{}") + "\n");
}

}  // namespace nimbar
