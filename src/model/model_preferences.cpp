/*
 * Carries out the steps the preferences code asks for by passing each on to the model, the shared
 * defaults store, the agent-hook functions or a controller. The current record lives in the model:
 * pref() reads it there and assignPref() replaces it whole. Steps that need a controller do
 * nothing when none is found.
 */
#include "model/model_preferences.h"

#include "core/defaults_store.h"
#include "model/model_services.h"
#include "model/nimbar_model.h"
#include "model/model_agent_hooks.h"

namespace nimbar {

// Hands out a reference, so copy the record before assignPref if the old values are still needed
// afterwards.
const NimbarPreferences& ModelPreferencesOwner::pref() const { return *model_.pref; }
void ModelPreferencesOwner::assignPref(NimbarPreferences next) { model_.pref = std::move(next); }
bool ModelPreferencesOwner::preview() const { return model_.preview; }
bool ModelPreferencesOwner::desktopPatching() const { return model_.desktopPatching; }
void ModelPreferencesOwner::setDesktopPatching(bool on) { model_.desktopPatching = on; }
DefaultsStore& ModelPreferencesOwner::defaults() { return DefaultsStore::shared(); }
void ModelPreferencesOwner::storedPreferencesKnown() { model_.takeRequestsAwaitingPreferences(); }

nlohmann::json ModelPreferencesOwner::agentHookStatus() const {
  // The nimbar:: prefix is needed: inside the class the plain name finds this member, which takes
  // no argument and hides the free function.
  return nimbar::agentHookStatus(model_);
}

void ModelPreferencesOwner::sendToHost(const std::string& message) {
  model_.sendTextToHost(message);
}

void ModelPreferencesOwner::dropAgentListCaches() { model_.invalidateAgentLists(); }

void ModelPreferencesOwner::agentIdleCleanupChanged() {
  nimbar::agentIdleCleanupChanged(model_);
}

void ModelPreferencesOwner::applyAgentStatusColors(const std::string& text) {
  model_.applyAgentStatusColors(text);
}

void ModelPreferencesOwner::applyTone() { model_.applyTone(); }
bool ModelPreferencesOwner::snapshotHasTimer() const { return model_.snapshot->timer.has_value(); }
void ModelPreferencesOwner::setFocusDuration(int64_t minutes) { model_.duration = minutes; }
void ModelPreferencesOwner::dropDeferredCompletion() { model_.deferredCompletion.reset(); }

void ModelPreferencesOwner::keepTabVisible() {
  // Nothing changes while the current tab is still shown. Otherwise the first visible tab takes
  // over, and front() relies on there being at least one.
  if (model_.tabShown(*model_.tab)) return;
  model_.tab = model_.visibleTabs().front();
  model_.catChatOpen = false;
  model_.catPersonaPickerOpen = false;
  // Called last, so the listener finds the new tab and the closed cat views already in place.
  if (model_.sizeChanged) model_.sizeChanged();
}

void ModelPreferencesOwner::tick() {
  model_.tick();
}

void ModelPreferencesOwner::greet() {
  // Goes to the controller tied to this model; false means the greeting is not limited to the
  // first time.
  if (auto* controller = nimbarControllerOf(&model_)) controller->greet(false);
}

void ModelPreferencesOwner::controllerPreferencesChanged() {
  if (auto* controller = nimbarControllerOf(&model_)) controller->preferencesChanged();
}

void ModelPreferencesOwner::reschedule() {
  model_.reschedule();
}

void ModelPreferencesOwner::cancelInteractionWork() {
  if (auto* controller = nimbarControllerOf(&model_)) controller->cancelInteractionWork();
}

void ModelPreferencesOwner::collapse() { model_.collapse(); }

void ModelPreferencesOwner::playPreviewCue() {
  // Previews go to the controller of the process, whichever model it owns, so they also work for a
  // model that has no controller of its own.
  if (auto* controller = nimbarController()) controller->playPreviewCue();
}

void ModelPreferencesOwner::playPreviewTone(double hertz) {
  if (auto* controller = nimbarController()) controller->playPreviewTone(hertz);
}

void ModelPreferencesOwner::setAgentHooks(bool on) {
  nimbar::setAgentHooks(model_, on);
}

void ModelPreferencesOwner::runSettingsCommand(const std::string& command) {
  nimbar::runSettingsCommand(model_, command);
}

}  // namespace nimbar
