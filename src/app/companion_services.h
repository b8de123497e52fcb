#pragma once

#include "app/nimbar_app.h"

namespace nimbar {

// Fills the start-up steps of the companion link from the panel core: the
// host-message relay, the plug-in press receiver, the start-up status, the
// refresh whenever an application launches or quits (the window manager's
// client list, on X11), and the link's start.
void nimbarAddCompanionServices(NimbarAppServices& services, const NimbarPanelCore& core);

}  // namespace nimbar
