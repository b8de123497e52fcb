#include "panel/controls/checkable_accessible.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QButtonGroup>
#include <QCheckBox>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>

namespace nimbar {

namespace {

class CheckableAccessible : public QAccessibleWidget {
 public:
  explicit CheckableAccessible(QAbstractButton* button) : QAccessibleWidget(button, QAccessible::Button) {}

  // As Qt tells a button's role, asked afresh: a button may become
  // checkable, or get its menu, after a screen reader first asked for it.
  QAccessible::Role role() const override {
    if (menu()) return QAccessible::ButtonMenu;
    if (!button()->isCheckable()) return QAccessible::Button;
    // One choice of several (an exclusive group's, or its parent's) is a
    // radio button.
    const QButtonGroup* group = button()->group();
    const bool exclusive = group ? group->exclusive() : button()->autoExclusive();
    return exclusive ? QAccessible::RadioButton : QAccessible::CheckBox;
  }

  QString text(QAccessible::Text t) const override {
    QString out = QAccessibleWidget::text(t);
    if (t == QAccessible::Name && out.isEmpty()) out = QString(button()->text()).remove(QLatin1Char('&'));
    return out;
  }
  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    s.checkable = button()->isCheckable();
    s.checked = button()->isCheckable() && button()->isChecked();
    if (auto* box = qobject_cast<QCheckBox*>(button())) s.checkStateMixed = box->checkState() == Qt::PartiallyChecked;
    if (auto* push = qobject_cast<QPushButton*>(button())) s.defaultButton = push->isDefault();
    s.hasPopup = menu() != nullptr;
    s.pressed = button()->isDown();
    return s;
  }
  QStringList actionNames() const override {
    QStringList names;
    if (button()->isEnabled()) {
      if (menu()) {
        names << showMenuAction();
      } else {
        if (button()->isCheckable()) names << toggleAction();
        names << pressAction();
      }
    }
    return names + QAccessibleWidget::actionNames();
  }
  // Queued as Qt queues its own presses: the click may rebuild the view and
  // delete this button while the bridge is still inside the call.
  // A push button with a menu opens it, as Qt's own view does.
  void doAction(const QString& name) override {
    if (name != toggleAction() && name != pressAction() && name != showMenuAction())
      return QAccessibleWidget::doAction(name);
    if (!button()->isEnabled()) return;
    if (menu())
      QMetaObject::invokeMethod(static_cast<QPushButton*>(button()), &QPushButton::showMenu, Qt::QueuedConnection);
    else
      QMetaObject::invokeMethod(button(), &QAbstractButton::click, Qt::QueuedConnection);
  }

 private:
  QAbstractButton* button() const { return static_cast<QAbstractButton*>(widget()); }
  QMenu* menu() const {
    auto* push = qobject_cast<QPushButton*>(button());
    return push ? push->menu() : nullptr;
  }
};

// Asked first with the object's own class name, before Qt's view of its
// button classes answers. Every button gets this view, Qt's own push
// buttons, check boxes and radio buttons too, also while it is not
// checkable yet: the view made the first time a screen reader asks (often
// when the button's text is set, before it is made checkable) is kept for
// the button's life. A click also flips the checked state and emits
// `toggled`, so code that listens to `toggled` sees no change. A push
// button with a menu opens it. Views of our own installed later (an option
// row's, a sidebar row's) are asked before this one. Tool buttons keep Qt's
// view.
QAccessibleInterface* checkableAccessible(const QString& key, QObject* object) {
  if (key != QLatin1String(object->metaObject()->className())) return nullptr;
  auto* button = qobject_cast<QAbstractButton*>(object);
  if (!button || qobject_cast<QToolButton*>(button)) return nullptr;
  return new CheckableAccessible(button);
}

}  // namespace

void nimbarUseCheckableAccessible() {
  static const bool installed = [] {
    QAccessible::installFactory(checkableAccessible);
    return true;
  }();
  (void)installed;
}

}  // namespace nimbar
