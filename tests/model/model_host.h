#pragma once

#include "model/nimbar_model.h"
#include "temp_home.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace nimbar::test {

// A controller that records what the model asks of it.
class RecordingController : public NimbarControllerLink {
 public:
  const NimbarModel* owned = nullptr;
  std::vector<std::string> calls;
  bool screenObscured = false;
  bool pointerInside = false;
  // Told of each call as it is recorded.
  std::function<void(const std::string& call)> onCall;

  const NimbarModel* model() const override { return owned; }
  void updateAgentJumpKey() override { record("updateAgentJumpKey"); }
  void updatePopupEscapeKey() override { record("updatePopupEscapeKey"); }
  void cancelInteractionWork() override { record("cancelInteractionWork"); }
  void armHoverCooldown() override { record("armHoverCooldown"); }
  void focusHoveredMap() override { record("focusHoveredMap"); }
  void greet(bool once) override { record(once ? "greet(once)" : "greet"); }
  void preferencesChanged() override { record("preferencesChanged"); }
  void playPreviewCue() override { record("playPreviewCue"); }
  void playPreviewTone(double hertz) override { record("playPreviewTone " + std::to_string(int(hertz))); }
  void playCue(NimbarCue cue, bool preview) override {
    record("playCue " + nimbarCueName(cue) + (preview ? " preview" : ""));
  }
  void playTone(double hertz, bool preview) override {
    record("playTone " + std::to_string(int(hertz)) + (preview ? " preview" : ""));
  }
  void stopSounds() override { record("stopSounds"); }
  bool obscured() const override { return screenObscured; }
  bool pointerInsideBody() const override { return pointerInside; }

  int count(const std::string& call) const;

 private:
  void record(std::string call) {
    calls.push_back(call);
    if (onCall) onCall(call);
  }
};

// Drives a model as a host does: a plain C callback that records every
// message, a hand-moved clock, a temporary home for the user defaults.
class ModelHost {
 public:
  ModelHost();
  ~ModelHost();

  // Creates the model; `own` registers the controller as its owner.
  NimbarModel& make(NimbarModelHooks hooks = {}, bool own = true);
  NimbarModel& model() { return *model_; }
  void dropModel() { model_.reset(); }

  // Messages the model sent through the callback, parsed.
  std::vector<nlohmann::json> sent() const;
  nlohmann::json lastSent() const;
  void clearSent();
  // Runs during the callback, after the message was recorded.
  void onSend(std::function<void(const nlohmann::json&)> reaction);
  // Passes the model's alerts to `note` as they go out: "sound <cue>",
  // "tone <hertz>" and "push <body>" (a push server is set for it).
  void traceAlerts(NimbarModel& model, std::function<void(const std::string&)> note);

  // A snapshot text with the required keys; `extra` is merged over them.
  static std::string snapshotJson(const nlohmann::json& extra = nlohmann::json::object());
  static nlohmann::json task(const std::string& id, const nlohmann::json& extra = nlohmann::json::object());

  TempHome home;
  ManualScheduler clock;
  RecordingController controller;
  int sizeChanges = 0;

 private:
  std::unique_ptr<NimbarModel> model_;
};

}  // namespace nimbar::test
