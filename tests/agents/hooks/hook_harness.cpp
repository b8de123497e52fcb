/*
 * Runs the hook script as a child process and plays the application's end of its socket. A thread
 * of EnvelopeServer accepts one client at a time, gathers its JSON, records it under mutex_ for
 * the test's thread, and lets the reply callback choose what the client gets. A byte in stopPipe_
 * ends whichever poll that thread is in. The runner gives the child a controlling terminal and an
 * environment of its own, feeds it the input and collects output and exit code while the event
 * loop keeps turning.
 */
#include "hook_harness.h"

#include "temp_home.h"

#include <QProcess>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <cstring>
#include <stdexcept>

namespace nimbar::test {

std::filesystem::path hookScriptSource() {
  return std::filesystem::path(NIMBAR_SOURCE_DIR) / "src/agents/hooks/zarn-nimbar-hook.sh";
}

EnvelopeServer::EnvelopeServer(const std::filesystem::path& socketPath, Reply reply)
    : path_(socketPath), reply_(std::move(reply)) {
  std::filesystem::create_directories(path_.parent_path());
  // bind fails on a path that exists, such as a socket file left by an earlier server.
  std::filesystem::remove(path_);
  listenFd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path_.c_str(), sizeof(address.sun_path) - 1);
  if (listenFd_ < 0 || ::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listenFd_, 16) != 0 || ::pipe2(stopPipe_, O_CLOEXEC) != 0)
    throw std::runtime_error("cannot listen on " + path_.string());
  // Started once the socket listens, so a client can connect as soon as the constructor has
  // returned.
  thread_ = std::thread([this] { serve(); });
}

EnvelopeServer::~EnvelopeServer() {
  (void)!::write(stopPipe_[1], "x", 1);
  // The byte is never read, so the pipe stays readable for both polls. The descriptors are closed
  // after the join, when the thread no longer uses them and held_ needs no lock.
  thread_.join();
  for (int fd : held_) ::close(fd);
  ::close(listenFd_);
  ::close(stopPipe_[0]);
  ::close(stopPipe_[1]);
  std::filesystem::remove(path_);
}

std::vector<std::string> EnvelopeServer::envelopes() const {
  std::lock_guard lock(mutex_);
  return envelopes_;
}

int EnvelopeServer::connections() const {
  std::lock_guard lock(mutex_);
  return connections_;
}

std::string EnvelopeServer::readEnvelope(int fd) {
  std::string data;
  char buffer[65536];
  for (;;) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
    // On a stop request, as on end of input or an error, the part received so far is returned.
    if (::poll(fds, 2, -1) <= 0 || fds[1].revents) return data;
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) return data;
    data.append(buffer, static_cast<size_t>(n));
    // A newline alone does not end an envelope, as the JSON may span lines: "{\n" reads on,
    // "{\n}\n" is complete.
    if (data.back() == '\n' && nlohmann::json::accept(data)) return data;
  }
}

void EnvelopeServer::serve() {
  for (;;) {
    pollfd fds[2] = {{listenFd_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) <= 0 || fds[1].revents) return;
    int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::string envelope = readEnvelope(fd);
    {
      std::lock_guard lock(mutex_);
      ++connections_;
      envelopes_.push_back(envelope);
    }
    // Called on the server's thread after the lock is released, so the callback may itself ask for
    // the recorded envelopes.
    if (auto answer = reply_(envelope)) {
      // An empty answer closes the connection without sending a byte.
      if (!answer->empty()) {
        std::string line = *answer + "\n";
        (void)!::send(fd, line.data(), line.size(), MSG_NOSIGNAL);
      }
      ::close(fd);
    } else {
      // No answer at all leaves the client waiting; the destructor closes its connection.
      held_.push_back(fd);
    }
  }
}

namespace {

// A pseudo-terminal whose slave becomes the child's controlling terminal.
struct Pty {
  int master = -1;
  int slave = -1;
  std::string name;
  Pty() {
    // O_NOCTTY keeps the terminal from becoming the test process's own.
    master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0)
      throw std::runtime_error("no pseudo-terminal");
    const std::string device = ::ptsname(master);
    slave = ::open(device.c_str(), O_RDWR | O_NOCTTY);
    // "/dev/pts/3" becomes "pts/3", the form in which ps names a terminal.
    name = device.substr(std::strlen("/dev/"));
  }
  ~Pty() {
    ::close(slave);
    ::close(master);
  }
};

}  // namespace

HookOutcome runHook(const std::filesystem::path& home, const HookCall& call) {
  Pty pty;
  QProcess process;
  // Starts empty, so the child sees nothing of the test's environment but what is put in here.
  QProcessEnvironment environment;
  environment.insert("HOME", QString::fromStdString(home.string()));
  environment.insert("PATH", QString::fromStdString(call.path));
  for (const auto& [key, value] : call.env)
    environment.insert(QString::fromStdString(key), QString::fromStdString(value));
  process.setProcessEnvironment(environment);
  process.setWorkingDirectory(
      QString::fromStdString((call.workDir.empty() ? home : call.workDir).string()));
  const int slave = pty.slave;
  // Runs in the child before the program starts. setsid has to come first: only a session leader
  // without a terminal can take one.
  process.setChildProcessModifier([slave] {
    ::setsid();
    ::ioctl(slave, TIOCSCTTY, 0);
    ::close(slave);
  });
  QStringList args;
  for (const auto& arg : call.args) args << QString::fromStdString(arg);
  process.start(QString::fromStdString(call.program), args);
  HookOutcome outcome;
  outcome.tty = pty.name;
  if (!process.waitForStarted(10000)) return outcome;
  outcome.pid = process.processId();
  process.write(call.input.data(), static_cast<qint64>(call.input.size()));
  // Gives the child end of input; a script that reads to the end would otherwise hang.
  process.closeWriteChannel();
  // The event loop keeps running meanwhile, so a hub in this process can
  // hand requests to the main thread and answer them.
  waitUntil([&] { return process.state() == QProcess::NotRunning; }, 60000);
  outcome.out = process.readAllStandardOutput().toStdString();
  outcome.err = process.readAllStandardError().toStdString();
  // A child ended by a signal has no exit code of its own and is reported as -1.
  outcome.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  return outcome;
}

HookOutcome runHookScript(const std::filesystem::path& home, const std::filesystem::path& script,
                          HookCall call) {
  // The call was passed by value, so the caller's arguments stay as they were.
  call.args.insert(call.args.begin(), script.string());
  return runHook(home, call);
}

}  // namespace nimbar::test
