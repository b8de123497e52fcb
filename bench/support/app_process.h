#pragma once

#include <filesystem>
#include <functional>
#include <optional>

#include <sys/types.h>

namespace nimbar::bench {

// The built application run as a user runs it, offscreen, in a temporary
// home of its own (HOME, XDG_CONFIG_HOME, XDG_DATA_HOME under it). The
// program is $NIMBAR_BENCH_APP when set, to measure another build alike.
// `prepare` fills the home before the start (hooks, stored preferences,
// saved sessions); `descriptorLimit` caps the child's open files. The
// destructor ends the child (SIGTERM, then SIGKILL) and removes the home.
// Stores in the home's defaults that the first-run tour was done, so the
// application starts as for a returning user.
void markFirstRunDone(const std::filesystem::path& configHome);

class AppProcess {
 public:
  struct Options {
    std::function<void(const std::filesystem::path& home)> prepare;
    std::optional<long> descriptorLimit;
  };
  AppProcess(const std::filesystem::path& program, const Options& options);
  ~AppProcess();
  AppProcess(const AppProcess&) = delete;
  AppProcess& operator=(const AppProcess&) = delete;

  const std::filesystem::path& home() const { return home_; }
  std::filesystem::path configHome() const { return home_ / ".config"; }
  pid_t pid() const { return pid_; }
  bool running() const;
  // Waits until `ready` holds (true) or the child has exited (false).
  bool awaitReady(const std::function<bool()>& ready) const;
  // CPU time the child has used so far, all its threads, in seconds.
  double cpuSeconds() const;
  // The child's CPU seconds over `seconds` of wall time from now.
  double cpuOver(double seconds) const;

 private:
  std::filesystem::path home_;
  pid_t pid_ = -1;
  mutable bool exited_ = false;  // reaped
};

// Waits until the application serves its agent socket and has written its
// pid file; aborts when it exits first (there is nothing to measure then).
void awaitServing(const AppProcess& app);

}  // namespace nimbar::bench
