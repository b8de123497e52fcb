/*
 * Drives a bridge program from a test as a browser and the application would. BridgeProcess starts
 * the program with its standard input and output on pipes and exchanges length-prefixed JSON
 * frames with it, while FakeAgentApp listens on the agent socket and stores what arrives there.
 * askHost and HostClient connect to the request socket the host opens under the same home. Waits
 * are bounded by deadlines on the steady clock, so a silent host shows up as a missing value, a
 * false or a short answer. A FakeAgentApp has to exist before the host first reports, or nothing
 * is listening.
 */
#include "bridge_harness.h"

#include "browserhost/browser_bridge_names.h"
#include "core/paths.h"
#include "temp_home.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace nimbar::test {

namespace {

using Clock = std::chrono::steady_clock;

// Clamped at 0 because poll takes a negative timeout as "wait forever"; a deadline already passed
// thus becomes a single look.
int remainingMs(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Also true on hang-up or error, so the read that follows is what tells data from the end.
bool waitReadable(int fd, Clock::time_point deadline) {
  pollfd entry{fd, POLLIN, 0};
  return ::poll(&entry, 1, remainingMs(deadline)) > 0;
}

// Reads until the peer closes (or the deadline passes).
std::string readToEnd(int fd, Clock::time_point deadline) {
  std::string bytes;
  char chunk[65536];
  while (waitReadable(fd, deadline)) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n <= 0) break;
    bytes.append(chunk, static_cast<size_t>(n));
  }
  return bytes;
}

// A pipe may hand over a frame in pieces, so this adds up reads until count bytes are there. End
// of input or the deadline gives false, with into possibly part filled.
bool readFully(int fd, char* into, size_t count, Clock::time_point deadline) {
  size_t have = 0;
  while (have < count) {
    if (!waitReadable(fd, deadline)) return false;
    const ssize_t n = ::read(fd, into + have, count - have);
    if (n <= 0) return false;
    have += static_cast<size_t>(n);
  }
  return true;
}

sockaddr_un unixAddress(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The address starts zeroed and the last byte is left alone, so sun_path stays terminated.
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  return address;
}

int connectTo(const std::filesystem::path& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const auto address = unixAddress(path);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

FakeAgentApp::FakeAgentApp(const std::filesystem::path& home, int backlog) {
  const auto path = agentSocketPath(home);
  std::filesystem::create_directories(path.parent_path());
  listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const auto address = unixAddress(path);
  if (::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_, backlog) != 0) {
    throw std::runtime_error("cannot listen on " + path.string());
  }
}

FakeAgentApp::~FakeAgentApp() { ::close(listener_); }

// One connection makes one entry: the text is read until the client closes. Text that is not JSON
// is stored as a discarded value and still counts.
bool FakeAgentApp::acceptOne(int timeoutMs) {
  pollfd entry{listener_, POLLIN, 0};
  if (::poll(&entry, 1, timeoutMs) <= 0) return false;
  const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
  if (client < 0) return false;
  const std::string line = readToEnd(client, Clock::now() + patience);
  ::close(client);
  received_.push_back(json::parse(line, nullptr, false));
  return true;
}

// The count includes envelopes from earlier calls: after waitFor(1), waitFor(2) waits for one
// more.
const std::vector<json>& FakeAgentApp::waitFor(size_t count) {
  const auto deadline = Clock::now() + patience;
  while (received_.size() < count && acceptOne(remainingMs(deadline))) {
  }
  return received_;
}

const std::vector<json>& FakeAgentApp::drain() {
  while (acceptOne(0)) {
  }
  return received_;
}

BridgeProcess::BridgeProcess(const std::filesystem::path& home, std::vector<std::string> args,
                             std::vector<std::string> command)
    : home_(home) {
  ::signal(SIGPIPE, SIG_IGN);  // writing to a host that has ended must fail, not kill the test
  if (command.empty()) command.push_back(program().string());
  command.insert(command.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // argv points into the strings of command, so command must not change from here until the spawn.
  for (auto& arg : command) argv.push_back(arg.data());
  argv.push_back(nullptr);

  std::vector<std::string> environment{"HOME=" + home.string()};
  for (char** entry = environ; *entry; ++entry) {
    // The inherited HOME is left out so that the test's own entry is the only one.
    if (!std::string_view(*entry).starts_with("HOME=")) environment.emplace_back(*entry);
  }
  std::vector<char*> envp;
  for (auto& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);

  int in[2], out[2];
  // Close-on-exec keeps the child from inheriting the parent's pipe ends; holding its own input's
  // write end, it would never see end of input. The dup2 copies below do not carry the flag, so
  // they survive.
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  const int failed = ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  input_ = in[1];
  output_ = out[0];
  if (failed) throw std::runtime_error("cannot start " + command.front());
}

BridgeProcess::~BridgeProcess() {
  // After waitExit has reaped the process its pid may belong to another one, so it must not be
  // signalled again.
  if (!exited_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  if (input_ >= 0) ::close(input_);
  ::close(output_);
}

std::filesystem::path BridgeProcess::program() { return binaryDir() / "zarn-nimbar-bridge"; }

bool BridgeProcess::writeRaw(const std::string& bytes) {
  std::string_view rest(bytes);
  while (!rest.empty()) {
    const ssize_t n = ::write(input_, rest.data(), rest.size());
    if (n <= 0) return false;
    rest.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// The prefix is four bytes in the machine's byte order and counts the body alone: "{}" gets the
// length 2 and makes six bytes.
std::string BridgeProcess::frame(const std::string& body) {
  const auto length = static_cast<uint32_t>(body.size());
  std::string bytes(sizeof length, '\0');
  std::memcpy(bytes.data(), &length, sizeof length);
  return bytes + body;
}

void BridgeProcess::closeInput() {
  ::close(input_);
  // Marks the pipe as closed so the destructor does not close the number a second time.
  input_ = -1;
}

// One deadline covers prefix and body. A whole frame that is not JSON comes back as a discarded
// value, not as nullopt.
std::optional<json> BridgeProcess::readFrame() {
  const auto deadline = Clock::now() + patience;
  uint32_t length = 0;
  if (!readFully(output_, reinterpret_cast<char*>(&length), sizeof length, deadline)) return std::nullopt;
  std::string body(length, '\0');
  if (!readFully(output_, body.data(), length, deadline)) return std::nullopt;
  return json::parse(body, nullptr, false);
}

int BridgeProcess::waitExit() {
  const auto deadline = Clock::now() + patience;
  int status = 0;
  for (;;) {
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) break;
    // exited_ stays false here, so the destructor still kills and reaps the process.
    if (Clock::now() > deadline) return -1;
    std::this_thread::sleep_for(5ms);
  }
  exited_ = true;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string BridgeProcess::restOfOutput() { return readToEnd(output_, Clock::now() + patience); }

std::optional<pid_t> BridgeProcess::hostPid() const {
  const auto deadline = Clock::now() + patience;
  do {
    std::error_code ec;
    // A directory not yet created sets ec and yields no entries, so the loop tries again. The pid
    // is the file's name: "4711.json" gives 4711.
    for (const auto& entry : std::filesystem::directory_iterator(browserBridgeDirectory(home_), ec)) {
      if (entry.path().extension() == ".json") return std::stoi(entry.path().stem().string());
    }
    std::this_thread::sleep_for(5ms);
  } while (Clock::now() < deadline);
  return std::nullopt;
}

bool BridgeProcess::waitUntilServing() const {
  return eventually([this] { return std::filesystem::exists(infoPath()); });
}

// Built from the spawned pid, so it fits only when that process is the host itself and not a
// launcher.
std::filesystem::path BridgeProcess::socketPath() const {
  return browserBridgeDirectory(home_) / (std::to_string(pid_) + ".sock");
}

std::filesystem::path BridgeProcess::infoPath() const {
  return browserBridgeDirectory(home_) / (std::to_string(pid_) + ".json");
}

std::optional<std::string> askHost(const std::filesystem::path& socket, const std::string& bytes,
                                   bool closeWrite) {
  const int fd = connectTo(socket);
  if (fd < 0) return std::nullopt;
  if (!bytes.empty()) (void)::write(fd, bytes.data(), bytes.size());
  // Ends only the sending direction; the answer can still be read.
  if (closeWrite) ::shutdown(fd, SHUT_WR);
  std::string answer = readToEnd(fd, Clock::now() + patience);
  ::close(fd);
  // An empty string means the host closed without answering; nullopt means there was no
  // connection.
  return answer;
}

HostClient::HostClient(const std::filesystem::path& socket, const std::string& bytes)
    : fd_(connectTo(socket)) {
  if (fd_ < 0) throw std::runtime_error("cannot connect to " + socket.string());
  (void)::write(fd_, bytes.data(), bytes.size());
}

HostClient::~HostClient() { ::close(fd_); }

std::string HostClient::answer() { return readToEnd(fd_, Clock::now() + patience); }

// The condition is tested before the clock, so it is tried at least once.
bool eventually(const std::function<bool()>& done) {
  const auto deadline = Clock::now() + patience;
  while (!done()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

json readJson(const std::filesystem::path& path) {
  json content = json::parse(readText(path), nullptr, false);
  return content.is_object() ? content : json::object();
}

int modeOf(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return -1;
  // Drops the file type and keeps the permission, set-id and sticky bits: 0100600 becomes 0600.
  return static_cast<int>(st.st_mode & 07777);
}

}  // namespace nimbar::test
