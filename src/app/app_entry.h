#pragma once

#include "app/nimbar_app.h"
#include "platform/wayland_session.h"

#include <optional>

namespace nimbar {

// The process entry of ZarnNimbar: fixes the process-wide settings, takes the
// single-instance lock (not in preview mode), then runs the application with
// the given panel core until it quits. With --print-seams it starts as usual
// on Qt's offscreen platform, prints every seam of the composed panel and
// whether it is filled, and ends (1 when another instance holds the lock). Returns the exit status: 0 also when
// another instance holds the lock (nothing is shown, logged or sent).
int nimbarAppMain(int argc, char** argv, const NimbarPanelCore& core);

// The application's version ("0" when the build names none); the companion
// link sends it in its hello.
const std::string& nimbarAppVersion();

// The Qt platform to run on when the user chose none (QT_QPA_PLATFORM, or
// -platform among the arguments): "offscreen" without any display, so the
// services still run; "xcb" on a Wayland session that offers Xwayland, where
// only an X11 window can hang from the top of the screen above the other
// windows and take clicks inside its outline alone; otherwise none, and Qt
// chooses as usual (an X11 session is left as it is).
std::optional<std::string> nimbarQtPlatform(const std::vector<std::string>& args, const NimbarEnvironment& env);

// Whether the arguments ask for a run that takes the lock.
bool nimbarTakesLock(const std::vector<std::string>& args);

}  // namespace nimbar
