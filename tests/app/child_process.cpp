/*
 * Runs programs as child processes for the tests and builds the environments they run in. A
 * ChildProcess starts its program on construction; its methods then share the process id, the last
 * wait status and a flag that the child was reaped. That flag keeps a finished child from being
 * waited for or signalled again. The on-screen environment is layered from the current one, the
 * caller's entries and fixed values, and the start helper polls until the application listens or
 * ends.
 */
#include "child_process.h"

#include "core/defaults_store.h"
#include "core/paths.h"

#include "spawn_process.h"
#include "temp_home.h"

#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace nimbar::test {

ChildProcess::ChildProcess(const std::filesystem::path& program,
                           const std::vector<std::string>& args,
                           const std::map<std::string, std::string>& env,
                           const std::filesystem::path& stderrFile, const std::filesystem::path& stdoutFile) {
  std::vector<std::string> argText{program.string()};
  argText.insert(argText.end(), args.begin(), args.end());
  // Stays -1 without a file name, and also when the open fails.
  const int out = stdoutFile.empty() ? -1 : ::open(stdoutFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  pid_ = spawnProcess(std::move(argText), env, {.stdoutFd = out, .stderrFile = stderrFile});
  // The child has been started by now, so the parent's descriptor is no longer needed.
  if (out >= 0) ::close(out);
}

ChildProcess::~ChildProcess() {
  // After reaping, the system may give the id to another process, which a late kill would hit.
  if (pid_ > 0 && !reaped_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, &status_, 0);
  }
}

int ChildProcess::wait() {
  if (pid_ <= 0) return -1;
  if (!reaped_) {
    ::waitpid(pid_, &status_, 0);
    reaped_ = true;
  }
  // The stored status answers repeated calls. An exit with 3 gives 3; death by SIGTERM gives -1,
  // as does a child that never started.
  return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
}

bool ChildProcess::running() {
  if (pid_ <= 0 || reaped_) return false;
  // WNOHANG returns 0 while the child runs. Once it has ended this call reaps it, and wait() later
  // uses the status kept here.
  if (::waitpid(pid_, &status_, WNOHANG) == pid_) {
    reaped_ = true;
    return false;
  }
  return true;
}

void ChildProcess::signal(int sig) {
  if (pid_ > 0 && !reaped_) ::kill(pid_, sig);
}

std::map<std::string, std::string> environmentWith(const std::map<std::string, std::string>& set) {
  std::map<std::string, std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    auto eq = entry.find('=');
    // Split at the first "=": "A=b=c" becomes A with the value "b=c".
    if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  for (const auto& [k, v] : set) env[k] = v;
  return env;
}

void markReturningUser(const std::filesystem::path& configHome) {
  DefaultsStore defaults(configHome / "zarn-nimbar" / "defaults.json");
  // A value that is already stored stays as it is.
  if (!defaults.contains("ZarnNimbar.onboarding.v1.finished")) defaults.set("ZarnNimbar.onboarding.v1.finished", true);
}

std::map<std::string, std::string> onScreenEnvironment(const std::map<std::string, std::string>& base,
                                                       const std::filesystem::path& home,
                                                       const std::filesystem::path& configHome,
                                                       const std::string& display) {
  // A returning user: the first-run tour does not open over the panel.
  markReturningUser(configHome);
  // The fixed entries go in last, so they win over the same names in `base`.
  auto env = environmentWith(base);
  for (const auto& [key, value] : std::map<std::string, std::string>{{"HOME", home.string()},
                                                                     {"XDG_CONFIG_HOME", configHome.string()},
                                                                     {"DISPLAY", display},
                                                                     {"QT_QPA_PLATFORM", "xcb"}})
    env.insert_or_assign(key, value);
  return env;
}

std::unique_ptr<ChildProcess> startListeningApplication(const std::map<std::string, std::string>& env,
                                                        const std::filesystem::path& home,
                                                        const std::filesystem::path& log) {
  auto app = std::make_unique<ChildProcess>(binaryDir() / "ZarnNimbar", std::vector<std::string>{}, env, log);
  if (app->started())
    waitUntil([&] { return !app->running() || std::filesystem::exists(agentSocketPath(home)); }, 30000);
  return app;
}

}  // namespace nimbar::test
