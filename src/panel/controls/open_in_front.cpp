#include "panel/controls/open_in_front.h"

#include "model/model_links.h"

#include <QDesktopServices>
#include <QUrl>

namespace nimbar {

void nimbarOpenInFront(const QUrl& url) {
  if (auto* controller = nimbarController()) controller->relinquishGestureActivation();
  QDesktopServices::openUrl(url);
}

}  // namespace nimbar
