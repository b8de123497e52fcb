#pragma once

#include "panel/onboarding_hooks.h"

#include <functional>
#include <string>

namespace nimbar {

// Opens the settings window at a section's raw value ("" keeps the section
// shown last); the settings window fills it when its library is installed.
std::function<void(const std::string&)>& nimbarSettingsOpener();

}  // namespace nimbar
