/*
 * Keeps the process's one panel controller and puts the plain entry functions over it. An install
 * drops the controller before it, applies the stored language override, then composes the new one,
 * owns it in a static slot and publishes it through setNimbarController. The later calls look that
 * slot up each time and hand parsed or copied text to the controller or its model.
 */
#include "panel/nimbar_install.h"

#include "core/json/json_read.h"
#include "panel/nimbar_composition.h"
#include "panel/nimbar_seams.h"

#include "core/defaults_store.h"
#include "core/language.h"
#include "core/language_override.h"
#include "core/log.h"
#include "model/nimbar_model.h"
#include "core/preferences_entry.h"

#include <QApplication>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace nimbar {

namespace {

std::unique_ptr<NimbarController>& controllerSlot() {
  static std::unique_ptr<NimbarController> slot;
  return slot;
}

NimbarViewSlots& applicationViews() {
  static NimbarViewSlots views;
  return views;
}

// The walk of the composition when asked for it; else the preferences'.
std::optional<std::string> preferencesAnswer(NimbarController* c, const char* json) {
  // A request that is not for the seams gets no value here and falls through to the preferences.
  // Without a controller even a seams request goes there, with a null owner.
  if (c)
    if (auto seams = nimbarSeamsAnswer(*c, json)) return seams;
  return nimbarPreferences(c ? &c->nimbarModel().preferencesOwner() : nullptr, json);
}

}  // namespace

namespace {
bool gSuppressGreeting = false;
}

bool nimbarOnboardingSuppressGreeting() { return gSuppressGreeting; }
void setNimbarOnboardingSuppressGreeting(bool on) { gSuppressGreeting = on; }

void setNimbarApplicationViewSlots(NimbarViewSlots views) { applicationViews() = std::move(views); }

const NimbarViewSlots& nimbarApplicationViewSlots() { return applicationViews(); }

NimbarController* nimbarInstalledController() { return controllerSlot().get(); }

void nimbarInstallComposed(const std::function<std::unique_ptr<NimbarController>()>& compose) {
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
    logLine(logPanel(), "install refused: the panel needs a running QApplication");
    return;
  }
  nimbarDestroy();
  // A host may install the panel before reading the stored defaults: apply
  // the language override first.
  if (auto english = nimbarLanguageOverride(DefaultsStore::shared())) setNimbarEnglish(*english);
  controllerSlot() = compose();
  setNimbarController(controllerSlot().get());
}

void nimbarInstall(NimbarHostCallback callback, const std::function<NimbarControllerServices()>& services) {
  // services() runs inside the lambda, so a refused install never calls it. Capturing by reference
  // holds because compose is called before nimbarInstallComposed returns.
  nimbarInstallComposed([&] { return nimbarCompose(callback, services()); });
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
  // Cleared before the reset, so the published pointer does not outlive the controller; the slot
  // still owns it through stop().
  setNimbarController(nullptr);
  slot.reset();
}

void nimbarOpenAgent(const char* json) {
  auto* c = nimbarInstalledController();
  if (!c || !json) return;
  // Text that does not parse becomes a null value and ends at the object check.
  auto parsed = parseJson(json).value_or(nlohmann::json());
  if (!parsed.is_object()) return;
  auto it = parsed.find("session");
  if (it == parsed.end() || !it->is_string()) return;
  auto id = it->get<std::string>();
  if (id.empty()) return;
  c->openAgent(id);
}

char* nimbarPreferencesEntry(const char* json) {
  if (!json) return nullptr;
  auto answer = preferencesAnswer(nimbarInstalledController(), json);
  // strdup allocates with malloc, so nimbarFreeString releases with std::free, not delete.
  return answer ? ::strdup(answer->c_str()) : nullptr;
}

void nimbarFreeString(const char* text) { std::free(const_cast<char*>(text)); }

}  // namespace nimbar
