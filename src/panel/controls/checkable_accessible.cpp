#include "panel/controls/checkable_accessible.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QCheckBox>
#include <QPushButton>
#include <QRadioButton>


namespace nimbar {

namespace {

QAccessible::Role roleOf(const QAbstractButton* button) {
  if (qobject_cast<const QCheckBox*>(button)) return QAccessible::CheckBox;
  if (qobject_cast<const QRadioButton*>(button)) return QAccessible::RadioButton;
  return QAccessible::Button;
}

class CheckableAccessible : public QAccessibleWidget {
 public:
  explicit CheckableAccessible(QAbstractButton* button) : QAccessibleWidget(button, roleOf(button)) {}

  QString text(QAccessible::Text t) const override {
    QString out = QAccessibleWidget::text(t);
    if (t == QAccessible::Name && out.isEmpty()) out = QString(button()->text()).remove(QLatin1Char('&'));
    return out;
  }
  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    s.checkable = button()->isCheckable();
    s.checked = button()->isChecked();
    s.pressed = button()->isDown();
    return s;
  }
  QStringList actionNames() const override {
    QStringList names;
    if (button()->isEnabled()) names << toggleAction();
    return names + QAccessibleWidget::actionNames();
  }
  // Queued as Qt queues its own presses: the click may rebuild the view and
  // delete this button while the bridge is still inside the call.
  void doAction(const QString& name) override {
    if (name != toggleAction() && name != pressAction()) return QAccessibleWidget::doAction(name);
    if (button()->isEnabled()) QMetaObject::invokeMethod(button(), &QAbstractButton::click, Qt::QueuedConnection);
  }

 private:
  QAbstractButton* button() const { return static_cast<QAbstractButton*>(widget()); }
};

// Asked first with the object's own class name, before Qt's view of its
// button classes answers.
QAccessibleInterface* checkableAccessible(const QString& key, QObject* object) {
  if (key != QLatin1String(object->metaObject()->className())) return nullptr;
  auto* button = qobject_cast<QAbstractButton*>(object);
  if (!button || !button->isCheckable()) return nullptr;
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
