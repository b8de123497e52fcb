#include "panel/application/nimbar_application.h"

#include "agents/terminal/agent_launcher.h"
#include "core/files.h"
#include "model/nimbar_model.h"
#include "panel/agents/agent_panel.h"
#include "panel/agents/session_composer.h"
#include "panel/agents/session_expanded.h"
#include "panel/companion/companion_link.h"
#include "panel/controls/checkable_accessible.h"
#include "panel/controls/open_menus_accessible.h"
#include "panel/controls/scroll_area_accessible.h"
#include "panel/focus/focus_views_install.h"
#include "panel/hub_agents.h"
#include "panel/nimbar_composition.h"
#include "panel/nimbar_install.h"
#include "panel/usage/usage_views.h"
#include "panel/views/nimbar_view.h"
#include "settings/settings_window.h"
#include "git/views/git_panel.h"
#include "tabs/cat/cat_views.h"
#include "tabs/calendar/calendar_views.h"
#include "tabs/journal/journal_views.h"
#include "tabs/keepawake/keepawake_views.h"
#include "tabs/menubar/menubar_panel.h"
#include "tabs/map/map_tab.h"

#include <QClipboard>
#include <QGuiApplication>

namespace nimbar {

namespace {

// The links the agents tab's views answer, filled when the panel is built
// rather than when the tab is first drawn: the opened session's transcript
// height and draft (and what they forget with a session), the launcher's
// state and the clipboard.
void composeAgentViewLinks(NimbarModel& model) {
  agentInstallSessionLinks(model);
  agentInstallComposerLinks(model);
  model.agentListLinks.launcherOpen = [] { return agentLauncher().open; };
  model.agentListLinks.copyText = [](const std::string& text) {
    QGuiApplication::clipboard()->setText(QString::fromStdString(text));
  };
}

}  // namespace

NimbarViewSlots nimbarApplicationViews() {
  NimbarViewSlots views;
  nimbarUsePanelViews(views);  // the root, and the task finder of a focus round
  nimbarUseAgentViews(views);
  nimbarUseUsageViews(views);
  nimbarUseKeepAwakeViews(views);
  nimbarUseMapViews(views);
  nimbarUseGitViews(views);
  nimbarUseMenuBarViews(views);
  nimbarUseCatViews(views);
  nimbarUseJournalViews(views);  // the tab, and the capture field
  nimbarUseCalendarViews(views);
  nimbarUseCompanionViews(views);
  // Last: the focus tab takes the task finder and the capture field.
  nimbarUseFocusViews(views);
  return views;
}

std::unique_ptr<NimbarController> nimbarComposeApplication(NimbarHostCallback callback) {
  NimbarControllerServices services = nimbarDesktopServices();
  services.agents = std::make_unique<NimbarHubAgents>(userHome());
  services.views = nimbarApplicationViews();
  setNimbarApplicationViewSlots(services.views);
  auto controller = nimbarCompose(callback, std::move(services));
  nimbarInstallJournalHooks(*controller);
  nimbarInstallMenuBar(*controller);
  nimbarInstallGitBoard(*controller);
  composeAgentViewLinks(controller->nimbarModel());
  return controller;
}

void nimbarInstallApplication(NimbarHostCallback callback) {
  nimbarUseScrollAreaAccessible();
  nimbarUseCheckableAccessible();
  nimbarUseOpenMenusAccessible();
  nimbarUseSettingsWindow();
  nimbarUseCompanion([] { nimbarShowSettings(nullptr); });
  nimbarInstallComposed([callback] { return nimbarComposeApplication(callback); });
}

}  // namespace nimbar
