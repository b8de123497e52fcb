/*
 * Carries out the fake host's window and hook steps in its own fields and logs each one, so tests
 * can check both state and calls.
 */
#include "recording_host.h"

#include <algorithm>

namespace nimbar::test {

int RecordingHost::count(const std::string& entry) const {
  return static_cast<int>(std::count(log.begin(), log.end(), entry));
}

void RecordingHost::buildWindow() {
  visible = true;
  log.push_back("window");
}

void RecordingHost::teardownWindows() {
  visible = false;
  demoOpen = false;
  log.push_back("teardown");
}

std::string RecordingHost::installAgentHooks(const std::set<std::string>& skipping) {
  log.push_back("install");
  // Agents count as connected even when `hookError` is set; the error is only passed back.
  for (auto& a : agents)
    if (!skipping.count(a.id)) a.connected = true;
  return hookError;
}

std::string RecordingHost::setAgentHook(const std::string& id, bool on) {
  log.push_back((on ? "hook on " : "hook off ") + id);
  for (auto& a : agents)
    if (a.id == id) a.connected = on;
  return hookError;
}

}  // namespace nimbar::test
