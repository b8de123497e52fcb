#include "app/app_entry.h"
#include "zarn_nimbar.h"

#include <cstdlib>

int main(int argc, char** argv) {
  const nimbar::NimbarPanelCore core{zarn_nimbar_install,
                                     zarn_nimbar_destroy,
                                     zarn_nimbar_preferences,
                                     zarn_nimbar_open_agent,
                                     zarn_nimbar_free_string,
                                     zarn_nimbar_updater_start,
                                     zarn_nimbar_onboarding_should_start,
                                     zarn_nimbar_onboarding_install_events,
                                     zarn_nimbar_onboarding_suppress_greeting,
                                     zarn_nimbar_onboarding_show,
                                     zarn_nimbar_onboarding_preview};
  // The FFmpeg media backend is the one that works without GStreamer plug-ins.
  if (!std::getenv("QT_MEDIA_BACKEND")) setenv("QT_MEDIA_BACKEND", "ffmpeg", 1);
  return nimbar::nimbarAppMain(argc, argv, core);
}
