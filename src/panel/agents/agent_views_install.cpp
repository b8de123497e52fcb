// The agents tab as the application shows it: the tab itself, and the views
// of the other pieces it places (the opened session, the notices, the
// launcher), filled into its slots before the first tab is made.
#include "panel/agents/agent_launch_slots.h"
#include "panel/agents/agent_panel.h"
#include "panel/agents/desktop_access_notice.h"
#include "panel/agents/session_expanded.h"
#include "panel/view_slots.h"
#include "model/tabs.h"

namespace nimbar {

void nimbarUseAgentViews(NimbarViewSlots& views) {
  fillAgentSessionNoticeSlots();
  views.tabs[nimbarAgentsTab] = [](NimbarModel& model, QWidget* parent) -> QWidget* {
    auto* panel = new AgentPanel(model, parent);
    followAgentLauncher(*panel);
    return panel;
  };
  fillAgentLaunchSlots(views);
  fillAgentSessionSlots();
}

}  // namespace nimbar
