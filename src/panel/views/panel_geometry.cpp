/*
 * Gathers the model's state and the host window's measures into one NimbarPanelGeometry, from
 * which the views place the bar, the header and the cat. The steps build on each other: the notch
 * and the button symbols feed g.header, that gives the right-hand row, and the row feeds the
 * shared tab slots.
 */
#include "panel/views/panel_geometry.h"

#include "model/model_links.h"
#include "model/nimbar_model.h"
#include "panel/glyphs/tab_icons.h"
#include "panel/glyphs/tab_vocabulary.h"
#include "panel/view_slots.h"
#include "panel/views/volume_control.h"
#include "model/tabs.h"

namespace nimbar {

const NimbarHeaderInks& nimbarSymbolInks() {
  static const NimbarHeaderInks inks{
      [](int tab) { return nimbarTabGlyphWidth(tab); },
      [](int tab) { return nimbarTabInk(tab, std::nullopt).width; },
  };
  return inks;
}

// The order is the one in which the header places its buttons from left to right, so it must match
// NimbarHeaderRow::placeRight.
std::vector<std::string> nimbarHeaderButtonSymbols(const NimbarModel& model, const NimbarViewSlots& viewSlots) {
  std::vector<std::string> symbols;
  if (viewSlots.keepAwakeButton && !model.tabShown(5))
    symbols.push_back(model.coffeeBadge() ? "cup.and.saucer.fill" : "cup.and.saucer");
  symbols.push_back(nimbarVolumeSymbol(model));
  symbols.push_back("gearshape.fill");
  if (*model.tab == nimbarCatTab) symbols.push_back("bubble.left.and.bubble.right");
  return symbols;
}

NimbarPanelGeometry nimbarPanelGeometry(NimbarModel& model, const NimbarViewSlots& viewSlots) {
  NimbarPanelGeometry g;
  auto* host = nimbarHostOf(&model);
  // Without a host the struct's own defaults stay, and the wings fall back to 30 each. A negative
  // notch width becomes 0, the value the header tests for to tell that there is no notch.
  if (host) {
    g.notch = std::max(host->notchWidth(), 0.0);
    g.compactNotch = host->compactNotchWidth();
    g.compactHeight = host->compactHeight();
    g.presentation = host->collapsedPresentation();
  }
  const auto wings = g.presentation ? g.presentation->wings : NimbarCompactWings{30, 30};
  g.collapsedWidth = nimbarViewCollapsedWidth(g.compactNotch, wings);
  g.buttonSymbols = nimbarHeaderButtonSymbols(model, viewSlots);
  g.header.headerTabs = model.headerTabs();
  g.header.layout = model.layout();
  g.header.panelWidth = static_cast<double>(model.pref->width);
  g.header.notch = g.notch;
  g.header.launchControls = *model.tab == nimbarAgentsTab && *model.agentHooksInstalled && static_cast<bool>(viewSlots.launchButtons);
  // Must come before nimbarHeaderRightRow, which receives these widths through g.header.
  for (const auto& symbol : g.buttonSymbols) g.header.buttonInkWidths.push_back(nimbarHeaderButtonInk(symbol).width);
  const auto& inks = nimbarSymbolInks();
  g.row = nimbarHeaderRightRow(g.header, inks);
  g.cat = nimbarCatOrigins(g.collapsedWidth, g.compactHeight, g.header.panelWidth, g.notch);
  g.tabSlots = nimbarSharedTabSlots(g.presentation, g.compactNotch, g.compactHeight, g.notch, g.row, inks);
  return g;
}

}  // namespace nimbar
