// Exposes the panel's C++ code in namespace nimbar as plain C functions. The wrappers keep no
// state of their own: they turn ints into bools and back, replace null text where a wrapper tests
// for it, and forward the rest unchanged. Entries that can open a tour or guide window first
// register the code that makes those windows, so they do not rely on another entry having run
// before. The define has to precede the include, because the header gives its functions default
// visibility only when it is set.
#define ZARN_NIMBAR_BUILDING 1
#include "zarn_nimbar.h"

#include "panel/application/nimbar_application.h"
#include "panel/nimbar_install.h"
#include "update/net/nimbar_updater.h"
#include "onboarding/onboarding_entry.h"
#include "onboarding/views/onboarding_windows.h"
#include "onboarding/views/permission_guide_window.h"
#include "onboarding/permissions/permissions.h"
#include "settings/settings_window.h"
#include "companion/fenwa/fenwa_defaults.h"
#include "companion/fenwa/fenwa_identity.h"
#include "companion/plugins/plugin_surfaces.h"
#include "panel/companion/companion_link.h"
#include "companion/sessions/agent_session_bridge.h"

#include <cstring>

extern "C" {

// The application's own permission guides (the menu-bar icons') open the
// desktop's page and show their window as the C entry's do.
void zarn_nimbar_install(zarn_nimbar_callback callback) {
  // Registered before the application is installed, so a guide opened from inside it already finds
  // its windows.
  nimbar::nimbarUsePermissionGuideWindows();
  nimbar::nimbarInstallApplication(callback);
}
void zarn_nimbar_update(const char* json) { nimbar::nimbarUpdate(json); }
void zarn_nimbar_ack(const char* json) { nimbar::nimbarAck(json); }
void zarn_nimbar_destroy(void) { nimbar::nimbarDestroy(); }
char* zarn_nimbar_preferences(const char* json) { return nimbar::nimbarPreferencesEntry(json); }
void zarn_nimbar_open_agent(const char* json) { nimbar::nimbarOpenAgent(json); }
void zarn_nimbar_free_string(const char* text) { nimbar::nimbarFreeString(text); }
void zarn_nimbar_updater_start(void) { nimbar::NimbarUpdater::shared().start(); }
// The flag is inverted on the way: a loud value of 1 calls check(false), and 0 calls check(true).
void zarn_nimbar_updater_check(int loud) { nimbar::NimbarUpdater::shared().check(loud == 0); }

}

// The first-run flow and the permissions, behind the same interface.
extern "C" {

int zarn_nimbar_onboarding_should_start(void) { return nimbar::nimbarOnboardingShouldStart() ? 1 : 0; }
void zarn_nimbar_onboarding_install_events(void) { nimbar::nimbarOnboardingInstallEvents(); }
void zarn_nimbar_onboarding_suppress_greeting(int on) { nimbar::setNimbarOnboardingSuppressGreeting(on != 0); }
void zarn_nimbar_onboarding_show(int force, int companion) {
  // Repeated on every call, since this may be the first entry to need the tour's windows.
  nimbar::nimbarUseOnboardingWindows();
  nimbar::nimbarOnboardingShow(force != 0, companion != 0);
}
void zarn_nimbar_onboarding_preview(const char* language) {
  // The preview sets the view slots and the tour windows itself, and both must be in place before
  // the tour starts.
  nimbar::setNimbarApplicationViewSlots(nimbar::nimbarApplicationViews());
  nimbar::nimbarUseOnboardingWindows();
  nimbar::nimbarOnboardingPreview(language);
}

// Null becomes the empty string, which is no kind, so by the header's contract the status is 3.
int zarn_permission_status(const char* kind) { return nimbar::permissionStatus(kind ? kind : ""); }
// The context is handed on untouched for the reply. As the reply may come after this returns,
// whatever the context points to must live until then.
void zarn_permission_prompt(const char* kind, void* context, zarn_permission_reply reply) {
  nimbar::permissionPrompt(kind ? kind : "", context, reply);
}
void zarn_permission_install(zarn_permission_callback callback) { nimbar::permissionInstall(callback); }
int zarn_permission_guide(const char* kind, const char* texts) {
  nimbar::nimbarUsePermissionGuideWindows();
  return nimbar::permissionGuide(kind ? kind : "", texts ? texts : "") ? 1 : 0;
}
void zarn_nimbar_show_settings(const char* section) { nimbar::nimbarShowSettings(section); }

}

// The companion link, the agent-session request API and the plug-in cards.
extern "C" {

void zarn_nimbar_companion_outgoing(const char* json) { nimbar::nimbarOutgoing(json); }
void zarn_nimbar_plugin_outgoing(const char* json) { nimbar::nimbarPluginOutgoing(json); }
void zarn_nimbar_companion_start(const char* version) {
  // The null section makes the settings window keep the section shown last.
  nimbar::nimbarUseCompanion([] { nimbar::nimbarShowSettings(nullptr); });
  nimbar::nimbarCompanionStart(version ? version : "0");
}
void zarn_nimbar_companion_record_status(void) { nimbar::nimbarCompanionRecordStatus(); }
void zarn_nimbar_companion_applications_changed(void) { nimbar::nimbarCompanionApplicationsChanged(); }
char* zarn_nimbar_companion_defaults(void) {
  const auto values = nimbar::fenwaDefaults();
  // dump() yields a temporary string that dies with this statement, so the caller gets a heap copy
  // to release.
  return values ? ::strdup(values->dump().c_str()) : nullptr;
}
char* zarn_nimbar_agent_session(const char* json) { return nimbar::nimbarAgentSession(json); }
bool zarn_verify_peer(int32_t pid, const char* identifier) {
  // A null identifier yields false without reaching the check.
  return identifier && nimbar::zarnVerifyPeer(pid, identifier);
}
void zarn_plugin_surfaces_install(zarn_plugin_surface_callback callback) { nimbar::pluginSurfacesInstall(callback); }
void zarn_plugin_surfaces_update(const char* json) { nimbar::pluginSurfacesUpdate(json); }
void zarn_plugin_power_install(zarn_plugin_power_callback callback) { nimbar::pluginPowerInstall(callback); }

}
