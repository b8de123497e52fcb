#pragma once

namespace nimbar {

// The exported entries of the first-run flow, on the process's controller.
bool nimbarOnboardingShouldStart();
void nimbarOnboardingInstallEvents();
void nimbarOnboardingShow(bool force, bool companion);
// Preview mode: "zh" or "en" forces the texts; null keeps them.
void nimbarOnboardingPreview(const char* language);

}  // namespace nimbar
