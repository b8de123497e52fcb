/*
 * Builds menu actions whose trigger raises a process-wide counter and then runs a closure.
 */
#include "panel/controls/menu_item.h"

namespace nimbar {

namespace {

int firedCount = 0;

}  // namespace

NimbarMenuItem::NimbarMenuItem(const QString& title, std::function<void()> run, QObject* parent)
    : QAction(QString(title).replace('&', QStringLiteral("&&")), parent), run_(std::move(run)) {
  connect(this, &QAction::triggered, this, &NimbarMenuItem::fire);
}

void NimbarMenuItem::fire() {
  // Counted even when there is no closure to run.
  ++firedCount;
  if (run_) run_();
}

int NimbarMenuItem::fired() { return firedCount; }

}  // namespace nimbar
