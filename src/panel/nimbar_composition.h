#pragma once

#include "panel/nimbar_controller.h"

#include <memory>

namespace nimbar {

// The composition root: builds what the application runs (the controller
// with its model, the agent backend with its hub and services, the links
// and the views) and fills every seam between them. `services` holds what
// the caller brings (a test's desktop, the application's views); what it
// leaves empty gets the application's own. A test that needs a fake swaps
// one seam afterwards, by name (swapNimbarSeam, nimbar_seams.h).
std::unique_ptr<NimbarController> nimbarCompose(NimbarHostCallback callback, NimbarControllerServices services);

}  // namespace nimbar
