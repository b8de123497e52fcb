/*
 * Adopts a menu bar as a hidden child, leaving null alone, and reports each new size through an
 * optional callback after the base class.
 */
#include "onboarding/views/onboarding_window.h"

#include <QMenuBar>
#include <QResizeEvent>

namespace nimbar {

NimbarOnboardingWindow::NimbarOnboardingWindow(QWidget* parent) : NimbarAuxiliaryWindow(parent) {}

void NimbarOnboardingWindow::setMainMenuBar(QMenuBar* bar) {
  if (!bar) return;
  bar->setParent(this);
  bar->hide();
}

void NimbarOnboardingWindow::resizeEvent(QResizeEvent* event) {
  NimbarAuxiliaryWindow::resizeEvent(event);
  if (resized) resized(event->size());
}

}  // namespace nimbar
