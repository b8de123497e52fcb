#include "auxiliary_window_stub.h"

#include <QMenuBar>

namespace nimbar {

NimbarAuxiliaryWindow::NimbarAuxiliaryWindow(QWidget* parent) : QWidget(parent, Qt::Window) {}

namespace test {

QMenuBar* BarTakingWindow::bar() const { return bar_; }

void BarTakingWindow::setMainMenuBar(QMenuBar* bar) {
  bar->setParent(this);
  // setParent hides a widget, so the bar is shown again.
  bar->show();
  bar_ = bar;
  ++barsTaken;
}

}  // namespace test
}  // namespace nimbar
