#pragma once

#include "panel/view_slots.h"

namespace nimbar {

// Puts the cat views into the program: the cat tab's panel and the cat
// settings window behind catSettingsOpener().
void nimbarUseCatViews(NimbarViewSlots& views);

}  // namespace nimbar
