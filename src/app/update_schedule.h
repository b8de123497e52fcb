#pragma once

#include "app/nimbar_app.h"

namespace nimbar {

// Fills the start-up's update schedule with the panel core's release
// checks, when the core offers them.
void nimbarAddUpdateSchedule(NimbarAppServices& services, const NimbarPanelCore& core);

}  // namespace nimbar
