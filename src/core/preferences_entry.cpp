/*
 * Moves the preferences record between the defaults file, its owner and the host. Every change
 * goes through owner.assignPref, which runs runPreferencesChangeHandler, so side effects, saving
 * and publishing happen there and not in the callers. While the defaults file is unread, the
 * owner's baseline holds the record as it was at load and blocks saving until
 * takeStoredPreferences has laid the user's edits over the stored record. Host requests enter
 * through nimbarPreferences and get their answer as its return value.
 */
#include "core/preferences_entry.h"

#include "core/defaults_store.h"
#include "core/json/json_read.h"

namespace nimbar {

namespace {

std::optional<std::string> serialise(const nlohmann::json& value) {
  try {
    return value.dump();
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;  // text that is not valid UTF-8
  }
}

// Keeps desktopPatching set for the length of one host request.
class DesktopPatching {
 public:
  explicit DesktopPatching(NimbarPreferencesOwner& owner) : owner_(owner) {
    owner_.setDesktopPatching(true);
  }
  // Clears the flag on each way out of nimbarPreferences, including the early return for a refused
  // patch.
  ~DesktopPatching() { owner_.setDesktopPatching(false); }
  DesktopPatching(const DesktopPatching&) = delete;
  DesktopPatching& operator=(const DesktopPatching&) = delete;

 private:
  NimbarPreferencesOwner& owner_;
};

// A missing key, 1 or the text "true" all count as false; the type test also keeps get<bool>()
// from throwing.
bool isTrue(const nlohmann::json& request, const char* key) {
  auto it = request.find(key);
  return it != request.end() && it->is_boolean() && it->get<bool>();
}

}  // namespace

void loadPreferences(NimbarPreferencesOwner& owner) {
  if (owner.defaults().unread()) {
    // Set before the wait is registered, because takeStoredPreferences does nothing without a
    // baseline.
    owner.unreadBaseline() = owner.pref();
    if (!owner.preview())
      owner.storedPreferencesWait = owner.defaults().whenRead([&owner] { takeStoredPreferences(owner); });
    return;
  }
  if (auto stored = loadNimbarPreferences(owner.defaults())) owner.assignPref(std::move(*stored));
}

bool takeStoredPreferences(NimbarPreferencesOwner& owner) {
  auto& baseline = owner.unreadBaseline();
  if (!baseline || owner.preview() || !owner.defaults().readIfUnread()) return false;
  const auto before = encodeNimbarPreferences(*baseline);
  // Must be empty before assignPref below: the change handler calls this function again, and only
  // a missing baseline makes that nested call return false and lets the handler go on to save.
  baseline.reset();
  owner.storedPreferencesWait.reset();
  auto stored = loadNimbarPreferences(owner.defaults());
  if (!stored) {
    // The record in use stays, and false lets a calling change handler carry on and save it.
    owner.storedPreferencesKnown();
    return false;
  }
  const auto now = encodeNimbarPreferences(owner.pref());
  // Only keys that differ from the baseline go into the patch. If the user changed just the
  // duration from 25 to 50, that one value is laid over the stored record; an edit that was undone
  // again leaves the stored value in force.
  auto changed = nlohmann::json::object();
  for (const auto& [key, value] : now.items())
    if (!before.contains(key) || before[key] != value) changed[key] = value;
  auto outcome = applyNimbarPreferencesPatch(*stored, changed);
  // If the merged record is refused, the stored one is assigned without the edits.
  if (auto* merged = std::get_if<NimbarPreferences>(&outcome)) stored = std::move(*merged);
  owner.assignPref(std::move(*stored));
  owner.storedPreferencesKnown();
  return true;
}

void runPreferencesChangeHandler(NimbarPreferencesOwner& owner, const NimbarPreferences& old) {
  // The stored record came in: its own assignment ran the handler.
  if (takeStoredPreferences(owner)) return;
  const NimbarPreferences next = owner.pref();
  if (old.agentHiddenDirs != next.agentHiddenDirs ||
      old.agentHiddenPrompts != next.agentHiddenPrompts)
    owner.dropAgentListCaches();
  if (old.agentIdleCleanup != next.agentIdleCleanup) owner.agentIdleCleanupChanged();
  if (old.agentStatusColors != next.agentStatusColors)
    owner.applyAgentStatusColors(next.agentStatusColors);
  if (old.light != next.light) owner.applyTone();
  if (old.duration != next.duration && !owner.snapshotHasTimer())
    owner.setFocusDuration(next.duration);
  // With a baseline still present, saving would overwrite a stored record that has not been read
  // yet.
  if (!owner.preview() && !owner.unreadBaseline()) saveNimbarPreferences(owner.defaults(), next);
  if (!next.enabled) owner.dropDeferredCompletion();
  owner.keepTabVisible();
  owner.tick();
  if (!old.enabled && next.enabled) owner.greet();
  owner.controllerPreferencesChanged();
  owner.reschedule();
  if (!owner.desktopPatching()) publishPreferences(owner);
}

void publishPreferences(NimbarPreferencesOwner& owner) {
  nlohmann::json message{
      {"action", "preferences-changed"},
      {"preferences", nimbarPreferencesObject(owner.pref(), owner.agentHookStatus())}};
  if (auto text = serialise(message)) owner.sendToHost(*text);
}

std::optional<NimbarPreferenceRefusal> updatePreferences(NimbarPreferencesOwner& owner,
                                                         const nlohmann::json& patch) {
  // Returns before assignPref, which would run the whole change handler even for an equal record.
  if (patch.is_object() && patch.empty()) return std::nullopt;
  auto outcome = applyNimbarPreferencesPatch(owner.pref(), patch);
  if (auto* refusal = std::get_if<NimbarPreferenceRefusal>(&outcome)) return *refusal;
  auto candidate = std::get<NimbarPreferences>(std::move(outcome));
  const bool enabled = candidate.enabled;
  owner.assignPref(std::move(candidate));
  // Applies to every accepted patch that leaves the panel off, also when it was off before.
  if (!enabled) {
    owner.cancelInteractionWork();
    owner.collapse();
  }
  return std::nullopt;
}

std::optional<std::string> nimbarPreferences(NimbarPreferencesOwner* owner,
                                             std::string_view request) {
  if (!owner) return std::nullopt;
  auto parsed = parseJson(request);
  if (!parsed) return std::nullopt;
  // The host is answered from the stored record once the file reads.
  takeStoredPreferences(*owner);
  const auto body = parsed->is_object() ? *parsed : nlohmann::json::object();

  // Begins after takeStoredPreferences, so a stored record taken in there is still published to
  // the host.
  DesktopPatching patching(*owner);
  if (auto it = body.find("preferences"); it != body.end()) {
    if (!it->is_object() || updatePreferences(*owner, *it)) return std::nullopt;
  }
  // Comes after the patch, so a request with both ends up with the defaults.
  if (isTrue(body, "reset")) owner->assignPref(NimbarPreferences());
  if (isTrue(body, "previewSound")) {
    if (owner->pref().tone == "classic")
      owner->playPreviewCue();
    else
      owner->playPreviewTone(784);
  }
  if (auto it = body.find("agentHooks"); it != body.end() && it->is_boolean())
    owner->setAgentHooks(it->get<bool>());
  if (auto it = body.find("command"); it != body.end() && it->is_string())
    owner->runSettingsCommand(it->get<std::string>());
  return serialise(nimbarPreferencesObject(owner->pref(), owner->agentHookStatus()));
}

}  // namespace nimbar
