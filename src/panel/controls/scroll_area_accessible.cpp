/*
 * Gives scroll areas an accessible view whose child list is rebuilt from the live widget on each
 * query. Counting, lookup by index and reverse lookup share that list, so they agree on the order:
 * viewport, horizontal bar, vertical bar, corner widget. A factory function, registered with Qt
 * once, creates the view.
 */
#include "panel/controls/scroll_area_accessible.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QScrollArea>
#include <QScrollBar>

namespace nimbar {

namespace {

class ScrollAreaAccessible : public QAccessibleWidget {
 public:
  explicit ScrollAreaAccessible(QScrollArea* area) : QAccessibleWidget(area, QAccessible::Client) {}

  int childCount() const override { return static_cast<int>(parts().size()); }

  QAccessibleInterface* child(int index) const override {
    const QWidgetList list = parts();
    // With the viewport and one bar shown, index 1 is valid; once the bar hides, the same index
    // yields null.
    if (index < 0 || index >= list.size()) return nullptr;
    return QAccessible::queryAccessibleInterface(list.at(index));
  }

  int indexOfChild(const QAccessibleInterface* child) const override {
    if (!child || !child->object()) return -1;
    // An object that isn't a widget casts to null, which the list never holds, so this gives -1
    // too.
    return static_cast<int>(parts().indexOf(qobject_cast<QWidget*>(child->object())));
  }

 private:
  // As Qt lists them, read afresh on every call.
  QWidgetList parts() const {
    QWidgetList out;
    auto* area = qobject_cast<QScrollArea*>(widget());
    if (!area) return out;
    if (QWidget* viewport = area->viewport()) out << viewport;
    for (QScrollBar* bar : {area->horizontalScrollBar(), area->verticalScrollBar()})
      if (bar && bar->isVisible() && bar->parentWidget()) out << bar->parentWidget();
    if (QWidget* corner = area->cornerWidget(); corner && corner->isVisible()) out << corner;
    return out;
  }
};

// Asked first with the object's own class name: every scroll area, plain or
// derived, gets this view; other widgets keep Qt's.
QAccessibleInterface* scrollAreaAccessible(const QString& key, QObject* object) {
  auto* area = qobject_cast<QScrollArea*>(object);
  if (!area || key != QLatin1String(object->metaObject()->className())) return nullptr;
  return new ScrollAreaAccessible(area);
}

}  // namespace

void nimbarUseScrollAreaAccessible() {
  // The static's initializer runs on the first call only, so later calls register nothing more.
  static const bool installed = [] {
    QAccessible::installFactory(scrollAreaAccessible);
    return true;
  }();
  (void)installed;
}

}  // namespace nimbar
