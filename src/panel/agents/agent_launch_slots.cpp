/*
 * Connects the process's launcher to the panel through factory slots and one signal connection.
 * fillAgentLaunchSlots() stores functions that build the buttons and the composer when called
 * later. followAgentLauncher() listens to the changed signal and refreshes the panel when the open
 * flag differs from the last value seen.
 */
#include "panel/agents/agent_launch_slots.h"

#include "agents/terminal/agent_launcher.h"
#include "model/nimbar_model.h"
#include "panel/agents/agent_panel.h"
#include "panel/launcher/launcher_views.h"
#include "panel/view_slots.h"

#include <QHBoxLayout>
#include <QPointer>

#include <memory>

namespace nimbar {

namespace {

QWidget* makeLaunchButtons(NimbarModel& model, QWidget* parent) {
  auto* box = new QWidget(parent);
  box->setObjectName("nimbar-agent-launch-buttons");
  auto* row = new QHBoxLayout(box);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(4);
  row->addWidget(new AgentLaunchButton(model, agentLauncher(), box));
  row->addWidget(new AgentCleanupButton(model, box));
  return box;
}

}  // namespace

void fillAgentLaunchSlots(NimbarViewSlots& views) {
  views.launchButtons = makeLaunchButtons;
  agentPanelSlots().launchComposer = [](NimbarModel& model, QWidget* parent) -> QWidget* {
    return new AgentLaunchComposer(model, agentLauncher(), parent);
  };
}

void followAgentLauncher(AgentPanel& panel) {
  AgentLauncher& launcher = agentLauncher();
  // Typing in the composer changes the launcher too; only opening and
  // closing rebuild the tab.
  auto wasOpen = std::make_shared<bool>(launcher.open);
  QPointer<AgentPanel> weak(&panel);
  // The last seen state lives in a shared pointer held by the closure, since it has to outlast
  // this call and change between signals.
  QObject::connect(&launcher, &AgentLauncher::changed, &panel, [weak, wasOpen, &launcher] {
    if (!weak || launcher.open == *wasOpen) return;
    *wasOpen = launcher.open;
    weak->refresh();
  });
}

}  // namespace nimbar
