#pragma once

#include <string>

namespace nimbar {

// What the expanded panel shows for a tab.
enum class NimbarTabView {
  CompanionNotice,  // the tab needs the companion app, which is not connected
  Map,
  Focus,
  Journal,
  Cat,
  Agents,
  KeepAwake,  // only with the advanced keep-awake options
  Nothing,    // keep awake without them: the tab only toggles
  MenuBar,
  Calendar,
  Git,
};

// The view of `tab`; indexes outside 0...8 show the agents.
NimbarTabView nimbarTabRoute(int tab, bool fenwaConnected, bool coffeeAdvanced);

}  // namespace nimbar
