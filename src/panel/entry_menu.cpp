#include "panel/entry_menu.h"

#include "panel/nimbar_install.h"

namespace nimbar {

void nimbarPopUpMenu(QMenu* menu, QPoint global) {
  if (auto* controller = nimbarInstalledController()) {
    controller->popUp(menu, global);
    return;
  }
  // Queued: the item chosen fires after the menu hides.
  QObject::connect(menu, &QMenu::aboutToHide, menu, &QObject::deleteLater, Qt::QueuedConnection);
  menu->popup(global);
}

}  // namespace nimbar
