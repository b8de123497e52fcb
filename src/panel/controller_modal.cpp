#include "panel/nimbar_controller.h"

#include "panel/nimbar_panel_window.h"
#include "platform/panel_window_hints.h"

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
    // The panel is kept above every other window; this one stays above it.
    window->winId();
    nimbarStackAbovePanel(window->windowHandle());
  }
  if (body) body();
  if (attached) {
    nimbarStackAbovePanel(attached->windowHandle(), false);
    attached->setParent(nullptr, flags);
  }
  if (!stopped_) setContextMenuOpen(held);
}

}  // namespace nimbar
