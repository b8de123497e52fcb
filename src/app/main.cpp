#include "core/defaults_store.h"
#include "core/log.h"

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

}  // namespace

int main(int argc, char** argv) {
  chooseHeadlessPlatform();
  QApplication app(argc, argv);
  QApplication::setApplicationName("ZarnNimbar");
  auto& defaults = nimbar::DefaultsStore::shared();
  nimbar::logLine("defaults at " + defaults.path().string());
  if (std::getenv("ZARN_NIMBAR_EXIT_AFTER_START")) QTimer::singleShot(0, &app, &QApplication::quit);
  return app.exec();
}
