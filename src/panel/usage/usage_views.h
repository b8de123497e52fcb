#pragma once

#include "panel/view_slots.h"

namespace nimbar {

// Fills the usage views: the header's quota meters and inline detail, and
// the agents tab's status-line offer.
void nimbarUseUsageViews(NimbarViewSlots& views);

}  // namespace nimbar
