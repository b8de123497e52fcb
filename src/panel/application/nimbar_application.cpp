#include "panel/application/nimbar_application.h"

#include "agents/terminal/agent_launcher.h"
#include "model/nimbar_model.h"
#include "panel/agents/agent_panel.h"
#include "panel/agents/session_composer.h"
#include "panel/agents/session_expanded.h"
#include "panel/companion/companion_link.h"
#include "panel/controls/scroll_area_accessible.h"
#include "panel/focus/focus_views_install.h"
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

// In the order the slots fill: the root (with the task finder) first, the
// focus tab last, as it takes the task finder and the journal's capture
// field.
void nimbarUseApplicationViews() {
  nimbarUsePanelViews();
  nimbarUseAgentViews();
  nimbarUseUsageViews();
  nimbarUseKeepAwakeViews();
  nimbarUseMapViews();
  nimbarUseGitViews();
  nimbarUseMenuBarViews();
  nimbarUseCatViews();
  nimbarUseJournalViews();
  nimbarUseCalendarViews();
  nimbarUseFocusViews();
}

void nimbarInstallApplication(NimbarHostCallback callback) {
  nimbarUseScrollAreaAccessible();
  nimbarUseApplicationViews();
  nimbarUseSettingsWindow();
  nimbarUseCompanion([] { nimbarShowSettings(nullptr); });
  nimbarInstall(callback);
  if (auto* controller = nimbarInstalledController()) composeAgentViewLinks(controller->nimbarModel());
}

}  // namespace nimbar
