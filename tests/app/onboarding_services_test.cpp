// The first-run steps the application fills from the core's exports.
#include "app/onboarding_services.h"

#include <gtest/gtest.h>

#include <string>

using namespace nimbar;

namespace {

// The fakes below, except shouldStart, append their name and arguments here, so one string
// comparison checks which ran, in what order and with what values.
std::string calls;
int shouldStart() { return 1; }
void installEvents() { calls += "events;"; }
void suppress(int on) { calls += "suppress " + std::to_string(on) + ";"; }
// The two flags are written without a separator: force 1 and companion 0 give "show 10;".
void show(int force, int companion) { calls += "show " + std::to_string(force) + std::to_string(companion) + ";"; }
// A null language is logged as a word, because building a std::string from a null pointer is
// undefined.
void preview(const char* language) { calls += std::string("preview ") + (language ? language : "null") + ";"; }

TEST(OnboardingServices, ExportsFillTheStartUpSteps) {
  NimbarPanelCore core;
  core.onboardingShouldStart = shouldStart;
  core.onboardingInstallEvents = installEvents;
  core.onboardingSuppressGreeting = suppress;
  core.onboardingShow = show;
  core.onboardingPreview = preview;
  struct Case {
    std::vector<std::string> args;
    std::string expected;
  };
  for (const Case& c : {Case{{"--onboarding-preview"}, "preview null;"},
                        Case{{"--onboarding-preview", "--zh"}, "preview zh;"},
                        Case{{"--en", "--onboarding-preview"}, "preview en;"}}) {
    NimbarAppServices services;
    nimbarAddOnboardingServices(services, core, c.args);
    // Cleared after the services are filled, so the comparison covers only what the preview step
    // itself calls.
    calls.clear();
    services.runOnboardingPreview();
    EXPECT_EQ(calls, c.expected);
  }
  NimbarAppServices services;
  nimbarAddOnboardingServices(services, core, {});
  calls.clear();
  EXPECT_TRUE(services.onboardingShouldStart());
  services.installOnboardingEvents();
  services.setSuppressGreeting(true);
  services.showOnboarding(true);
  // showOnboarding(true) passes one argument, yet the export receives two: force 1 and companion
  // 0.
  EXPECT_EQ(calls, "events;suppress 1;show 10;");

  // A core without exports leaves these steps empty, so a caller can test one before calling it.
  NimbarAppServices none;
  nimbarAddOnboardingServices(none, NimbarPanelCore{}, {});
  EXPECT_FALSE(none.onboardingShouldStart || none.showOnboarding || none.runOnboardingPreview);
}

}  // namespace
