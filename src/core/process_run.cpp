/*
 * Runs a child process with its output captured, and prepares the environment and shell path for
 * such runs. processRun opens two pipes, spawnChild starts the program in a process group of its
 * own, and drainAndReap collects output and exit status under three successive deadlines.
 * Separately, setOwnEnvironment and processEnvironment share one locked map of the values the
 * application replaced, so that a child can be given the user's original ones.
 */
#include "core/process_run.h"

#include "core/fd/unique_fd.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace nimbar {

namespace {

using Clock = std::chrono::steady_clock;

struct Pipe {
  UniqueFd read;
  UniqueFd write;
  bool open() {
    int fds[2];
    // Close-on-exec keeps a child started by another thread from inheriting a write end and
    // holding back the end of output. The copies made by dup2 in spawnChild do not carry the flag,
    // so the intended child keeps its output.
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    read.reset(fds[0]);
    write.reset(fds[1]);
    return true;
  }
};

// The result points into `texts`, which must outlive it and stay unchanged. The closing null
// pointer is the end mark that posix_spawn expects of argv and envp.
std::vector<char*> cStrings(std::vector<std::string>& texts) {
  std::vector<char*> out;
  out.reserve(texts.size() + 1);
  for (auto& text : texts) out.push_back(text.data());
  out.push_back(nullptr);
  return out;
}

// A pidfd becomes readable when the process exits, which lets one poll call wait for output and
// exit together. Without one, drainAndReap looks for the exit at least every 20 ms.
UniqueFd openPidFd(pid_t pid) {
#ifdef SYS_pidfd_open
  return UniqueFd(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));
#else
  (void)pid;
  return UniqueFd();
#endif
}

// Follows the shell convention: exit(3) gives 3, and death by SIGKILL (9) gives 128 + 9 = 137.
int exitCode(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// Starts the child; false with the reason in result.startError.
bool spawnChild(const ProcessRunRequest& request, Pipe& out, Pipe& err, pid_t& pid, ProcessRunResult& result) {
  std::vector<std::string> argv{request.executable};
  argv.insert(argv.end(), request.arguments.begin(), request.arguments.end());
  std::vector<std::string> env = request.environment;
  auto argvC = cStrings(argv);
  auto envC = cStrings(env);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  // A child that reads its input sees the end at once instead of sharing the application's
  // standard input.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out.write.get(), 1);
  posix_spawn_file_actions_adddup2(&actions, err.write.get(), 2);
  if (!request.workingDirectory.empty())
    posix_spawn_file_actions_addchdir_np(&actions, request.workingDirectory.c_str());
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  // Ignored signals and the blocked mask survive exec, so both are reset; otherwise a child could
  // start out deaf to the SIGTERM sent at the timeout.
  for (int sig : {SIGPIPE, SIGTERM, SIGINT, SIGHUP, SIGCHLD}) sigaddset(&defaults, sig);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  // Group 0 means a new group whose id is the child's pid, so kill(-pid) in drainAndReap also
  // reaches the processes the child starts.
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  // Does not search PATH, so the executable must be given as a path. The error number is the
  // return value, not errno.
  const int rc = posix_spawn(&pid, request.executable.c_str(), &actions, &attr, argvC.data(), envC.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    result.startError = std::strerror(rc);
    return false;
  }
  return true;
}

// Reads both pipes until both are closed, the child has been reaped and,
// after a kill, the drain deadline passed. Signals the group on time.
void drainAndReap(const ProcessRunRequest& request, pid_t pid, Pipe& out, Pipe& err, ProcessRunResult& result) {
  const auto start = Clock::now();
  const auto seconds = [](double s) {
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s));
  };
  // Each deadline builds on the one before. With a timeout of 10 s, a kill grace of 2 s and a
  // drain grace of 1 s, SIGTERM goes out at 10 s, SIGKILL at 12 s, and reading stops at 13 s.
  const auto termAt = start + seconds(request.timeout);
  const auto killAt = termAt + seconds(request.killGrace);
  const auto stopAt = killAt + seconds(request.drainGrace);
  bool termed = false, killed = false, reaped = false;
  int status = 0;
  const UniqueFd pidfd = openPidFd(pid);
  char buffer[65536];

  while (true) {
    if (!reaped) {
      const pid_t done = waitpid(pid, &status, WNOHANG);
      if (done == pid || (done < 0 && errno == ECHILD)) reaped = true;
    }
    const bool pipesOpen = out.read || err.read;
    // Both conditions are needed: a child can close its output and run on, and a process it
    // started can hold a pipe after the child has exited.
    if (reaped && !pipesOpen) break;
    const auto now = Clock::now();
    // The limit covers the pipes too: a child that exited in time still counts as timed out if
    // another process keeps its output open past the deadline.
    if (!termed && now >= termAt) {
      kill(-pid, SIGTERM);
      termed = true;
      result.timedOut = true;
    }
    if (termed && !killed && now >= killAt) {
      kill(-pid, SIGKILL);
      killed = true;
    }
    if (killed && now >= stopAt) {
      // A process outside the group holds a pipe: stop reading, reap.
      out.read.reset();
      err.read.reset();
      if (!reaped) waitpid(pid, &status, 0);
      reaped = true;
      break;
    }
    const auto next = !termed ? termAt : !killed ? killAt : stopAt;
    // The cast rounds down, so 0.4 ms left would become 0 and the loop would spin; adding 1 makes
    // poll sleep just past the deadline.
    auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count() + 1;
    pollfd fds[3];
    int count = 0;
    if (out.read) fds[count++] = {out.read.get(), POLLIN, 0};
    if (err.read) fds[count++] = {err.read.get(), POLLIN, 0};
    if (!reaped && pidfd) fds[count++] = {pidfd.get(), POLLIN, 0};
    if (!reaped && !pidfd && wait > 20) wait = 20;  // no pidfd: look for the exit now and then
    const int ready = poll(fds, count, static_cast<int>(std::max<long long>(wait, 0)));
    if (ready < 0 && errno != EINTR) break;
    for (int i = 0; i < count; ++i) {
      if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      if (fds[i].fd == pidfd.get()) continue;  // waitpid above picks it up
      Pipe& pipe = fds[i].fd == out.read.get() ? out : err;
      std::string& sink = &pipe == &out ? result.out : result.err;
      // One read per pipe and round, so a busy pipe cannot starve the other; what remains is
      // reported by the next poll. After a hang-up, read still delivers buffered data before it
      // returns 0, and only then is the pipe closed.
      const ssize_t n = ::read(pipe.read.get(), buffer, sizeof buffer);
      if (n > 0) sink.append(buffer, static_cast<size_t>(n));
      else if (n == 0 || (errno != EINTR && errno != EAGAIN)) pipe.read.reset();
    }
  }
  out.read.reset();
  err.read.reset();
  result.code = exitCode(status);
}

}  // namespace

namespace {

// The variables the application set for itself, with the user's values from
// before (none: it was not set).
struct OwnEnvironment {
  std::mutex lock;
  std::map<std::string, std::optional<std::string>> before;
};

OwnEnvironment& ownEnvironment() {
  static auto* own = new OwnEnvironment();  // read by any thread until the process ends
  return *own;
}

}  // namespace

void setOwnEnvironment(const std::string& name, const std::string& value) {
  auto& own = ownEnvironment();
  std::lock_guard guard(own.lock);
  // Only the first call for a name records the old value. If the user had "de" and the application
  // sets "C" and later "en", the map keeps "de"; recording again would store the application's own
  // "C".
  if (!own.before.count(name)) {
    const char* was = std::getenv(name.c_str());
    own.before[name] = was ? std::optional<std::string>(was) : std::nullopt;
  }
  ::setenv(name.c_str(), value.c_str(), 1);
}

std::vector<std::string> processEnvironment() {
  auto& own = ownEnvironment();
  // Guards the walk over environ as well as the map, since setOwnEnvironment calls setenv under
  // the same lock.
  std::lock_guard guard(own.lock);
  std::vector<std::string> out;
  for (char** entry = environ; entry && *entry; ++entry) {
    const std::string_view text(*entry);
    if (!own.before.count(std::string(text.substr(0, text.find('='))))) out.emplace_back(text);
  }
  // Names skipped above come back with the user's value; those the user never had set stay out.
  for (const auto& [name, value] : own.before)
    if (value) out.push_back(name + "=" + *value);
  return out;
}

ProcessRunResult processRun(const ProcessRunRequest& request) {
  ProcessRunResult result;
  Pipe out, err;
  if (!out.open() || !err.open()) {
    result.startError = std::strerror(errno);
    return result;
  }
  pid_t pid = -1;
  const bool started = spawnChild(request, out, err, pid, result);
  // The child holds its own copies of the write ends; ours go so the reads
  // see the end of output when the child (and its group) are done.
  out.write.reset();
  err.write.reset();
  if (!started) return result;
  result.started = true;
  drainAndReap(request, pid, out, err, result);
  return result;
}

std::string userLoginShell() {
  // Requires an absolute path to something executable, so an unset SHELL or a bare "bash" falls
  // through to the password entry and then to /bin/sh.
  const auto executable = [](const char* path) { return path && *path == '/' && ::access(path, X_OK) == 0; };
  if (const char* shell = std::getenv("SHELL"); executable(shell)) return shell;
  if (const passwd* entry = ::getpwuid(::getuid()); entry && executable(entry->pw_shell)) return entry->pw_shell;
  return "/bin/sh";
}

}  // namespace nimbar
