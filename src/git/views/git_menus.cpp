#include "git/views/git_menus.h"

#include "panel/controls/menu_item.h"
#include "panel/nimbar_install.h"

#include <QMenu>

namespace nimbar {

QMenu* gitMenuFromEntries(const std::vector<GitMenuEntry>& entries, QWidget* parent) {
  auto* menu = new QMenu(parent);
  menu->setAttribute(Qt::WA_DeleteOnClose);
  for (const auto& entry : entries) {
    if (entry.separator) {
      menu->addSeparator();
      continue;
    }
    const QString title = QString::fromStdString(entry.title);
    if (!entry.submenu.empty()) {
      QMenu* sub = gitMenuFromEntries(entry.submenu, menu);
      sub->setTitle(title);
      menu->addMenu(sub);
      continue;
    }
    auto* item = new NimbarMenuItem(title, entry.run ? entry.run : [] {}, menu);
    item->setEnabled(entry.enabled && entry.run);
    menu->addAction(item);
  }
  return menu;
}

void showGitMenu(const std::vector<GitMenuEntry>& entries, QPoint global, QWidget* parent) {
  QMenu* menu = gitMenuFromEntries(entries, parent);
  if (auto* controller = nimbarInstalledController()) {
    controller->popUp(menu, global);
    return;
  }
  menu->popup(global);
}

}  // namespace nimbar
