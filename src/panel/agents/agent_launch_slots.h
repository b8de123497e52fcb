#pragma once

class QWidget;

namespace nimbar {

class AgentPanel;
struct NimbarViewSlots;

// Places the launcher's views: the header's "+" and clean-up buttons and
// the composer above the session list (over the process's launcher).
void fillAgentLaunchSlots(NimbarViewSlots& views);

// Lets the tab follow the launcher: it is rebuilt when the launcher opens or
// closes (whether it is open, the model asks its launcherOpen link, which
// the application's composition fills).
void followAgentLauncher(AgentPanel& panel);

}  // namespace nimbar
