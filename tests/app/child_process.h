#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <sys/types.h>

namespace nimbar::test {

// A real child process with its own environment; stderr goes to a file,
// and stdout too when `stdoutFile` is given (else nowhere).
class ChildProcess {
 public:
  ChildProcess(const std::filesystem::path& program, const std::vector<std::string>& args,
               const std::map<std::string, std::string>& env,
               const std::filesystem::path& stderrFile, const std::filesystem::path& stdoutFile = {});
  ~ChildProcess();  // kills a child that still runs
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  // Waits for the exit; the exit status, or -1 when it was killed by a signal.
  int wait();
  // True while the child has not exited (does not reap it otherwise).
  bool running();
  void signal(int sig);

 private:
  pid_t pid_ = -1;
  bool reaped_ = false;
  int status_ = 0;
};

// The current environment with these entries replaced.
std::map<std::string, std::string> environmentWith(const std::map<std::string, std::string>& set);

// Stores that the first-run tour was finished, so the application starts
// as for a returning user.
void markReturningUser(const std::filesystem::path& configHome);

// The environment of the real application on a private X display: `base`
// (say, an accessibility bus's variables) over the current one, with the
// home and config folders and the display set, on Qt's X11 platform.
std::map<std::string, std::string> onScreenEnvironment(const std::map<std::string, std::string>& base,
                                                       const std::filesystem::path& home,
                                                       const std::filesystem::path& configHome,
                                                       const std::string& display);

// Starts the built application with `env`, its errors going to `log`, and
// waits up to 30 s until it listens on the agent socket under `home`. The
// process comes back also when it ended first: check running().
std::unique_ptr<ChildProcess> startListeningApplication(const std::map<std::string, std::string>& env,
                                                        const std::filesystem::path& home,
                                                        const std::filesystem::path& log);

}  // namespace nimbar::test
