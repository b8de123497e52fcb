#pragma once

#include "app/nimbar_app.h"

namespace nimbar {

// The process entry of ZarnNimbar: fixes the process-wide settings, takes the
// single-instance lock (not in preview mode), then runs the application with
// the given panel core until it quits. Returns the exit status: 0 also when
// another instance holds the lock (nothing is shown, logged or sent).
int nimbarAppMain(int argc, char** argv, const NimbarPanelCore& core);

// The application's version ("0" when the build names none); the companion
// link sends it in its hello.
const std::string& nimbarAppVersion();

// Whether the arguments ask for a run that takes the lock.
bool nimbarTakesLock(const std::vector<std::string>& args);

}  // namespace nimbar
