/*
 * Stands in for the application around a model in tests. The model reports through a plain
 * function pointer that carries no object, so its messages land in file-level variables:
 * recordMessage() appends the text to gSent, then runs the optional reaction. sent() and
 * lastSent() parse that text afresh on each call. Two hosts alive together would share one log,
 * and constructing a host wipes it.
 */
#include "model_host.h"

#include "core/language.h"

#include <algorithm>

namespace nimbar::test {

namespace {

std::vector<std::string> gSent;
std::function<void(const nlohmann::json&)> gReaction;

void recordMessage(const char* json) {
  gSent.emplace_back(json);
  if (gReaction) gReaction(nlohmann::json::parse(json));
}

}  // namespace

int RecordingController::count(const std::string& call) const {
  return int(std::count(calls.begin(), calls.end(), call));
}

ModelHost::ModelHost() {
  gSent.clear();
  gReaction = nullptr;
  setNimbarEnglish(true);
}

ModelHost::~ModelHost() {
  setNimbarController(nullptr);
  // Reset by hand so the model goes while the reaction is still set but the controller link is
  // already withdrawn.
  model_.reset();
  gReaction = nullptr;
}

NimbarModel& ModelHost::make(NimbarModelHooks hooks, bool own) {
  setNimbarController(&controller);
  // A second make() builds the new model before the old one is destroyed. The model keeps using
  // the clock, which is declared ahead of model_ and so outlives it.
  model_ = std::make_unique<NimbarModel>(&recordMessage, std::move(hooks), &clock);
  if (own) controller.owned = model_.get();
  // Sound files are looked for in the temporary home.
  model_->soundsHome = home.path();
  model_->sizeChanged = [this] { ++sizeChanges; };
  return *model_;
}

std::vector<nlohmann::json> ModelHost::sent() const {
  std::vector<nlohmann::json> out;
  for (const auto& text : gSent) out.push_back(nlohmann::json::parse(text));
  return out;
}

nlohmann::json ModelHost::lastSent() const { return gSent.empty() ? nlohmann::json() : nlohmann::json::parse(gSent.back()); }

void ModelHost::clearSent() { gSent.clear(); }

void ModelHost::onSend(std::function<void(const nlohmann::json&)> reaction) { gReaction = std::move(reaction); }

void ModelHost::traceAlerts(NimbarModel& model, std::function<void(const std::string&)> note) {
  // Cuts the recorded prefix, so "playTone 440" becomes "tone 440"; a " preview" suffix stays.
  // playPreviewCue and playPreviewTone match neither prefix and are not passed on.
  controller.onCall = [note](const std::string& call) {
    if (call.starts_with("playCue ")) note("sound " + call.substr(8));
    if (call.starts_with("playTone ")) note("tone " + call.substr(9));
  };
  NimbarPreferences pref = *model.pref;
  pref.agentBark = "https://push.example/key";
  model.pref = pref;
  clearSent();
  model.agentIntake.services.sendPush = [note](const QUrl&, const nlohmann::json& body) {
    note("push " + body.value("body", ""));
  };
}

std::string ModelHost::snapshotJson(const nlohmann::json& extra) {
  nlohmann::json snapshot = {{"revision", 1}, {"tasks", nlohmann::json::array()}, {"notes", nlohmann::json::array()},
                             {"ideas", nlohmann::json::array()}, {"enabled", true}, {"calendarGranted", false},
                             {"rounds", 0}, {"focusMs", 0}, {"events", nlohmann::json::array()}};
  // The merge is shallow: a key in `extra` replaces the whole default value, nested objects
  // included.
  snapshot.update(extra);
  return snapshot.dump();
}

nlohmann::json ModelHost::task(const std::string& id, const nlohmann::json& extra) {
  nlohmann::json task = {{"id", id},   {"title", "Task " + id}, {"projectId", "p"}, {"project", "P"},
                         {"priority", 1}, {"estimate", 30},    {"due", ""},        {"done", false},
                         {"today", false}, {"steps", nlohmann::json::array()},   {"notes", ""},
                         {"focusMs", 0}};
  task.update(extra);
  return task;
}

}  // namespace nimbar::test
