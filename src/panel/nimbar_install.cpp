#include "panel/nimbar_install.h"

#include "panel/nimbar_composition.h"
#include "panel/nimbar_seams.h"

#include "core/defaults_store.h"
#include "core/language.h"
#include "core/language_override.h"
#include "core/log.h"
#include "model/nimbar_model.h"
#include "core/preferences_entry.h"

#include <QApplication>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

namespace nimbar {

namespace {

std::unique_ptr<NimbarController>& controllerSlot() {
  static std::unique_ptr<NimbarController> slot;
  return slot;
}

std::function<NimbarControllerServices()>& servicesFactory() {
  static std::function<NimbarControllerServices()> factory;
  return factory;
}

// The view fillers in the order they were first added (a filler added again
// keeps its place): a later filler may read what an earlier one put.
std::vector<std::pair<std::string, std::function<void(NimbarViewSlots&)>>>& viewFillers() {
  static std::vector<std::pair<std::string, std::function<void(NimbarViewSlots&)>>> fillers;
  return fillers;
}

struct InstallStep {
  std::function<void(NimbarControllerServices&)> prepare;
  std::function<void(NimbarController&)> installed;
};

std::map<std::string, InstallStep>& installSteps() {
  static std::map<std::string, InstallStep> steps;
  return steps;
}

NimbarViewSlots defaultViews() {
  NimbarViewSlots views;
  for (const auto& [name, fill] : viewFillers()) fill(views);
  return views;
}

}  // namespace

namespace {
bool gSuppressGreeting = false;
}

bool nimbarOnboardingSuppressGreeting() { return gSuppressGreeting; }
void setNimbarOnboardingSuppressGreeting(bool on) { gSuppressGreeting = on; }

void addNimbarViewSlots(const std::string& name, std::function<void(NimbarViewSlots&)> fill) {
  auto& fillers = viewFillers();
  auto it = std::find_if(fillers.begin(), fillers.end(), [&name](const auto& filler) { return filler.first == name; });
  if (it != fillers.end())
    it->second = std::move(fill);
  else
    fillers.emplace_back(name, std::move(fill));
}

NimbarViewSlots nimbarDefaultViewSlots() { return defaultViews(); }

void addNimbarInstallStep(const std::string& name, std::function<void(NimbarControllerServices&)> prepare,
                          std::function<void(NimbarController&)> installed) {
  installSteps()[name] = {std::move(prepare), std::move(installed)};
}

NimbarController* nimbarInstalledController() { return controllerSlot().get(); }

void setNimbarControllerServicesFactory(std::function<NimbarControllerServices()> factory) {
  servicesFactory() = std::move(factory);
}

void nimbarInstall(NimbarHostCallback callback) {
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
    logLine(logPanel(), "install refused: the panel needs a running QApplication");
    return;
  }
  nimbarDestroy();
  // A host may install the panel before reading the stored defaults: apply
  // the language override first.
  if (auto english = nimbarLanguageOverride(DefaultsStore::shared())) setNimbarEnglish(*english);
  auto services = servicesFactory() ? servicesFactory()() : NimbarControllerServices{};
  for (const auto& [name, step] : installSteps())
    if (step.prepare) step.prepare(services);
  controllerSlot() = nimbarCompose(callback, std::move(services));
  setNimbarController(controllerSlot().get());
  for (const auto& [name, step] : installSteps())
    if (step.installed) step.installed(*controllerSlot());
}

void nimbarUpdate(const char* json) {
  if (auto* c = nimbarInstalledController(); c && json) c->nimbarModel().receive(std::string(json));
}

void nimbarAck(const char* json) {
  if (auto* c = nimbarInstalledController(); c && json) c->nimbarModel().ack(std::string(json));
}

void nimbarDestroy() {
  auto& slot = controllerSlot();
  if (!slot) return;
  slot->stop();
  setNimbarController(nullptr);
  slot.reset();
}

void nimbarOpenAgent(const char* json) {
  auto* c = nimbarInstalledController();
  if (!c || !json) return;
  auto parsed = nlohmann::json::parse(json, nullptr, false);
  if (!parsed.is_object()) return;
  auto it = parsed.find("session");
  if (it == parsed.end() || !it->is_string()) return;
  auto id = it->get<std::string>();
  if (id.empty()) return;
  c->openAgent(id);
}

char* nimbarPreferencesEntry(const char* json) {
  if (!json) return nullptr;
  auto* c = nimbarInstalledController();
  auto answer = c ? nimbarSeamsAnswer(*c, json) : std::nullopt;
  if (!answer) answer = nimbarPreferences(c ? &c->nimbarModel().preferencesOwner() : nullptr, json);
  return answer ? ::strdup(answer->c_str()) : nullptr;
}

void nimbarFreeString(const char* text) { std::free(const_cast<char*>(text)); }

}  // namespace nimbar
