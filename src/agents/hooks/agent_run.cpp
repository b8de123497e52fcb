#include "agents/hooks/agent_run.h"

#include "core/background.h"
#include "core/process_run.h"


#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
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

bool executable(const char* path) { return path && *path == '/' && ::access(path, X_OK) == 0; }

std::vector<std::string> environmentWithHome(const std::filesystem::path& home) {
  std::vector<std::string> environment;
  for (auto& entry : processEnvironment())
    if (!entry.starts_with("HOME=")) environment.push_back(std::move(entry));
  environment.push_back("HOME=" + home.string());
  return environment;
}

}  // namespace

std::string agentLoginShell() {
  if (const char* shell = std::getenv("SHELL"); executable(shell)) return shell;
  if (const passwd* entry = ::getpwuid(::getuid()); entry && executable(entry->pw_shell))
    return entry->pw_shell;
  return "/bin/sh";
}

std::string agentShellQuote(const std::vector<std::string>& args) {
  std::string line;
  for (const auto& arg : args) {
    if (!line.empty()) line += ' ';
    line += '\'';
    for (char c : arg) line += c == '\'' ? std::string("'\\''") : std::string(1, c);
    line += '\'';
  }
  return line;
}

int agentRun(const std::vector<std::string>& args, const std::filesystem::path& home, double timeout) {
  if (!agentCommandsEnabled) return -1;
  ProcessRunRequest request;
  request.executable = agentLoginShell();
  request.arguments = {"-lc", agentShellQuote(args)};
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
    if (!agentRunning().insert(key).second) return;
  }
  background::enqueue("zarn.nimbar.agent-commands", [key, work = std::move(work)] {
    work();
    std::lock_guard guard(agentRunLock());
    agentRunning().erase(key);
  });
}

}  // namespace nimbar
