#include "onboarding/views/onboarding_window.h"

#include <QMenuBar>

namespace nimbar {

NimbarOnboardingWindow::NimbarOnboardingWindow(QWidget* parent) : NimbarAuxiliaryWindow(parent) {}

void NimbarOnboardingWindow::setMainMenuBar(QMenuBar* bar) {
  if (!bar) return;
  bar->setParent(this);
  bar->hide();
}

}  // namespace nimbar
