#pragma once

#include "settings/settings_section.h"

class QWidget;

namespace nimbar {

class NimbarModel;

// The page of a section below its hero; null for sections whose page has
// not come yet (they show their hero alone).
QWidget* nimbarSettingsPage(NimbarSettingsSection section, NimbarModel* model);

}  // namespace nimbar
