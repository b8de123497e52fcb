/*
 * Declares the adapter through which the preferences code reads and changes one model. It is bound
 * to that model when constructed and implements the owner interface by passing the calls on. The
 * only state it keeps itself is the unread baseline.
 */
#pragma once

#include "core/preferences_entry.h"

namespace nimbar {

class NimbarModel;

// The model's side of the preferences code: the record, its store and the
// steps of its change handler, each applied to the model.
class ModelPreferencesOwner : public NimbarPreferencesOwner {
 public:
  // Only a reference is kept, so the model has to outlive this object.
  explicit ModelPreferencesOwner(NimbarModel& model) : model_(model) {}

  const NimbarPreferences& pref() const override;
  void assignPref(NimbarPreferences next) override;
  bool preview() const override;
  bool desktopPatching() const override;
  void setDesktopPatching(bool on) override;
  DefaultsStore& defaults() override;
  // Returned as a mutable reference: the caller can set or clear the baseline, and this class
  // merely stores it.
  std::optional<NimbarPreferences>& unreadBaseline() override { return unreadBaseline_; }
  void storedPreferencesKnown() override;
  nlohmann::json agentHookStatus() const override;
  void sendToHost(const std::string& message) override;

  void dropAgentListCaches() override;
  void agentIdleCleanupChanged() override;
  void applyAgentStatusColors(const std::string& text) override;
  void applyTone() override;
  bool snapshotHasTimer() const override;
  void setFocusDuration(int64_t minutes) override;
  void dropDeferredCompletion() override;
  void keepTabVisible() override;
  void tick() override;
  void greet() override;
  void controllerPreferencesChanged() override;
  void reschedule() override;
  void cancelInteractionWork() override;
  void collapse() override;

  void playPreviewCue() override;
  void playPreviewTone(double hertz) override;
  void setAgentHooks(bool on) override;
  void runSettingsCommand(const std::string& command) override;

 private:
  NimbarModel& model_;
  // Empty until a caller stores a record through unreadBaseline().
  std::optional<NimbarPreferences> unreadBaseline_;
};

}  // namespace nimbar
