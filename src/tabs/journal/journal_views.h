#pragma once

#include "panel/view_slots.h"

namespace nimbar {

class NimbarController;

// The journal tab's view and the capture field the focus tab hosts.
void nimbarUseJournalViews(NimbarViewSlots& views);
// The controller's journal hooks: its keys, pictures from the screenshot.
void nimbarInstallJournalHooks(NimbarController& controller);

}  // namespace nimbar
