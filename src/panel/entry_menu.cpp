#include "panel/entry_menu.h"

#include "panel/nimbar_install.h"

namespace nimbar {

void nimbarPopUpMenu(QMenu* menu, QPoint global) {
  if (auto* controller = nimbarInstalledController()) {
    controller->popUp(menu, global);
    return;
  }
  menu->popup(global);
}

}  // namespace nimbar
