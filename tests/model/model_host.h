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

  const NimbarModel* model() const override { return owned; }
  void updateAgentJumpKey() override { calls.push_back("updateAgentJumpKey"); }
  void updatePopupEscapeKey() override { calls.push_back("updatePopupEscapeKey"); }
  void cancelInteractionWork() override { calls.push_back("cancelInteractionWork"); }
  void armHoverCooldown() override { calls.push_back("armHoverCooldown"); }
  void focusHoveredMap() override { calls.push_back("focusHoveredMap"); }
  void greet(bool once) override { calls.push_back(once ? "greet(once)" : "greet"); }
  void preferencesChanged() override { calls.push_back("preferencesChanged"); }
  void playPreviewCue() override { calls.push_back("playPreviewCue"); }
  void playPreviewTone(double hertz) override { calls.push_back("playPreviewTone " + std::to_string(int(hertz))); }
  void playCue(NimbarCue cue, bool preview) override {
    calls.push_back("playCue " + nimbarCueName(cue) + (preview ? " preview" : ""));
  }
  void playTone(double hertz, bool preview) override {
    calls.push_back("playTone " + std::to_string(int(hertz)) + (preview ? " preview" : ""));
  }
  void stopSounds() override { calls.push_back("stopSounds"); }
  bool obscured() const override { return screenObscured; }
  bool pointerInsideBody() const override { return pointerInside; }

  int count(const std::string& call) const;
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
