#include "panel/nimbar_controller.h"

#include "panel/nimbar_panel_window.h"
#include "platform/panel_window_hints.h"

#include <QPointer>
#include <QWidget>

#include <memory>
#include <utility>

namespace nimbar {

std::function<void()> NimbarController::beginModalInteraction(QWidget* window) {
  cancelInteractionWork();
  holdInteraction(1);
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
  auto ended = std::make_shared<bool>(false);
  QPointer<NimbarController> self(this);
  auto end = [self, ended, attached, flags] {
    if (std::exchange(*ended, true)) return;
    if (attached) {
      nimbarStackAbovePanel(attached->windowHandle(), false);
      attached->setParent(nullptr, flags);
    }
    if (self && !self->stopped_) self->holdInteraction(-1);
  };
  // A window deleted before the end (the panel went) ends it too.
  if (window) connect(window, &QObject::destroyed, this, end);
  return end;
}

}  // namespace nimbar
