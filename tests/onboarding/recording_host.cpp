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

}  // namespace nimbar::test
