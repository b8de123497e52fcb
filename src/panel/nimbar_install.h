#pragma once

#include "panel/nimbar_controller.h"

#include <functional>
#include <memory>

namespace nimbar {

// The panel core's entries behind the exported C interface. Main thread
// only, after the application's main loop runs.

// Installs the controller `compose` makes (the application's composition,
// nimbarComposeApplication). A controller installed before is stopped
// first, so its socket, watches and timers do not leak.
void nimbarInstallComposed(const std::function<std::unique_ptr<NimbarController>()>& compose);
// Installs a controller over what `services` makes (a test's desktop,
// agent backend and views), composed by nimbarCompose. The services are
// made only once the install goes ahead, after the controller before it
// is gone.
void nimbarInstall(NimbarHostCallback callback, const std::function<NimbarControllerServices()>& services);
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

// While set (started by the companion app, or the first-run flow still
// runs) the panel skips its start-up greeting.
bool nimbarOnboardingSuppressGreeting();
void setNimbarOnboardingSuppressGreeting(bool on);

// The views of the application's panel, as the application composed them
// (the first-run demo draws its own model with them); none before.
void setNimbarApplicationViewSlots(NimbarViewSlots views);
const NimbarViewSlots& nimbarApplicationViewSlots();

}  // namespace nimbar
