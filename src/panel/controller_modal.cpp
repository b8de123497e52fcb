#include "panel/nimbar_controller.h"

#include "panel/nimbar_panel_window.h"

#include <QPointer>
#include <QWidget>

namespace nimbar {

void NimbarController::withModalInteraction(QWidget* window, const std::function<void()>& body) {
  cancelInteractionWork();
  const bool held = contextMenuOpen_;
  setContextMenuOpen(true);
  QPointer<QWidget> attached;
  Qt::WindowFlags flags;
  if (window && !window->parentWidget() && panel_) {
    attached = window;
    flags = window->windowFlags();
    window->setParent(panel_.get(), flags | Qt::Dialog | Qt::WindowStaysOnTopHint);
  }
  if (body) body();
  if (attached) attached->setParent(nullptr, flags);
  if (!stopped_) setContextMenuOpen(held);
}

}  // namespace nimbar
