/*
 * Connects the menu bar manager to the user interface. It registers the tab's view, gives the
 * controller a way to measure the tab's height, and hands the manager callbacks for menus and
 * permission guides. A status item's entry tree becomes a QMenu that deletes itself, and the
 * chosen entry's id goes back through the caller's callback.
 */
#include "menubar/nimbar_menubar.h"
#include "onboarding/permissions/permission_guide.h"
#include "model/nimbar_model.h"
#include "model/scheduler.h"
#include "panel/nimbar_controller.h"
#include "tabs/menubar/menubar_panel.h"
#include "model/tabs.h"

#include <QMenu>

namespace nimbar {

namespace {


// An entry's label as a menu text: "_" marks the mnemonic, "__" a plain
// underscore, and "&" is literal.
QString menuText(const std::string& label) {
  // For example, "_Cut & paste__all" becomes "&Cut && paste_all".
  QString out;
  const QString in = QString::fromStdString(label);
  for (qsizetype i = 0; i < in.size(); ++i) {
    const QChar c = in[i];
    if (c == '&') {
      out += "&&";
    } else if (c == '_') {
      if (i + 1 < in.size() && in[i + 1] == '_') {
        out += '_';
        ++i;
      } else {
        out += '&';
      }
    } else {
      out += c;
    }
  }
  return out;
}

// Recurses into submenus; only entries without children report an id. The shared pointer lets all
// actions use one callback, which lives as long as they do.
void fill(QMenu& menu, const StatusMenuEntry& entry, const std::shared_ptr<std::function<void(int)>>& chosen) {
  for (const auto& child : entry.children) {
    if (!child.visible) continue;
    if (child.separator) {
      menu.addSeparator();
      continue;
    }
    QAction* action = nullptr;
    if (!child.children.empty()) {
      QMenu* sub = menu.addMenu(menuText(child.label));
      fill(*sub, child, chosen);
      action = sub->menuAction();
    } else {
      action = menu.addAction(menuText(child.label));
      // Copied, since the menu outlives this call while the entry tree belongs to the caller.
      const int id = child.id;
      QObject::connect(action, &QAction::triggered, &menu, [chosen, id] { (*chosen)(id); });
    }
    action->setEnabled(child.enabled);
    if (child.toggleType == "checkmark" || child.toggleType == "radio") {
      action->setCheckable(true);
      action->setChecked(child.toggleState == 1);
    }
  }
}

}  // namespace

void showStatusItemMenu(const StatusMenuEntry& entry, QPoint at, std::function<void(int id)> chosen) {
  auto* menu = new QMenu;
  menu->setObjectName("nimbar-status-item-menu");
  menu->setAttribute(Qt::WA_DeleteOnClose);
  fill(*menu, entry, std::make_shared<std::function<void(int)>>(std::move(chosen)));
  // popup() returns at once, so the menu must free itself. Deferred deletion matters: a menu hides
  // before the chosen action fires.
  QObject::connect(menu, &QMenu::aboutToHide, menu, &QObject::deleteLater);
  menu->popup(at);
}

void nimbarUseMenuBarViews(NimbarViewSlots& views) {
  views.tabs[nimbarMenuBarTab] = [](NimbarModel& model, QWidget* parent) -> QWidget* {
    return new MenuBarPanel(model, nimbarMenuBar(), parent);
  };
}

void nimbarInstallMenuBar(NimbarController& controller) {
  const NimbarModel& model = controller.nimbarModel();
  // Holds the model by reference, so the model must outlive this callback; the width is read
  // afresh on each call.
  controller.measures().menuBarPanelHeight = [&model] { return nimbarMenuBarPanelHeight(model.pref->width); };
  NimbarMenuBar& bar = nimbarMenuBar();
  bar.showMenu = showStatusItemMenu;
  bar.permissionGuide = [](const std::string& kind) { nimbarPermissionGuide(kind); };
}

}  // namespace nimbar
