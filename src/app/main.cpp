#include "core/defaults_store.h"
#include "core/language.h"
#include "core/log.h"
#include "core/preferences_storage.h"

#include <QApplication>
#include <QGuiApplication>
#include <QTimer>

#include <cstdlib>

namespace {

// With no display, run on Qt's offscreen platform so the services still run.
void chooseHeadlessPlatform() {
  if (std::getenv("QT_QPA_PLATFORM")) return;
  const char* x = std::getenv("DISPLAY");
  const char* w = std::getenv("WAYLAND_DISPLAY");
  if ((!x || !*x) && (!w || !*w)) setenv("QT_QPA_PLATFORM", "offscreen", 1);
}

// Loads the preferences (migrating older ones) and, on the first run,
// stores the defaults so that they can be found and edited.
nimbar::NimbarPreferences loadPreferences(nimbar::DefaultsStore& defaults) {
  auto prefs = nimbar::loadNimbarPreferences(defaults).value_or(nimbar::NimbarPreferences());
  if (!defaults.contains(nimbar::nimbarPreferencesKey))
    nimbar::saveNimbarPreferences(defaults, prefs);
  nimbar::logLine(std::string("preferences under ") + nimbar::nimbarPreferencesKey + " in " +
                  defaults.path().string());
  return prefs;
}

}  // namespace

int main(int argc, char** argv) {
  chooseHeadlessPlatform();
  QApplication app(argc, argv);
  QApplication::setApplicationName("ZarnNimbar");
  auto& defaults = nimbar::DefaultsStore::shared();
  loadPreferences(defaults);
  if (std::getenv("ZARN_NIMBAR_EXIT_AFTER_START")) QTimer::singleShot(0, &app, &QApplication::quit);
  return app.exec();
}
