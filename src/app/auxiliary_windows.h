#pragma once

#include <QList>

class QObject;
class QWidget;

namespace nimbar {

// The panel's ordinary windows (settings, previews, first run). The
// application frame does not link the panel, so it knows them by class name.
inline constexpr const char* kAuxiliaryWindowClass = "nimbar::NimbarAuxiliaryWindow";

bool nimbarIsAuxiliaryWindow(const QObject* object);
// The auxiliary windows among the application's top-level widgets.
QList<QWidget*> nimbarAuxiliaryWindows();
// Whether a window has a title bar (the notch panel, pop-ups and tips do not).
bool nimbarWindowIsTitled(const QWidget* window);

}  // namespace nimbar
