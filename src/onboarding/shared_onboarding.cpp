#include "core/defaults_store.h"
#include "model/scheduler.h"
#include "onboarding/nimbar_onboarding.h"
#include "onboarding/panel_onboarding_host.h"

namespace nimbar {

namespace {

// Read in preview mode instead of the user's own defaults.
DefaultsStore& previewStore() {
  static DefaultsStore store(DefaultsStore::defaultPath().parent_path() / "org.zarn.nimbar.preview.json");
  return store;
}

}  // namespace

NimbarOnboarding& NimbarOnboarding::shared() {
  static PanelOnboardingHost panelHost;
  static NimbarOnboarding flow(panelHost, {&DefaultsStore::shared(), &previewStore()}, NimbarScheduler::system(),
                               false);
  return flow;
}

}  // namespace nimbar
