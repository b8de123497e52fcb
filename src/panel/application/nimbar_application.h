#pragma once

#include "panel/nimbar_controller.h"

#include <memory>

namespace nimbar {

// The views of the panel as the application draws them (the real panel and
// the first-run demo's), filled in order: the root first, the focus tab
// last.
NimbarViewSlots nimbarApplicationViews();

// The running application's panel, every fill in the order it happens:
// the desktop's services (nimbarDesktopServices), the agent backend and
// the views it is built over, the controller and the model with the seams
// between them (nimbarCompose), then the subsystems that work through the
// made controller. Main thread only.
std::unique_ptr<NimbarController> nimbarComposeApplication(NimbarHostCallback callback);

// The process-wide pieces the panel reaches (the settings window, the
// companion link, the cat settings window), then the panel itself
// (nimbarComposeApplication), installed. Main thread only.
void nimbarInstallApplication(NimbarHostCallback callback);

}  // namespace nimbar
