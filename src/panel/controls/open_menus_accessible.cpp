/*
 * Builds the accessible objects through which a screen reader reaches open menus. Qt calls the
 * factory with an object and a class name; it answers for the application, the pause row and
 * checkable menu items, and declines the rest. The application's view appends the menus from
 * openMenus() to Qt's windows, and the two row views find their menu through menuShowing(). Menus
 * and pills are looked up afresh on each call, so answers follow menus as they open and close.
 * Rows are held by QPointer, because an accessible object can outlive the row it stands for.
 */
#include "panel/controls/open_menus_accessible.h"

#include "panel/controls/menu_item.h"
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
    // A menu whose own action sits in its visible parent menu is reached through that row, so
    // listing it here would show it twice.
    if (above && above->isVisible() && above->actions().contains(menu->menuAction())) continue;
    menus << menu;
  }
  return menus;
}

class ApplicationAccessible : public QAccessibleApplication {
 public:
  int childCount() const override { return QAccessibleApplication::childCount() + int(openMenus().size()); }
  QAccessibleInterface* child(int index) const override {
    // Indexes run through Qt's windows first, then the menus: with 2 windows and 1 open menu,
    // childCount() is 3 and index 2 is menu 0.
    const int windows = QAccessibleApplication::childCount();
    if (index < windows) return QAccessibleApplication::child(index);
    const QList<QMenu*> menus = openMenus();
    index -= windows;
    return index < menus.size() ? QAccessible::queryAccessibleInterface(menus[index]) : nullptr;
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    // Qt's own answer stands when it knows the child; otherwise the menu's place is shifted by the
    // window count, the reverse of child().
    if (const int window = QAccessibleApplication::indexOfChild(child); window >= 0 || !child) return window;
    const int menu = int(openMenus().indexOf(qobject_cast<QMenu*>(child->object())));
    return menu < 0 ? -1 : QAccessibleApplication::childCount() + menu;
  }
};

// The open menu that shows `row`, if any.
QMenu* menuShowing(const QAction* row) {
  if (!row) return nullptr;
  // Takes the first menu that holds the row, visible or not; the row views check visibility in
  // state().
  for (QObject* object : row->associatedObjects())
    if (auto* menu = qobject_cast<QMenu*>(object)) return menu;
  return nullptr;
}

// A row with a check mark ("Always Open Last Tab"): a check box, checked or
// not as its mark says, chosen by Toggle as by Press. (The bus has no
// checkable menu row of its own: a menu row there says "checked" when on
// and nothing when off, so a screen reader never hears that it can be
// switched.)
class CheckRowAccessible : public QAccessibleObject, public QAccessibleActionInterface {
 public:
  explicit CheckRowAccessible(NimbarMenuItem* row) : QAccessibleObject(row), row_(row) {}

  bool isValid() const override { return row_ && menuShowing(row_); }
  QWindow* window() const override { return menuShowing(row_) ? menuShowing(row_)->windowHandle() : nullptr; }
  QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(menuShowing(row_)); }
  int childCount() const override { return 0; }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  // Double ampersands are parked as \x01 so that removing the single ones spares them: "R&&D &Now"
  // reads "R&D Now".
  QString text(QAccessible::Text t) const override {
    if (t != QAccessible::Name || !row_) return QString();
    // The title as shown: "&&" is one "&", a single "&" no mnemonic.
    return row_->text().replace(QStringLiteral("&&"), QStringLiteral("\x01")).remove('&').replace('\x01', '&');
  }
  QRect rect() const override {
    QMenu* in = menuShowing(row_);
    return in ? in->actionGeometry(row_).translated(in->mapToGlobal(QPoint(0, 0))) : QRect();
  }
  QAccessible::Role role() const override { return QAccessible::CheckBox; }
  QAccessible::State state() const override {
    QAccessible::State s;
    QMenu* in = menuShowing(row_);
    s.invisible = !in || !in->isVisible() || !row_->isVisible();
    s.disabled = !row_->isEnabled();
    s.focusable = true;
    s.focused = in && in->activeAction() == row_;
    s.checkable = true;
    s.checked = row_->isChecked();
    return s;
  }
  // Qt asks here for the action interface; without this answer Toggle and Press would not be
  // offered.
  void* interface_cast(QAccessible::InterfaceType type) override {
    return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
  }
  QStringList actionNames() const override {
    return row_ && row_->isEnabled() ? QStringList{toggleAction(), pressAction()} : QStringList();
  }
  void doAction(const QString& name) override {
    // Goes through the action's own trigger, so the mark changes and the item's closure runs and
    // is counted, as with a click.
    if (row_ && row_->isEnabled() && (name == toggleAction() || name == pressAction())) row_->trigger();
  }
  QStringList keyBindingsForAction(const QString&) const override { return {}; }

 private:
  QPointer<NimbarMenuItem> row_;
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
    // The list is empty when the row has no menu or no view, so even index 0 can be out of range.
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
  QMenu* menu() const { return menuShowing(row_); }
  QList<QAbstractButton*> pills() const {
    QMenu* in = menu();
    // The view must be a direct child of the menu, and the pills direct children of the view;
    // nested deeper, they would drop out of the tree.
    auto* view = in ? in->findChild<NimbarPauseRowView*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
    return view ? view->findChildren<QAbstractButton*>(QString(), Qt::FindDirectChildrenOnly) : QList<QAbstractButton*>();
  }
  QPointer<NimbarPauseMenuRow> row_;
};

QAccessibleInterface* openMenusAccessible(const QString& key, QObject* object) {
  // Qt repeats the question with the names of base classes; answering to the object's own class
  // name alone ignores those repeats.
  if (key != QLatin1String(object->metaObject()->className())) return nullptr;
  if (object == qApp) return new ApplicationAccessible;
  if (auto* row = qobject_cast<NimbarPauseMenuRow*>(object)) return new PauseRowAccessible(row);
  if (auto* row = qobject_cast<NimbarMenuItem*>(object); row && row->isCheckable()) return new CheckRowAccessible(row);
  // Null lets Qt go on to its other factories.
  return nullptr;
}

}  // namespace

void nimbarUseOpenMenusAccessible() {
  // The static's initialiser runs on the first call only, so further calls install nothing.
  static const bool installed = [] {
    QAccessible::installFactory(openMenusAccessible);
    return true;
  }();
  (void)installed;
}

}  // namespace nimbar
