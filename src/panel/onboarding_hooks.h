#pragma once

#include <functional>
#include <string>

namespace nimbar {

struct AgentSession;

// The globals through which the application talks to the first-run flow.
// Main thread only. The flow fills the two hooks; each is empty until then.

// Event names: "onboarding-companion" reaches the flow; "settings-open",
// "settings-close", "coffee-start", "git-preview" and "git-preview-close"
// are sent too and ignored by it.
using NimbarOnboardingEventHook = std::function<void(const std::string& name)>;
NimbarOnboardingEventHook& nimbarOnboardingEvent();

// Asked first by a jump to an agent's terminal: true means handled.
using NimbarOnboardingDemoJumpHook = std::function<bool(const AgentSession& session)>;
NimbarOnboardingDemoJumpHook& nimbarOnboardingDemoJump();

// Opens the first-run flow (`force` restarts it from its first step even
// when it was finished; `companion` starts at the companion step). The
// About page's "Meet Zarn Nimbar" calls it and is disabled while it is empty.
using NimbarOnboardingShowHook = std::function<void(bool force, bool companion)>;
NimbarOnboardingShowHook& nimbarOnboardingShowHook();

// While true the panel ignores the pointer (it does not open on hover).
bool nimbarOnboardingHidesNimbar();
void setNimbarOnboardingHidesNimbar(bool on);

// The greeting switch lives beside the install entries.
bool nimbarOnboardingSuppressGreeting();
void setNimbarOnboardingSuppressGreeting(bool on);

}  // namespace nimbar
