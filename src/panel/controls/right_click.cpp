/*
 * Routes a widget's right-button events to a replaceable closure through an event filter. The
 * catcher is a child object of its widget, and that parent link doubles as the lookup: attaching
 * again finds the existing child and swaps its action instead of stacking a second filter.
 */
#include "panel/controls/right_click.h"

#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QWidget>

namespace nimbar {

NimbarRightClick::NimbarRightClick(QWidget* view) : QObject(view), view_(view) {
  view->installEventFilter(this);
}

NimbarRightClick* NimbarRightClick::attach(QWidget* view, Action action,
                                           const QString& identifier) {
  auto* catcher = of(view);
  if (!catcher) catcher = new NimbarRightClick(view);
  catcher->setAction(std::move(action));
  catcher->setObjectName(identifier);
  return catcher;
}

NimbarRightClick* NimbarRightClick::of(const QWidget* view) {
  return view ? view->findChild<NimbarRightClick*>(QString(), Qt::FindDirectChildrenOnly)
              : nullptr;
}

bool NimbarRightClick::eventFilter(QObject* watched, QEvent* event) {
  if (watched != view_) return false;
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      if (mouse->button() != Qt::RightButton) return false;
      // Copied: the action may replace this catcher's action while it runs.
      if (auto action = action_) action(mouse);
      // The press is consumed even when no action is set.
      return true;
    }
    case QEvent::MouseButtonRelease:
      // Swallows the release that pairs with a taken press; releases of other buttons pass on.
      return static_cast<QMouseEvent*>(event)->button() == Qt::RightButton;
    case QEvent::ContextMenu:
      // The context menu a right press raises belongs to the catcher too.
      return static_cast<QContextMenuEvent*>(event)->reason() == QContextMenuEvent::Mouse;
    default:
      return false;
  }
}

}  // namespace nimbar
