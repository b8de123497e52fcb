#pragma once

#include "panel/nimbar_controller.h"

#include <functional>

namespace nimbar {

// The panel core's entries behind the exported C interface. Main thread
// only, after the application's main loop runs.

// Creates the controller with the host callback. A controller installed
// before is stopped first, so its socket, watches and timers do not leak.
void nimbarInstall(NimbarHostCallback callback);
// Hands a workspace snapshot or an ack to the model; nothing before install.
void nimbarUpdate(const char* json);
void nimbarAck(const char* json);
// Stops and drops the controller; nothing when there is none.
void nimbarDestroy();
// {"session": id}: opens or jumps to that agent session; anything else,
// or no controller, does nothing.
void nimbarOpenAgent(const char* json);
// The preferences round trip: a new C string the caller frees with
// nimbarFreeString, or null. {"seams": true} answers the walk of the
// installed composition (nimbarSeamsAnswer).
char* nimbarPreferencesEntry(const char* json);
void nimbarFreeString(const char* text);

// The controller of the process, or null.
NimbarController* nimbarInstalledController();

// Builds the services of each new controller (tests and the application
// put their desktop services and agent backend here).
void setNimbarControllerServicesFactory(std::function<NimbarControllerServices()> factory);

// While set (started by the companion app, or the first-run flow still
// runs) the panel skips its start-up greeting.
bool nimbarOnboardingSuppressGreeting();
void setNimbarOnboardingSuppressGreeting(bool on);

// The views a new controller gets when its services name none: each view
// library adds its slots before install, and they fill in the order they
// were first added (the application states it: nimbarUseApplicationViews).
// Adding the same filler again replaces it in its place; the last to fill a
// slot wins.
void addNimbarViewSlots(const std::string& name, std::function<void(NimbarViewSlots&)> fill);
// The views the fillers added so far (the first-run demo draws its own
// model with them).
NimbarViewSlots nimbarDefaultViewSlots();

// Work a subsystem does for every installed controller: `prepare` fills
// what the controller measures before it is made (only what is still
// empty), `installed` is handed the made controller. Added under a name;
// adding it again replaces it.
void addNimbarInstallStep(const std::string& name, std::function<void(NimbarControllerServices&)> prepare,
                          std::function<void(NimbarController&)> installed);

}  // namespace nimbar
