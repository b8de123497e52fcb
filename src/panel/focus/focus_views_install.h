#pragma once

#include "panel/view_slots.h"

namespace nimbar {

// Puts the focus tab into slot 1 of the panel's views, with the task finder
// and the capture field already in `views` (fill it after them).
void nimbarUseFocusViews(NimbarViewSlots& views);

}  // namespace nimbar
