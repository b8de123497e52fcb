/*
 * Gives buttons marked through nimbarClickToggles an accessible view whose toggle and press
 * actions make a real click, so the code behind the button runs. The mark is a property that the
 * factory reads when Qt asks for a view, so set it before the first such request.
 */
#include "panel/controls/click_toggle_accessible.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>

namespace nimbar {

namespace {

constexpr const char* kClickToggle = "nimbarClickToggle";

class ClickToggleAccessible : public QAccessibleWidget {
 public:
  explicit ClickToggleAccessible(QAbstractButton* button) : QAccessibleWidget(button, QAccessible::Button) {}

  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    s.checkable = true;
    s.checked = button()->isChecked();
    return s;
  }

  QStringList actionNames() const override {
    QStringList names;
    if (button()->isEnabled()) names << toggleAction();
    return names + QAccessibleWidget::actionNames();
  }

  void doAction(const QString& name) override {
    if (name != toggleAction() && name != pressAction()) return QAccessibleWidget::doAction(name);
    // The click runs inside this call, so its handlers have finished when it returns.
    if (button()->isEnabled()) button()->click();
  }

 private:
  QAbstractButton* button() const { return static_cast<QAbstractButton*>(widget()); }
};

// Asked first with the object's own class name; only marked buttons.
QAccessibleInterface* clickToggleAccessible(const QString& key, QObject* object) {
  auto* button = qobject_cast<QAbstractButton*>(object);
  // Qt also asks with the names of base classes; only the button's own class name is answered.
  if (!button || !button->property(kClickToggle).toBool() || key != QLatin1String(object->metaObject()->className()))
    return nullptr;
  return new ClickToggleAccessible(button);
}

}  // namespace

void nimbarClickToggles(QAbstractButton* button) {
  // One factory serves every marked button, so it is installed on the first call only.
  static const bool installed = [] {
    QAccessible::installFactory(clickToggleAccessible);
    return true;
  }();
  (void)installed;
  button->setCheckable(true);
  button->setProperty(kClickToggle, true);
}

}  // namespace nimbar
