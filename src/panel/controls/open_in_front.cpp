/*
 * Opens a URL through the desktop, after having any panel controller relinquish its gesture
 * activation.
 */
#include "panel/controls/open_in_front.h"

#include "model/model_links.h"

#include <QDesktopServices>
#include <QUrl>

namespace nimbar {

bool nimbarOpenInFront(const QUrl& url) {
  if (auto* controller = nimbarController()) controller->relinquishGestureActivation();
  return QDesktopServices::openUrl(url);
}

}  // namespace nimbar
