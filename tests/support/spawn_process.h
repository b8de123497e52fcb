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

// What the shell command `command` wrote on its standard output, without
// its trailing newlines.
std::string commandOutput(const std::string& command);

// What a test case run in a child process of this test program printed and
// how it ended; `started` is false when no child could be started.
struct ChildCase {
  bool started = false;
  std::string output;  // its standard output
  int status = 0;      // as waitpid gives it
  bool exitedCleanly() const;
};

// Runs this test program again, as a child with exactly the environment
// `env`, for the one case `name` ("Suite.Case"); its standard error goes to
// `errors`. Waits for the child to end.
ChildCase runTestCase(const std::string& name, const std::map<std::string, std::string>& env,
                      const std::filesystem::path& errors);

}  // namespace nimbar::test
