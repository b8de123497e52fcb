#include "waiting_hook.h"

#include "agents/hooks/hook_events.h"
#include "temp_home.h"

#include <csignal>
#include <unistd.h>

namespace nimbar::test {

WaitingHook::WaitingHook(const std::filesystem::path& home, const nlohmann::json& event) {
  QProcessEnvironment environment;
  environment.insert("HOME", QString::fromStdString(home.string()));
  environment.insert("PATH", "/usr/bin:/bin");
  process_.setProcessEnvironment(environment);
  process_.setChildProcessModifier([] { ::setpgid(0, 0); });
  process_.start("/bin/sh", {"-c", QString::fromStdString(agentHookCommand("claude"))});
  process_.waitForStarted();
  process_.write(QByteArray::fromStdString(event.dump()));
  // Written now: QProcess otherwise writes only when an event loop runs, and
  // a caller that blocks on something else would leave the hook waiting for
  // its input.
  process_.waitForBytesWritten(5000);
  process_.closeWriteChannel();
}

WaitingHook::~WaitingHook() {
  if (process_.state() == QProcess::NotRunning) return;
  ::kill(-static_cast<pid_t>(process_.processId()), SIGKILL);
  process_.waitForFinished();
}

std::optional<std::string> WaitingHook::output() {
  if (!waitUntil([this] { return process_.state() == QProcess::NotRunning; }, 10000)) return std::nullopt;
  return process_.readAllStandardOutput().toStdString();
}

}  // namespace nimbar::test
