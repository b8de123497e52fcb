#pragma once

#include "core/preferences.h"
#include "core/preferences_storage.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace nimbar {

class DefaultsStore;

// What the preferences code needs of the panel model that holds the
// record. The model implements it; tests use a recording fake. All of it
// runs on the main thread.
class NimbarPreferencesOwner {
 public:
  virtual ~NimbarPreferencesOwner() = default;

  // The record. assignPref stores `next` and then runs
  // runPreferencesChangeHandler with the previous record, on every
  // assignment, also of an equal record.
  virtual const NimbarPreferences& pref() const = 0;
  virtual void assignPref(NimbarPreferences next) = 0;

  // The first-run demonstration's model: saves nothing.
  virtual bool preview() const = 0;
  // True while nimbarPreferences applies a host request.
  virtual bool desktopPatching() const = 0;
  virtual void setDesktopPatching(bool on) = 0;
  virtual DefaultsStore& defaults() = 0;
  // The record as it stood when the defaults file could not be opened at
  // load (the process out of descriptors or memory, another program's
  // lease); none once it was read.
  virtual std::optional<NimbarPreferences>& unreadBaseline() = 0;
  // Runs once the stored record was taken in after such a load, also when
  // nothing usable was stored: the user's preferences are known from now on.
  virtual void storedPreferencesKnown() {}
  // While the record is unknown: the wait for the defaults file (see
  // loadPreferences).
  std::shared_ptr<void> storedPreferencesWait;
  // The agent integration state merged into every preferences object.
  virtual nlohmann::json agentHookStatus() const = 0;
  // The host callback: one compact JSON text.
  virtual void sendToHost(const std::string& message) = 0;

  // Steps of the change handler, in the order it calls them.
  virtual void dropAgentListCaches() = 0;
  virtual void agentIdleCleanupChanged() = 0;
  // Replaces the agent status palette with the overrides parsed from `text`.
  virtual void applyAgentStatusColors(const std::string& text) = 0;
  // setNimbarColors(NimbarColors(nimbarToneFor(snapshot theme, pref().light))).
  virtual void applyTone() = 0;
  virtual bool snapshotHasTimer() const = 0;
  virtual void setFocusDuration(int64_t minutes) = 0;
  virtual void dropDeferredCompletion() = 0;
  // When the current tab is not among the visible tabs: moves to the first
  // visible one, closes the cat chat and persona picker, reports the size.
  virtual void keepTabVisible() = 0;
  virtual void tick() = 0;
  // The controller's greeting; does nothing unless the controller exists
  // and owns this model.
  virtual void greet() = 0;
  // Tells the controller, when it exists.
  virtual void controllerPreferencesChanged() = 0;
  virtual void reschedule() = 0;

  // After an edit that switches the panel off: the controller's pending
  // interaction work is cancelled (when it exists) and the panel collapses.
  virtual void cancelInteractionWork() = 0;
  virtual void collapse() = 0;

  // Host requests.
  virtual void playPreviewCue() = 0;                // the "done" cue
  virtual void playPreviewTone(double hertz) = 0;
  virtual void setAgentHooks(bool on) = 0;          // with no tool skipped
  virtual void runSettingsCommand(const std::string& command) = 0;
};

// Loading at the model's creation: the stored (or migrated) record is
// assigned, so the change handler runs with the default record as the
// previous one; with nothing usable stored the defaults stay and the
// handler does not run. When the defaults file cannot be opened yet, the
// record is taken in as soon as it can be (takeStoredPreferences).
void loadPreferences(NimbarPreferencesOwner& owner);

// When the defaults file could not be opened at load, the record in use
// began as the defaults and nothing is saved over the stored one. Once the
// file reads, the stored record is assigned with what the user changed
// since laid over it (true then). Called by the change handler, by the
// model's periodic usage tick, by a host request and once the file reads.
bool takeStoredPreferences(NimbarPreferencesOwner& owner);

// Runs after every assignment of the record (`old` is the previous one):
// drops caches, re-applies colours, duration and tab, saves (unless a
// preview), ticks, tells the controller, reschedules and publishes (unless
// a host request is being applied).
void runPreferencesChangeHandler(NimbarPreferencesOwner& owner, const NimbarPreferences& old);

// Sends {"action":"preferences-changed","preferences":...} to the host;
// nothing when it cannot be serialised.
void publishPreferences(NimbarPreferencesOwner& owner);

// A validated partial edit. An empty patch changes nothing. A refused patch
// leaves the record as it was, unsaved and unpublished, and gives the reason.
std::optional<NimbarPreferenceRefusal> updatePreferences(NimbarPreferencesOwner& owner,
                                                         const nlohmann::json& patch);

// The host round trip: a JSON request with the optional keys "preferences"
// (a patch), "reset", "previewSound", "agentHooks" and "command"; answers
// the preferences object as compact JSON text. None when there is no owner
// (no controller), when the text is not JSON, or when the patch is refused
// (the later keys are then not processed). Nothing is published meanwhile.
std::optional<std::string> nimbarPreferences(NimbarPreferencesOwner* owner, std::string_view request);

}  // namespace nimbar
