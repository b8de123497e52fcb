#pragma once

#include "model/agent_list_links.h"

#include <QPoint>

#include <vector>

class QWidget;

namespace nimbar {

class NimbarModel;

// Shows a session menu at `global`: through the controller's pop-up when a
// controller runs, else as a plain menu at the pointer.
void showAgentSessionMenu(NimbarModel& model, const std::vector<AgentMenuEntry>& entries, QPoint global, QWidget* parent);

}  // namespace nimbar
