#pragma once

#include "panel/controls/menu_item.h"

#include <QMenu>
#include <QPoint>

#include <vector>

namespace nimbar {

// A menu of NimbarMenuItems built from entries, each a separator, a title
// holding a submenu, or an item (title, closure, enabled, and a check mark
// where the kind of entry has one). An item without a closure is shown
// disabled. The menu deletes itself once closed.
template <class Entry>
QMenu* nimbarMenuFromEntries(const std::vector<Entry>& entries, QWidget* parent) {
  auto* menu = new QMenu(parent);
  menu->setAttribute(Qt::WA_DeleteOnClose);
  for (const auto& entry : entries) {
    if (entry.separator) {
      menu->addSeparator();
      continue;
    }
    const QString title = QString::fromStdString(entry.title);
    if (!entry.submenu.empty()) {
      QMenu* sub = nimbarMenuFromEntries(entry.submenu, menu);
      sub->setTitle(title);
      sub->setEnabled(entry.enabled);
      menu->addMenu(sub);
      continue;
    }
    auto* item = new NimbarMenuItem(title, entry.run ? entry.run : [] {}, menu);
    item->setEnabled(entry.enabled && entry.run);
    if constexpr (requires { entry.checked; }) {
      item->setCheckable(entry.checked);
      item->setChecked(entry.checked);
    }
    menu->addAction(item);
  }
  return menu;
}

// Shows the menu at `global` without waiting for it: through the
// controller's pop-up when a controller runs, else as a plain pop-up menu.
// Either way the menu deletes itself once closed.
void nimbarPopUpMenu(QMenu* menu, QPoint global);

}  // namespace nimbar
