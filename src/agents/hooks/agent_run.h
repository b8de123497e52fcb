#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace nimbar {

// Master switch of the plug-in commands: while false, `agentRun` starts
// nothing and answers -1, and `agentRunOnce` drops its work.
extern std::atomic<bool> agentCommandsEnabled;

// Runs `args` (program first) through the login shell with "-lc", HOME set
// to `home`, input from /dev/null, output discarded, and waits up to
// `timeout` seconds. Answers the exit status; -1 when commands are switched
// off or the shell cannot start; -2 after the time-out, once the shell's
// process group has been sent TERM (then KILL) and reaped. Blocks; never on
// the main thread.
int agentRun(const std::vector<std::string>& args, const std::filesystem::path& home,
             double timeout = 10);

// Runs `work` on the global background pool unless a job of the same key is
// still queued or running; then the request is dropped.
void agentRunOnce(const std::string& key, std::function<void()> work);

}  // namespace nimbar
