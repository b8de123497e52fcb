/*
 * Wraps the panel core's C function pointers as start-up steps of the first-run flow, turning ints
 * into bools and back.
 */
#include "app/onboarding_services.h"

namespace nimbar {

std::string nimbarPreviewLanguage(const std::vector<std::string>& args) {
  std::string language;
  // The last matching flag wins, so "--zh --en" gives "en".
  for (const auto& arg : args) {
    if (arg == "--zh") language = "zh";
    if (arg == "--en") language = "en";
  }
  return language;
}

void nimbarAddOnboardingServices(NimbarAppServices& services, const NimbarPanelCore& core,
                                 const std::vector<std::string>& args) {
  if (auto shouldStart = core.onboardingShouldStart)
    services.onboardingShouldStart = [shouldStart] { return shouldStart() != 0; };
  if (auto suppress = core.onboardingSuppressGreeting)
    services.setSuppressGreeting = [suppress](bool on) { suppress(on ? 1 : 0); };
  if (auto install = core.onboardingInstallEvents) services.installOnboardingEvents = install;
  if (auto show = core.onboardingShow) services.showOnboarding = [show](bool force) { show(force ? 1 : 0, 0); };
  if (auto preview = core.onboardingPreview) {
    const std::string language = nimbarPreviewLanguage(args);
    // An empty language reaches the core as null. The string is captured by value, so the step
    // does not depend on args still existing when it runs.
    services.runOnboardingPreview = [preview, language] { preview(language.empty() ? nullptr : language.c_str()); };
  }
}

}  // namespace nimbar
