#pragma once

class QWidget;

namespace nimbar {

class AgentPanel;
class NimbarModel;
struct NimbarViewSlots;

// Places the launcher's views: the header's "+" and clean-up buttons and
// the composer above the session list (over the process's launcher).
void fillAgentLaunchSlots(NimbarViewSlots& views);

// Lets the tab follow the launcher: it asks whether the composer is open
// (unless the model already has an answer) and is rebuilt when it opens or
// closes.
void followAgentLauncher(NimbarModel& model, AgentPanel& panel);

}  // namespace nimbar
