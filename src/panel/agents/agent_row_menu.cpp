/*
 * Builds a menu from the given entries and pops it up at a global point.
 */
#include "panel/agents/agent_row_menu.h"

#include "panel/entry_menu.h"

namespace nimbar {

void showAgentSessionMenu(NimbarModel&, const std::vector<AgentMenuEntry>& entries, QPoint global, QWidget* parent) {
  nimbarPopUpMenu(nimbarMenuFromEntries(entries, parent), global);
}

}  // namespace nimbar
