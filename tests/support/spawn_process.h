#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <sys/types.h>

namespace nimbar::test {

// How a spawned process's standard streams are wired: stdin is /dev/null;
// stdout goes to `stdoutFd` (or /dev/null when it is -1); stderr goes to
// `stderrFile`, appended or truncated.
struct SpawnStreams {
  int stdoutFd = -1;
  std::filesystem::path stderrFile = "/dev/null";
  bool appendStderr = false;
};

// Starts `args[0]` (looked up on PATH when it holds no slash) with exactly
// the environment `env`; the process id, or -1 when it could not start.
pid_t spawnProcess(std::vector<std::string> args, const std::map<std::string, std::string>& env,
                   const SpawnStreams& streams);

}  // namespace nimbar::test
