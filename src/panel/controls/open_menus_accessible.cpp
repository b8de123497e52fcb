#include "panel/controls/open_menus_accessible.h"

#include "panel/controls/pause_menu_row.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleApplication>
#include <QApplication>
#include <QMenu>
#include <QPointer>

namespace nimbar {

namespace {

// The open menus that are no submenu of an open menu, in the order Qt
// keeps its windows.
QList<QMenu*> openMenus() {
  QList<QMenu*> menus;
  for (QWidget* window : QApplication::topLevelWidgets()) {
    auto* menu = qobject_cast<QMenu*>(window);
    if (!menu || !menu->isVisible()) continue;
    auto* above = qobject_cast<QMenu*>(menu->parentWidget());
    if (above && above->isVisible() && above->actions().contains(menu->menuAction())) continue;
    menus << menu;
  }
  return menus;
}

class ApplicationAccessible : public QAccessibleApplication {
 public:
  int childCount() const override { return QAccessibleApplication::childCount() + int(openMenus().size()); }
  QAccessibleInterface* child(int index) const override {
    const int windows = QAccessibleApplication::childCount();
    if (index < windows) return QAccessibleApplication::child(index);
    const QList<QMenu*> menus = openMenus();
    index -= windows;
    return index < menus.size() ? QAccessible::queryAccessibleInterface(menus[index]) : nullptr;
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    if (const int window = QAccessibleApplication::indexOfChild(child); window >= 0 || !child) return window;
    const int menu = int(openMenus().indexOf(qobject_cast<QMenu*>(child->object())));
    return menu < 0 ? -1 : QAccessibleApplication::childCount() + menu;
  }
};

// The pause row in its menu: a menu row named by its title whose children
// are the pills of its view.
class PauseRowAccessible : public QAccessibleObject {
 public:
  explicit PauseRowAccessible(NimbarPauseMenuRow* row) : QAccessibleObject(row), row_(row) {}

  bool isValid() const override { return row_ && menu(); }
  QWindow* window() const override { return menu() ? menu()->windowHandle() : nullptr; }
  QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(menu()); }
  int childCount() const override { return int(pills().size()); }
  QAccessibleInterface* child(int index) const override {
    const auto all = pills();
    return index >= 0 && index < all.size() ? QAccessible::queryAccessibleInterface(all[index]) : nullptr;
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    return child ? int(pills().indexOf(qobject_cast<QAbstractButton*>(child->object()))) : -1;
  }
  QString text(QAccessible::Text t) const override { return t == QAccessible::Name && row_ ? row_->text() : QString(); }
  QRect rect() const override {
    QMenu* in = menu();
    return in ? in->actionGeometry(row_).translated(in->mapToGlobal(QPoint(0, 0))) : QRect();
  }
  QAccessible::Role role() const override { return QAccessible::MenuItem; }
  QAccessible::State state() const override {
    QAccessible::State s;
    s.invisible = !menu() || !menu()->isVisible() || !row_->isVisible();
    s.disabled = !row_->isEnabled();
    return s;
  }

 private:
  QMenu* menu() const {
    if (!row_) return nullptr;
    for (QObject* object : row_->associatedObjects())
      if (auto* menu = qobject_cast<QMenu*>(object)) return menu;
    return nullptr;
  }
  QList<QAbstractButton*> pills() const {
    QMenu* in = menu();
    auto* view = in ? in->findChild<NimbarPauseRowView*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
    return view ? view->findChildren<QAbstractButton*>(QString(), Qt::FindDirectChildrenOnly) : QList<QAbstractButton*>();
  }
  QPointer<NimbarPauseMenuRow> row_;
};

QAccessibleInterface* openMenusAccessible(const QString& key, QObject* object) {
  if (key != QLatin1String(object->metaObject()->className())) return nullptr;
  if (object == qApp) return new ApplicationAccessible;
  if (auto* row = qobject_cast<NimbarPauseMenuRow*>(object)) return new PauseRowAccessible(row);
  return nullptr;
}

}  // namespace

void nimbarUseOpenMenusAccessible() {
  static const bool installed = [] {
    QAccessible::installFactory(openMenusAccessible);
    return true;
  }();
  (void)installed;
}

}  // namespace nimbar
