/*
 * Turns the model's per-field notifications into one signal for real changes. bind stores a
 * snapshot and connects to the model; fieldChanged then filters by name, takes a new snapshot and
 * compares the two before emitting. poke skips all of this.
 */
#include "settings/settings_watch.h"

#include "model/nimbar_model.h"

#include <cstring>

namespace nimbar {

// A new watched field must be added here, at the same place in of(), which fills the members by
// position, and in the names of watched().
struct NimbarSettingsWatch::Snapshot {
  NimbarPreferences pref;
  bool fenwaInstalled = false;
  std::string message;
  bool agentHooksInstalled = false;
  std::string agentHookError;
  bool agentCodexTrustPending = false;
  bool agentCodexAuthorizing = false;
  bool agentCodexTrustFailed = false;
  std::map<std::string, std::string> agentRemoteStatus;

  static Snapshot of(const NimbarModel& m) {
    return {*m.pref,
            *m.fenwaInstalled,
            *m.message,
            *m.agentHooksInstalled,
            *m.agentHookError,
            *m.agentCodexTrustPending,
            *m.agentCodexAuthorizing,
            *m.agentCodexTrustFailed,
            *m.agentRemoteStatus};
  }
  bool operator==(const Snapshot&) const = default;
};

namespace {

bool watched(const char* field) {
  static const char* const names[] = {"pref",          "fenwaInstalled",         "message",
                                      "agentHooksInstalled", "agentHookError", "agentCodexTrustPending",
                                      "agentCodexAuthorizing", "agentCodexTrustFailed", "agentRemoteStatus"};
  for (const char* name : names)
    if (std::strcmp(name, field) == 0) return true;
  return false;
}

}  // namespace

NimbarSettingsWatch& NimbarSettingsWatch::shared() {
  // Allocated once and not deleted, so no destructor runs during static teardown after the
  // application object has gone.
  static auto* watch = new NimbarSettingsWatch;
  return *watch;
}

NimbarSettingsWatch::NimbarSettingsWatch(QObject* parent) : QObject(parent) {}

// Defined here because unique_ptr needs the complete Snapshot to delete it.
NimbarSettingsWatch::~NimbarSettingsWatch() = default;

NimbarModel* NimbarSettingsWatch::model() const { return model_.data(); }

void NimbarSettingsWatch::bind(NimbarModel* model) {
  // Null passes this test on purpose: it disconnects and clears the snapshot.
  if (model && model_ == model) return;
  disconnect(connection_);
  model_ = model;
  last_.reset();
  if (!model) return;
  last_ = std::make_unique<Snapshot>(Snapshot::of(*model));
  connection_ = connect(model, &NimbarModel::fieldChanged, this, &NimbarSettingsWatch::fieldChanged);
}

void NimbarSettingsWatch::fieldChanged(const char* field) {
  if (!model_ || !last_ || !watched(field)) return;
  Snapshot now = Snapshot::of(*model_);
  // The snapshot is replaced before emitting, so a slot that sets another field is compared with
  // the new state.
  if (now == *last_) return;
  *last_ = std::move(now);
  emit changed();
}

}  // namespace nimbar
