/*
 * Tells the panel's ordinary windows from other widgets by class name, and titled windows from
 * bare ones by their window type and flags.
 */
#include "app/auxiliary_windows.h"

#include <QApplication>
#include <QWidget>

namespace nimbar {

bool nimbarIsAuxiliaryWindow(const QObject* object) {
  // The widget check must come before the cast, which is unchecked; a null object gives false.
  return object && object->isWidgetType() && static_cast<const QWidget*>(object)->isWindow() &&
         object->inherits(kAuxiliaryWindowClass);
}

QList<QWidget*> nimbarAuxiliaryWindows() {
  QList<QWidget*> out;
  for (auto* w : QApplication::topLevelWidgets())
    if (nimbarIsAuxiliaryWindow(w)) out.push_back(w);
  return out;
}

bool nimbarWindowIsTitled(const QWidget* window) {
  if (!window || !window->isWindow()) return false;
  const auto flags = window->windowFlags();
  switch (window->windowType()) {
    case Qt::Popup:
    case Qt::ToolTip:
    case Qt::SplashScreen:
    case Qt::Desktop:
      return false;
    default:
      break;
  }
  // Qt fills in the title hints of a window that does not choose its own.
  return flags.testFlag(Qt::WindowTitleHint) && !flags.testFlag(Qt::FramelessWindowHint);
}

}  // namespace nimbar
