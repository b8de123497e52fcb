/*
 * Talks to the hub's socket as a client, either through a spawned nc or python3 process on pipes
 * or through sockets opened in this process. HubClient hands its data to a writer thread and reads
 * the process's output when answer() or errors() is called. The exit status is stored when
 * running() or kill() reaps the process; finish() polls running(), and exitCode() gives -1 until
 * then. TricklingConnections shares its descriptors between callers and a sending thread, so both
 * take lock_ while that thread runs.
 */
#include "hub_client.h"

#include "temp_home.h"

#include <fcntl.h>
#include <linux/sockios.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

extern char** environ;

namespace nimbar::test {

namespace {

// Keeps sending one space every 0.2 s after the data, reading nothing.
const char* kTrickle = R"PY(
import socket, sys, time
s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
s.connect(sys.argv[1])
s.sendall(sys.stdin.buffer.read())
print("sent", flush=True)
while True:
    s.sendall(b" ")
    time.sleep(0.2)
)PY";

}  // namespace

HubClient::HubClient(const std::filesystem::path& socket, const std::string& how,
                     const std::string& data) {
  std::vector<std::string> args = {"nc", "-U", socket.string()};
  if (how == "trickle")
    args = {"python3", "-c", kTrickle, socket.string()};
  else if (how == "halfclose")
    args.insert(args.begin() + 1, "-N");
  int input[2], output[2], errorOutput[2];
  // Close-on-exec leaves the client with just the copies made by dup2 below. If it inherited
  // input[1], it would hold its own standard input open and never see the end of the data.
  if (::pipe2(input, O_CLOEXEC) != 0) return;
  if (::pipe2(output, O_CLOEXEC) != 0 || ::pipe2(errorOutput, O_CLOEXEC) != 0) {
    ::close(input[0]);
    ::close(input[1]);
    return;
  }
  std::vector<char*> argv;
  // These pointers lead into the strings of args, which must stay unchanged until the spawn.
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input[0], 0);
  posix_spawn_file_actions_adddup2(&actions, output[1], 1);
  posix_spawn_file_actions_adddup2(&actions, errorOutput[1], 2);
  if (::posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
  // With input[0] closed here, the client holds the last reading end, so the writer thread gets
  // EPIPE once the client is gone, or at once when the spawn failed.
  for (int fd : {input[0], output[1], errorOutput[1]}) ::close(fd);
  output_ = output[0];
  errorOutput_ = errorOutput[0];
  // Lets collect() return when nothing more is waiting instead of blocking on a silent client.
  for (int fd : {output_, errorOutput_}) ::fcntl(fd, F_SETFL, O_NONBLOCK);
  // The data goes in from a thread of its own, as QProcess would write it
  // from the event loop: a large envelope fills the pipe long before the
  // client has passed it on.
  writer_ = std::thread([fd = input[1], data] {
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);  // a client gone early: EPIPE
    std::string_view rest(data);
    while (!rest.empty()) {
      const ssize_t n = ::write(fd, rest.data(), rest.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      rest.remove_prefix(static_cast<size_t>(n));
    }
    ::close(fd);
  });
  // The script prints its line after sendall has returned, so a newline in the answer means the
  // data is out; a client that ends early also stops the wait.
  if (how == "trickle")
    waitUntil([this] { return answer().find('\n') != std::string::npos || !running(); }, 60000);
}

HubClient::~HubClient() {
  // The client must end before the join: the writer may be blocked on a full pipe, and is released
  // when the reading end closes.
  if (running()) kill();
  if (writer_.joinable()) writer_.join();
  for (int fd : {output_, errorOutput_})
    if (fd >= 0) ::close(fd);
}

bool HubClient::finish(int timeoutMs) {
  return waitUntil([this] { return !running(); }, timeoutMs);
}

bool HubClient::running() const {
  // A reaped pid must not be waited for again, since the system may give it to another process; a
  // stored status is never negative and marks that state.
  if (pid_ <= 0 || status_ >= 0) return false;
  int status = 0;
  if (::waitpid(pid_, &status, WNOHANG) != pid_) return true;
  status_ = status;
  return false;
}

void HubClient::kill() {
  // This check also reaps a client that has already ended, so the signal cannot reach a stranger
  // that got its pid.
  if (!running()) return;
  ::kill(pid_, SIGKILL);
  int status = 0;
  if (::waitpid(pid_, &status, 0) == pid_) status_ = status;
}

void HubClient::collect() const {
  char chunk[4096];
  for (auto [fd, into] : {std::pair{output_, &answer_}, std::pair{errorOutput_, &errors_}}) {
    ssize_t n = 0;
    // Reads until the pipe is empty or at its end; an interrupted read is tried again and appends
    // nothing.
    while (fd >= 0 && ((n = ::read(fd, chunk, sizeof chunk)) > 0 || (n < 0 && errno == EINTR)))
      if (n > 0) into->append(chunk, static_cast<size_t>(n));
  }
}

std::string HubClient::answer() const {
  collect();
  return answer_;
}

int HubClient::exitCode() const {
  // An exit code of 1 is stored as status 256 and comes back as 1; a client killed by SIGKILL has
  // status 9, did not exit by itself, and gives -1.
  return status_ >= 0 && WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
}

std::string HubClient::errors() const {
  collect();
  return errors_;
}

int connectToHub(const std::filesystem::path& socket) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // sun_path holds 108 bytes on Linux, so a path of 107 bytes still fits with its terminating zero
  // and one of 108 is refused rather than cut short.
  if (socket.native().size() >= sizeof address.sun_path) return -1;
  std::strncpy(address.sun_path, socket.c_str(), sizeof address.sun_path - 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

HubConnection::HubConnection(const std::filesystem::path& socket) : fd_(connectToHub(socket)) {}

HubConnection::~HubConnection() {
  if (fd_ >= 0) ::close(fd_);
}

bool HubConnection::write(std::string_view data) {
  while (fd_ >= 0 && !data.empty()) {
    // MSG_NOSIGNAL turns a closed peer into an EPIPE error, where SIGPIPE would by default end the
    // whole test process.
    const ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return fd_ >= 0;
}

bool HubConnection::allRead() const {
  int unread = -1;  // bytes sent that the peer has not taken yet
  return fd_ >= 0 && ::ioctl(fd_, SIOCOUTQ, &unread) == 0 && unread == 0;
}

std::string HubConnection::finish() {
  std::string answer;
  if (fd_ < 0) return answer;
  ::shutdown(fd_, SHUT_WR);
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    answer.append(buffer, static_cast<size_t>(n));
  }
  return answer;
}

TricklingConnections::TricklingConnections(std::filesystem::path socket) : socket_(std::move(socket)) {
  thread_ = std::thread([this] {
    while (!stop_) {
      {
        std::lock_guard guard(lock_);
        // Sent without waiting because lock_ is held: a connection whose buffer is full misses
        // this byte instead of stalling the others, add() and heard().
        for (int fd : fds_) (void)::send(fd, "x", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
  });
}

TricklingConnections::~TricklingConnections() {
  // The thread must be joined before the descriptors are closed, or it could send to a closed or
  // reused number; the join may last one 200 ms sleep.
  stop_ = true;
  thread_.join();
  for (int fd : fds_) ::close(fd);
}

bool TricklingConnections::add(std::string_view head) {
  const int fd = connectToHub(socket_);
  if (fd < 0) return false;
  for (std::string_view rest = head; !rest.empty();) {
    const ssize_t n = ::send(fd, rest.data(), rest.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ::close(fd);
      return false;
    }
    rest.remove_prefix(static_cast<size_t>(n));
  }
  // The descriptor is listed after the whole head has gone out, so no "x" can land inside it. Both
  // vectors grow under one lock, which keeps index i the same connection in each.
  std::lock_guard guard(lock_);
  fds_.push_back(fd);
  heard_.emplace_back();
  return true;
}

std::size_t TricklingConnections::size() const {
  std::lock_guard guard(lock_);
  return fds_.size();
}

TricklingConnections::Heard TricklingConnections::heard(std::size_t i) {
  std::lock_guard guard(lock_);
  // An index not below size() throws std::out_of_range. The answer accumulates here across calls,
  // and the caller gets a copy.
  Heard& heard = heard_.at(i);
  char buffer[4096];
  while (!heard.ended) {
    const ssize_t n = ::recv(fds_.at(i), buffer, sizeof buffer, MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    if (n > 0)
      heard.answer.append(buffer, static_cast<size_t>(n));
    else
      heard.ended = true;  // closed, or reset with bytes unread
  }
  return heard;
}

std::string exchange(const std::filesystem::path& socket, const std::string& how,
                     const std::string& data) {
  HubClient client(socket, how, data);
  // The result is ignored: after a timeout the answer is whatever has arrived, and the destructor
  // kills the client.
  client.finish();
  return client.answer();
}

}  // namespace nimbar::test
