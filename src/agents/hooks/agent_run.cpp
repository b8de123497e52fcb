/*
 * Runs tool commands through the user's login shell and keeps background jobs from piling up.
 * `agentRun` blocks for one command, while `agentRunOnce` queues work under a key that stays in a
 * shared, locked set until the work returns. Both check the master switch when called.
 */
#include "agents/hooks/agent_run.h"

#include "core/background.h"
#include "core/process_run.h"
#include "core/text.h"

#include <mutex>
#include <set>

namespace nimbar {

std::atomic<bool> agentCommandsEnabled{true};

namespace {

std::mutex& agentRunLock() {
  static std::mutex lock;
  return lock;
}

std::set<std::string>& agentRunning() {
  static std::set<std::string> running;
  return running;
}

std::vector<std::string> environmentWithHome(const std::filesystem::path& home) {
  std::vector<std::string> environment;
  // The inherited HOME is dropped before ours is added, as lookups usually take the first of two
  // equal names.
  for (auto& entry : processEnvironment())
    if (!entry.starts_with("HOME=")) environment.push_back(std::move(entry));
  environment.push_back("HOME=" + home.string());
  return environment;
}

}  // namespace

int agentRun(const std::vector<std::string>& args, const std::filesystem::path& home, double timeout) {
  if (!agentCommandsEnabled) return -1;
  ProcessRunRequest request;
  // Run with "-lc" the login shell reads the user's profile, so tools are
  // found on the PATH it sets up.
  request.executable = userLoginShell();
  request.arguments = {"-lc", shellCommandLine(args)};
  request.environment = environmentWithHome(home);
  request.timeout = timeout;
  request.killGrace = 1;
  const auto result = processRun(request);
  if (!result.started) return -1;
  if (result.timedOut) return -2;
  return result.code;
}

void agentRunOnce(const std::string& key, std::function<void()> work) {
  if (!agentCommandsEnabled) return;
  {
    std::lock_guard guard(agentRunLock());
    // A failed insert means the key is still queued or running.
    if (!agentRunning().insert(key).second) return;
  }
  background::enqueue("zarn.nimbar.agent-commands", [key, work = std::move(work)] {
    // Runs without the lock, so a slow job does not hold up requests under other keys.
    work();
    std::lock_guard guard(agentRunLock());
    agentRunning().erase(key);
  });
}

}  // namespace nimbar
