#include "panel/agents/agent_row_menu.h"

#include "panel/controls/menu_item.h"
#include "panel/nimbar_install.h"

#include <QMenu>

namespace nimbar {

QMenu* agentMenuFromEntries(const std::vector<AgentMenuEntry>& entries, QWidget* parent) {
  auto* menu = new QMenu(parent);
  menu->setAttribute(Qt::WA_DeleteOnClose);
  for (const auto& entry : entries) {
    if (entry.separator) {
      menu->addSeparator();
      continue;
    }
    const QString title = QString::fromStdString(entry.title);
    if (!entry.submenu.empty()) {
      QMenu* sub = agentMenuFromEntries(entry.submenu, menu);
      sub->setTitle(title);
      sub->setEnabled(entry.enabled);
      menu->addMenu(sub);
      continue;
    }
    auto* item = new NimbarMenuItem(title, entry.run ? entry.run : [] {}, menu);
    item->setEnabled(entry.enabled && entry.run);
    item->setCheckable(entry.checked);
    item->setChecked(entry.checked);
    menu->addAction(item);
  }
  return menu;
}

void showAgentSessionMenu(NimbarModel&, const std::vector<AgentMenuEntry>& entries, QPoint global, QWidget* parent) {
  QMenu* menu = agentMenuFromEntries(entries, parent);
  if (auto* controller = nimbarInstalledController()) {
    controller->popUp(menu, global);
    return;
  }
  menu->popup(global);
}

}  // namespace nimbar
