#pragma once

#include "panel/nimbar_controller.h"

#include <memory>

namespace nimbar {

// The panel core's part of the composition: builds the controller with its
// model over `services` (what the caller brings: the agent backend, the
// views, a test's desktop) and fills the seams between them: what the bar
// measures of the agents, the controller's keys and sounds, the agent rows'
// application names, the focus flow. The application states its whole
// composition around this call (nimbarComposeApplication). A test that
// needs a fake swaps one seam afterwards, by name (swapNimbarSeam,
// nimbar_seams.h).
std::unique_ptr<NimbarController> nimbarCompose(NimbarHostCallback callback, NimbarControllerServices services);

// The desktop's own services for a controller, made now in this order: the
// login session's watch, the window probe, the pointer outside the
// application, the global hot keys, activation, the desktop's settings,
// screenshots and the status item. The rest of the services stay empty.
NimbarControllerServices nimbarDesktopServices();

}  // namespace nimbar
