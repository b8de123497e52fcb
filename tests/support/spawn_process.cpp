/*
 * Starts child programs with a chosen environment and chosen streams, and gathers what they print.
 * runTestCase() builds on spawnProcess(), giving it the writing end of a pipe as standard output,
 * reading to the end and then reaping the child. spawnProcess() itself does not wait, so its
 * caller has to reap the pid. commandOutput() goes through the shell instead and inherits this
 * process's environment.
 */
#include "spawn_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace nimbar::test {

pid_t spawnProcess(std::vector<std::string> args, const std::map<std::string, std::string>& env,
                   const SpawnStreams& streams) {
  if (args.empty()) return -1;
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // Under a sanitizer the child runs with the test's sanitizer settings
  // (suppressions, report files, no leak reports) whatever else it is given.
  std::map<std::string, std::string> environment = env;
  // emplace() leaves an existing key alone, so a sanitizer setting given in env wins over the one
  // inherited from the test.
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"})
    if (const char* value = std::getenv(name)) environment.emplace(name, value);
  std::vector<std::string> envText;
  for (const auto& [k, v] : environment) envText.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& e : envText) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (streams.stdoutFd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, streams.stdoutFd, 1);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  }
  const int mode = O_WRONLY | O_CREAT | (streams.appendStderr ? O_APPEND : O_TRUNC);
  posix_spawn_file_actions_addopen(&actions, 2, streams.stderrFile.c_str(), mode, 0600);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// The started check matters because status begins as 0, which would otherwise read as a clean
// exit.
bool ChildCase::exitedCleanly() const { return started && WIFEXITED(status) && WEXITSTATUS(status) == 0; }

ChildCase runTestCase(const std::string& name, const std::map<std::string, std::string>& env,
                      const std::filesystem::path& errors) {
  ChildCase run;
  char self[4096];
  // readlink() adds no terminating zero, so one byte is kept free for it.
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return run;
  self[n] = '\0';
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return run;
  const pid_t child = spawnProcess({self, "--gtest_filter=" + name}, env, {out[1], errors, false});
  ::close(out[1]);
  if (child <= 0) {
    ::close(out[0]);
    return run;
  }
  run.started = true;
  char buffer[4096];
  // Output is drained before the wait: a child that fills the pipe would block and never end if
  // waited for first. The loop ends once the writing ends are closed, which is why this process
  // closes its own above.
  for (ssize_t got; (got = ::read(out[0], buffer, sizeof buffer)) > 0;)
    run.output.append(buffer, static_cast<size_t>(got));
  ::close(out[0]);
  ::waitpid(child, &run.status, 0);
  return run;
}

// Trailing newlines are all dropped, as the shell's $(...) does: "a\n\n" gives "a". If popen()
// fails the result is empty.
std::string commandOutput(const std::string& command) {
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
    ::pclose(pipe);
  }
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

}  // namespace nimbar::test
