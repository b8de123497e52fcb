// The companion link's start-up steps reach the panel core's entries.
#include "app/app_entry.h"
#include "app/companion_services.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace nimbar {
namespace {

// The stubs are plain functions that cannot capture anything, so they share this log, which also
// records their order.
std::vector<std::string> calls;
void relay(const char* json) { calls.push_back(std::string("relay ") + json); }
void press(const char* json) { calls.push_back(std::string("press ") + json); }
void installPresses(void (*callback)(const char*)) {
  calls.push_back("install presses");
  // Calls back at once, so the log shows which function was handed over.
  callback("{}");
}
void start(const char* version) { calls.push_back(std::string("start ") + version); }
void record() { calls.push_back("record"); }
void changed() { calls.push_back("changed"); }

TEST(CompanionServices, StepsCallTheCore) {
  NimbarPanelCore core;
  NimbarAppServices empty;
  nimbarAddCompanionServices(empty, core);  // nothing to call: steps stay empty
  EXPECT_FALSE(empty.startCompanionLink || empty.installPluginSurfaces || empty.outgoing);

  core.companionOutgoing = relay;
  core.pluginOutgoing = press;
  core.pluginSurfacesInstall = installPresses;
  core.companionStart = start;
  core.companionRecordStatus = record;
  core.companionApplicationsChanged = changed;
  NimbarAppServices services;
  nimbarAddCompanionServices(services, core);
  // The core's own function is passed on unwrapped, so the pointers compare equal.
  EXPECT_EQ(services.outgoing, &relay);
  services.installPluginSurfaces();
  services.recordCompanionStatus();
  services.startCompanionLink();
  // Only checked for being set, never called, so "changed" is absent from the log below.
  ASSERT_TRUE(services.observeApplications);
  // The entries follow the order of the calls above, and "press {}" shows that pluginOutgoing was
  // given to the installer. The version is filled in by the step itself, which takes no argument.
  EXPECT_EQ(calls, (std::vector<std::string>{"install presses", "press {}", "record", "start " + nimbarAppVersion()}));
}

}  // namespace
}  // namespace nimbar
