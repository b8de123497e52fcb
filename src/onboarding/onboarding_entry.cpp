/*
 * Forwards the free entry functions of the first-run flow to the one shared NimbarOnboarding.
 */
#include "onboarding/onboarding_entry.h"

#include "core/language.h"
#include "onboarding/nimbar_onboarding.h"

#include <string_view>

namespace nimbar {

bool nimbarOnboardingShouldStart() { return NimbarOnboarding::shared().shouldStart(); }

void nimbarOnboardingInstallEvents() { NimbarOnboarding::shared().installEvents(); }

void nimbarOnboardingShow(bool force, bool companion) { NimbarOnboarding::shared().show(force, companion); }

void nimbarOnboardingPreview(const char* language) {
  const std::string_view lang = language ? language : "";
  // Any other word leaves the language alone. Language and preview flag are both set before
  // show(), so the first card is already built with them.
  if (lang == "zh" || lang == "--zh") setNimbarEnglish(false);
  if (lang == "en" || lang == "--en") setNimbarEnglish(true);
  NimbarOnboarding& flow = NimbarOnboarding::shared();
  flow.setPreview(true);
  flow.show(true, false);
}

}  // namespace nimbar
