#pragma once

#include <functional>
#include <string>

namespace nimbar {

// Events the first-run flow listens for ("settings-open", "settings-close");
// empty until the flow fills it.
std::function<void(const std::string&)>& nimbarOnboardingEvent();

// Opens the settings window at a section's raw value ("" keeps the section
// shown last); the settings window fills it when its library is installed.
std::function<void(const std::string&)>& nimbarSettingsOpener();

}  // namespace nimbar
