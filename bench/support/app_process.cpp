/*
 * Starts the application as a child process in a scratch home, waits until it is ready and reads
 * its CPU use from /proc. The constructor must finish the folders, the caller's preparation and
 * the environment before it forks, since the child reads them from its first moment. Callers then
 * wait for the agent socket and pid file before measuring. Whether the child has been reaped is
 * shared state between the polling methods and the destructor, which ends the child before
 * deleting its home.
 */
#include "app_process.h"

#include "core/defaults_store.h"
#include "core/files.h"
#include "core/paths.h"
#include "ratio_reporter.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace nimbar::bench {

namespace fs = std::filesystem;

namespace {

// Nanoseconds on a CPU of one thread, from its scheduler statistics.
double threadCpuSeconds(const fs::path& task) {
  // The first field is the time spent on a CPU in nanoseconds; if the thread has ended and the
  // file is gone, the result is 0.
  std::ifstream in(task / "schedstat");
  double ns = 0;
  in >> ns;
  return ns / 1e9;
}

}  // namespace

void markFirstRunDone(const fs::path& configHome) {
  DefaultsStore(configHome / "zarn-nimbar" / "defaults.json").set("ZarnNimbar.onboarding.v1.finished", true);
}

AppProcess::AppProcess(const fs::path& program, const Options& options) : home_(scratchFolder("nimbar-app")) {
  fs::create_directories(configHome());
  fs::create_directories(home_ / ".local/share");
  fs::create_directories(home_ / "runtime");
  // The XDG rules require the runtime folder to be accessible to its owner alone.
  fs::permissions(home_ / "runtime", fs::perms::owner_all, fs::perm_options::replace);
  if (options.prepare) options.prepare(home_);
  const std::string log = (home_ / "app.log").string();
  // This is the child's whole environment: a variable not listed here, such as DISPLAY, does not
  // reach it.
  std::vector<std::string> env{"HOME=" + home_.string(), "XDG_CONFIG_HOME=" + configHome().string(),
                               "XDG_DATA_HOME=" + (home_ / ".local/share").string(),
                               "XDG_RUNTIME_DIR=" + (home_ / "runtime").string(), "QT_QPA_PLATFORM=offscreen",
                               "PATH=" + std::string(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin"),
                               "LANG=C.UTF-8"};
  if (const char* tmp = std::getenv("TMPDIR")) env.push_back(std::string("TMPDIR=") + tmp);
  // These pointers refer into the strings of `env`, which must not change from here until execve.
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  const char* other = std::getenv("NIMBAR_BENCH_APP");
  std::string path = other && *other ? std::string(other) : program.string();
  char* argv[] = {path.data(), nullptr};
  pid_ = ::fork();
  if (pid_ == 0) {
    if (options.descriptorLimit) {
      rlimit limit{};
      ::getrlimit(RLIMIT_NOFILE, &limit);
      // Only the soft limit changes; the hard limit stays as inherited.
      limit.rlim_cur = static_cast<rlim_t>(*options.descriptorLimit);
      ::setrlimit(RLIMIT_NOFILE, &limit);
    }
    const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (out >= 0) {
      ::dup2(out, STDOUT_FILENO);
      ::dup2(out, STDERR_FILENO);
    }
    ::execve(argv[0], argv, envp.data());
    ::_exit(127);
  }
}

AppProcess::~AppProcess() {
  if (running()) {
    ::kill(pid_, SIGTERM);
    // 100 polls 50 ms apart give the child about 5 seconds to end by itself before SIGKILL.
    for (int i = 0; i < 100; ++i) {
      if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
        // Once reaped, the pid may be reused by the system, so it is cleared to keep SIGKILL from
        // being sent to it.
        pid_ = -1;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (pid_ > 0 && running()) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  std::error_code ignored;
  fs::remove_all(home_, ignored);
}

bool AppProcess::running() const {
  if (pid_ <= 0 || exited_) return false;
  // A successful waitpid reaps the child and a later one would fail, so the exit is remembered in
  // `exited_`.
  if (::waitpid(pid_, nullptr, WNOHANG) == pid_) exited_ = true;
  return !exited_;
}

bool AppProcess::awaitReady(const std::function<bool()>& ready) const {
  while (running()) {
    if (ready()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

double AppProcess::cpuSeconds() const {
  double total = 0;
  std::error_code error;
  for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid_) + "/task", error))
    total += threadCpuSeconds(task.path());
  return total;
}

double AppProcess::cpuOver(double seconds) const {
  const double before = cpuSeconds();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  // Threads that end between the two samples take their time out of the second sum, which could
  // make the difference negative.
  return std::max(0.0, cpuSeconds() - before);
}

void awaitServing(const AppProcess& app) {
  const auto socket = agentSocketPath(app.home()), pidFile = agentPidPath(app.home());
  const std::string pid = std::to_string(app.pid());
  // The pid file must name this very child, so a socket file alone does not count as ready.
  if (!app.awaitReady([&] { return std::filesystem::exists(socket) && readFile(pidFile).value_or("") == pid; }))
    std::abort();
}

}  // namespace nimbar::bench
