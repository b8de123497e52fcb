#pragma once

#include "panel/views/header_layout.h"
#include "panel/views/surface_shape.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace nimbar {

class NimbarModel;
struct NimbarViewSlots;

// The header's and the bar's geometry for the model's present state, read
// once per layout pass and shared by every layer.
struct NimbarPanelGeometry {
  double notch = 0;                    // the expanded header's notch gap
  std::optional<double> compactNotch;  // the bar's notch; none without a controller
  double compactHeight = 30;
  std::optional<NimbarCompactPresentation> presentation;
  double collapsedWidth = 246;
  NimbarHeaderInput header;
  NimbarHeaderRightRow row;
  NimbarRiderSlot cat;
  std::map<int, NimbarRiderSlot> tabSlots;
  std::vector<std::string> buttonSymbols;  // the right row's buttons, in order
};

// The header's measures from the real symbols.
const NimbarHeaderInks& nimbarSymbolInks();

// The symbols of the header's right-row buttons: keep-awake (only when its
// view exists and its tab is hidden), sound, settings, and cat chat on the
// cat tab.
std::vector<std::string> nimbarHeaderButtonSymbols(const NimbarModel& model, const NimbarViewSlots& viewSlots);

NimbarPanelGeometry nimbarPanelGeometry(NimbarModel& model, const NimbarViewSlots& viewSlots);

}  // namespace nimbar
