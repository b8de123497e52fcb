#pragma once

#include "panel/nimbar_controller.h"

namespace nimbar {

// The views of the panel as the application draws them (the real panel and
// the first-run demo's): the root, the agents tab, the usage meters and
// keep-awake.
void nimbarUseApplicationViews();

// Builds the running application's panel: its views, the settings window,
// the companion link, then the controller with every seam filled
// (nimbarInstall, which composes it with nimbarCompose). Main thread only.
void nimbarInstallApplication(NimbarHostCallback callback);

}  // namespace nimbar
