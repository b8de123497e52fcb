#pragma once

class QWidget;

namespace nimbar {

class NimbarModel;
class NimbarUpdater;

// The About page: name and version, the update row, links, the first-run
// replay, the two-click reset of the preferences and Quit.
QWidget* nimbarAboutPage(NimbarModel* model);

// The updater the page drives: NimbarUpdater::shared() unless set (tests).
void setNimbarAboutUpdater(NimbarUpdater* updater);

}  // namespace nimbar
