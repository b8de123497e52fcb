#define ZARN_NIMBAR_BUILDING 1
#include "zarn_nimbar.h"

#include "panel/nimbar_install.h"
#include "panel/agents/agent_panel.h"
#include "panel/views/nimbar_view.h"
#include "settings/settings_window.h"

extern "C" {

void zarn_nimbar_install(zarn_nimbar_callback callback) {
  nimbar::nimbarUsePanelViews();
  nimbar::nimbarUseAgentViews();
  nimbar::nimbarUseSettingsWindow();
  nimbar::nimbarInstall(callback);
}
void zarn_nimbar_update(const char* json) { nimbar::nimbarUpdate(json); }
void zarn_nimbar_ack(const char* json) { nimbar::nimbarAck(json); }
void zarn_nimbar_destroy(void) { nimbar::nimbarDestroy(); }
char* zarn_nimbar_preferences(const char* json) { return nimbar::nimbarPreferencesEntry(json); }
void zarn_nimbar_open_agent(const char* json) { nimbar::nimbarOpenAgent(json); }
void zarn_nimbar_free_string(const char* text) { nimbar::nimbarFreeString(text); }
void zarn_nimbar_show_settings(const char* section) { nimbar::nimbarShowSettings(section); }

}
