/*
 * Chooses the view for a tab index, with the companion notice taking precedence over the tab's own
 * view while the connection it needs is down.
 */
#include "panel/views/tab_route.h"

#include "model/tabs.h"

namespace nimbar {

NimbarTabView nimbarTabRoute(int tab, bool fenwaConnected, bool coffeeAdvanced) {
  if (!fenwaConnected && nimbarTabsNeedingFenwa.count(tab)) return NimbarTabView::CompanionNotice;
  switch (tab) {
    case 0: return NimbarTabView::Map;
    case 1: return NimbarTabView::Focus;
    case 2: return NimbarTabView::Journal;
    case 3: return NimbarTabView::Cat;
    case 5: return coffeeAdvanced ? NimbarTabView::KeepAwake : NimbarTabView::Nothing;
    case 6: return NimbarTabView::MenuBar;
    case 7: return NimbarTabView::Calendar;
    case 8: return NimbarTabView::Git;
    // Index 4 has no case of its own and lands here with the indexes out of range.
    default: return NimbarTabView::Agents;
  }
}

}  // namespace nimbar
