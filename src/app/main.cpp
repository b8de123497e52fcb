/*
 * Fills a table with the panel's C functions and passes it, with the command line, to
 * nimbarAppMain, whose result becomes the exit code. The application layer calls the panel through
 * these pointers.
 */
#include "app/app_entry.h"
#include "platform/audio_output.h"
#include "zarn_nimbar.h"


int main(int argc, char** argv) {
  // These values bind by position, so their order must follow NimbarPanelCore; the ones assigned
  // by name below do not depend on it.
  nimbar::NimbarPanelCore core{zarn_nimbar_install, zarn_nimbar_destroy, zarn_nimbar_preferences,
                               zarn_nimbar_open_agent, zarn_nimbar_free_string,
                               zarn_nimbar_updater_start, zarn_nimbar_show_settings,
                               zarn_nimbar_updater_check};
  core.companionOutgoing = zarn_nimbar_companion_outgoing;
  core.pluginOutgoing = zarn_nimbar_plugin_outgoing;
  core.pluginSurfacesInstall = zarn_plugin_surfaces_install;
  core.companionStart = zarn_nimbar_companion_start;
  core.companionRecordStatus = zarn_nimbar_companion_record_status;
  core.companionApplicationsChanged = zarn_nimbar_companion_applications_changed;
  core.companionDefaults = zarn_nimbar_companion_defaults;
  core.onboardingShouldStart = zarn_nimbar_onboarding_should_start;
  core.onboardingInstallEvents = zarn_nimbar_onboarding_install_events;
  core.onboardingSuppressGreeting = zarn_nimbar_onboarding_suppress_greeting;
  core.onboardingShow = zarn_nimbar_onboarding_show;
  core.onboardingPreview = zarn_nimbar_onboarding_preview;
  // The FFmpeg media backend is the one that works without GStreamer plug-ins.
  nimbar::chooseNimbarMediaBackend();
  // The media backend is chosen before this call, ahead of anything the application sets up.
  return nimbar::nimbarAppMain(argc, argv, core);
}
