#pragma once

#include "app/nimbar_app.h"

#include <string>
#include <vector>

namespace nimbar {

// Fills the first-run flow's start-up steps from the panel core's exports:
// whether it should start, its events, the greeting it holds back, showing
// it, and the preview mode ("--onboarding-preview", with "--zh" or "--en"
// forcing the language). An export the core lacks leaves its step empty.
void nimbarAddOnboardingServices(NimbarAppServices& services, const NimbarPanelCore& core,
                                 const std::vector<std::string>& args);

// The language the preview is forced to: "zh", "en", or empty to keep it.
std::string nimbarPreviewLanguage(const std::vector<std::string>& args);

}  // namespace nimbar
