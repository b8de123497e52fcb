#include "panel/application/nimbar_application.h"

#include "panel/agents/agent_panel.h"
#include "panel/companion/companion_link.h"
#include "panel/nimbar_install.h"
#include "panel/usage/usage_views.h"
#include "panel/views/nimbar_view.h"
#include "settings/settings_window.h"
#include "tabs/keepawake/keepawake_views.h"

namespace nimbar {

void nimbarUseApplicationViews() {
  nimbarUsePanelViews();
  nimbarUseAgentViews();
  nimbarUseUsageViews();
  nimbarUseKeepAwakeViews();
}

void nimbarInstallApplication(NimbarHostCallback callback) {
  nimbarUseApplicationViews();
  nimbarUseSettingsWindow();
  nimbarUseCompanion([] { nimbarShowSettings(nullptr); });
  nimbarInstall(callback);
}

}  // namespace nimbar
