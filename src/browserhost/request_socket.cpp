/*
 * Serves local clients on a Unix socket from one poll loop. listen must succeed before
 * startAccepting; the loop then accepts clients, gathers their bytes until a request is complete,
 * and hands the descriptor with its first line to handleRequest. A status request is answered on
 * the spot, while a focus request is parked under an id and sent to the extension until replyFocus
 * or expire answers it. Parked requests are guarded by pendingLock_, since replyFocus may run on
 * another thread; clients still being read belong to the loop alone.
 */
#include "browserhost/request_socket.h"

#include "browserhost/browser_envelope.h"
#include "browserhost/host_io.h"
#include "core/files.h"
#include "core/json/json_read.h"
#include "core/unix_socket.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <vector>

namespace nimbar {

namespace {

using nlohmann::json;

// A client that has gone or does not read must neither stall the caller nor raise SIGPIPE, so the
// send does not wait and its result is dropped.
void answer(const UniqueFd& fd, const std::string& line) {
  (void)::send(fd.get(), line.data(), line.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

// The extension's focus frame: the request's ids when they are whole
// numbers (anything else is dropped), and its address only when it is a safe
// https address (any local process can ask).
json focusFrame(int64_t id, const json& request) {
  json frame{{"type", "focus"}, {"id", id}};
  for (const char* key : {"tabId", "windowId"})
    if (auto number = browserWholeNumber(request, key)) frame[key] = *number;
  // A url that is refused or no string is sent as "", which keeps it distinct from a request that
  // had none.
  if (auto url = request.find("url"); url != request.end()) {
    frame["url"] = url->is_string() ? browserSafeURL(url->get<std::string>()).value_or("") : "";
  }
  return frame;
}

}  // namespace

std::optional<std::string> firstRequestLine(const std::string& bytes) {
  size_t start = 0;
  while (start < bytes.size()) {
    // Without a newline the rest of the bytes counts as the line. For "\n\n{}" the ends found are
    // 0, 1 and 4: the first two lines are empty and skipped, and the third gives "{}".
    const size_t end = std::min(bytes.find('\n', start), bytes.size());
    if (end > start) return bytes.substr(start, end - start);
    start = end + 1;
  }
  return std::nullopt;
}

BrowserRequestServer::BrowserRequestServer(std::string socketPath, json status,
                                           FrameWriter& extension)
    : socketPath_(std::move(socketPath)), status_(std::move(status)), extension_(extension) {}

BrowserRequestServer::~BrowserRequestServer() {
  stopping_ = true;
  if (wake_) {
    // The loop may be in a poll without a time limit, so it has to be woken; stopping_ is set
    // first so that it sees the flag when it wakes.
    const uint64_t one = 1;
    (void)::write(wake_.get(), &one, sizeof one);
  }
  loop_.join();
}

bool BrowserRequestServer::listen() {
  if (!createPrivateFolders(std::filesystem::path(socketPath_).parent_path())) return false;
  const auto address = unixSocketAddress(socketPath_);
  if (!address) return false;
  ::unlink(socketPath_.c_str());
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd) return false;
  // The socket file takes its mode from the umask at bind: no moment open to
  // others. Nothing else creates files while the host starts.
  const mode_t previous = ::umask(0177);
  // A mode of 0777 less the mask 0177 leaves 0600.
  const bool bound = ::bind(fd.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) == 0;
  ::umask(previous);
  if (!bound || ::listen(fd.get(), 8) != 0) return false;
  ::chmod(socketPath_.c_str(), 0600);
  // Stored only on success, so startAccepting does nothing after a failed listen.
  listener_ = std::move(fd);
  return true;
}

void BrowserRequestServer::startAccepting() {
  if (!listener_ || loop_.running()) return;
  wake_.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!wake_) return;
  loop_ = OwnedThread("bridge.requests", [this] { serve(); });
}

void BrowserRequestServer::serve() {
  std::vector<pollfd> watched;
  while (!stopping_) {
    // Rebuilt on each pass because clients come and go; the listener must stay at index 1 and the
    // clients start at 2.
    watched.assign({{wake_.get(), POLLIN, 0}, {listener_.get(), POLLIN, 0}});
    for (const auto& [fd, client] : reading_) watched.push_back({fd, POLLIN, 0});
    const int ready = ::poll(watched.data(), watched.size(), pollTimeoutMs(Clock::now()));
    if (ready < 0 && errno != EINTR) break;
    if (stopping_) break;
    if (ready > 0) {
      if (watched[1].revents) acceptClients();
      for (size_t i = 2; i < watched.size(); ++i)
        if (watched[i].revents) readClient(watched[i].fd);
    }
    expire(Clock::now());
  }
  reading_.clear();
  std::lock_guard guard(pendingLock_);
  pendingFocus_.clear();
}

void BrowserRequestServer::acceptClients() {
  for (;;) {
    UniqueFd client(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
    if (!client) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;  // none pending, or out of descriptors: the backlog waits
    }
    const int fd = client.get();
    reading_[fd] = {std::move(client), Reading{{}, Clock::now() + receiveTimeout}};
  }
}

// Reads what arrived; the request is complete at a newline, the size limit
// or the end of the stream.
void BrowserRequestServer::readClient(int fd) {
  auto it = reading_.find(fd);
  if (it == reading_.end()) return;
  auto& [client, state] = it->second;
  char chunk[4096];
  bool ended = false;
  for (;;) {
    const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    if (n <= 0) {
      ended = true;
      break;
    }
    state.bytes.append(chunk, static_cast<size_t>(n));
    state.deadline = Clock::now() + receiveTimeout;
    // Checked after the append, so the bytes can pass the limit by part of a chunk: 65,535 held
    // plus 4,096 read gives 69,631.
    if (state.bytes.find('\n') != std::string::npos || state.bytes.size() >= requestLimit) break;
  }
  if (!ended && state.bytes.find('\n') == std::string::npos && state.bytes.size() < requestLimit) return;
  // The descriptor is moved out and the entry erased before the request is handled, so no entry is
  // left under a number that the system may give to the next client once this one closes.
  UniqueFd owned = std::move(client);
  const auto line = firstRequestLine(state.bytes);
  reading_.erase(it);
  handleRequest(std::move(owned), line);
}

void BrowserRequestServer::handleRequest(UniqueFd fd, const std::optional<std::string>& line) {
  const json request = line ? parseJson(*line).value_or(json()) : json();
  auto type = request.is_object() ? request.find("type") : request.end();
  // Returning here destroys fd, which closes the connection without an answer.
  if (!request.is_object() || type == request.end() || !type->is_string()) return;
  if (*type == "status") {
    answer(fd, compactJson(status_).value_or("") + "\n");
  } else if (*type == "focus") {
    startFocus(std::move(fd), request);
  }
}

void BrowserRequestServer::startFocus(UniqueFd fd, const json& request) {
  int64_t id = 0;
  {
    std::lock_guard guard(pendingLock_);
    id = nextFocusId_++;
    // Parked before the frame is written, as the extension's reply can arrive on another thread at
    // once. The lock is released before that write, which may block.
    pendingFocus_[id] = PendingFocus{std::move(fd), Clock::now() + focusTimeout};
  }
  extension_.writeMessage(focusFrame(id, request));
}

void BrowserRequestServer::replyFocus(int64_t id, const json& reply) {
  PendingFocus entry;
  {
    std::lock_guard guard(pendingLock_);
    auto it = pendingFocus_.find(id);
    if (it == pendingFocus_.end()) return;
    entry = std::move(it->second);
    // Removing the entry under the lock lets just one of a reply and a time-out answer; the other
    // finds nothing and returns.
    pendingFocus_.erase(it);
  }
  answer(entry.fd, compactJson(reply).value_or("{}") + "\n");
}

// Clients silent for a second are served with what they sent; focus
// requests the extension did not answer in time get the time-out.
void BrowserRequestServer::expire(Clock::time_point now) {
  // Collected first, because taking entries out of the map during the walk would invalidate its
  // iterator.
  std::vector<int> silent;
  for (const auto& [fd, client] : reading_)
    if (client.second.deadline <= now) silent.push_back(fd);
  for (int fd : silent) {
    auto node = reading_.extract(fd);
    handleRequest(std::move(node.mapped().first), firstRequestLine(node.mapped().second.bytes));
  }
  // The ids are gathered under the lock and answered after it is released: replyFocus takes the
  // same lock, which is not recursive.
  std::vector<int64_t> late;
  {
    std::lock_guard guard(pendingLock_);
    for (const auto& [id, focus] : pendingFocus_)
      if (focus.deadline <= now) late.push_back(id);
  }
  for (int64_t id : late) replyFocus(id, json{{"ok", false}, {"error", "timeout"}});
}

int BrowserRequestServer::pollTimeoutMs(Clock::time_point now) {
  std::optional<Clock::time_point> next;
  const auto consider = [&](Clock::time_point at) { next = next ? std::min(*next, at) : at; };
  for (const auto& [fd, client] : reading_) consider(client.second.deadline);
  {
    std::lock_guard guard(pendingLock_);
    for (const auto& [id, focus] : pendingFocus_) consider(focus.deadline);
  }
  if (!next) return -1;
  // Rounded up so that poll does not wake just before the deadline: 0.4 ms left gives 1, where
  // truncation would give 0 and spin. A deadline already past is clamped to 0.
  const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*next - now).count();
  return static_cast<int>(std::clamp<int64_t>(wait, 0, 60'000));
}

}  // namespace nimbar
