/*
 * Holds the process-wide slots of the first-run flow: each accessor returns a function-local
 * static by reference, so assigning through it changes what later callers get, and a plain flag
 * carries the hiding switch.
 */
#include "panel/onboarding_hooks.h"

namespace nimbar {

namespace {
bool gHidesNimbar = false;
}  // namespace

NimbarOnboardingEventHook& nimbarOnboardingEvent() {
  static NimbarOnboardingEventHook hook;
  return hook;
}

NimbarOnboardingDemoJumpHook& nimbarOnboardingDemoJump() {
  static NimbarOnboardingDemoJumpHook hook;
  return hook;
}

NimbarOnboardingShowHook& nimbarOnboardingShowHook() {
  static NimbarOnboardingShowHook hook;
  return hook;
}

bool nimbarOnboardingHidesNimbar() { return gHidesNimbar; }
void setNimbarOnboardingHidesNimbar(bool on) { gHidesNimbar = on; }

}  // namespace nimbar
